#!/usr/bin/env bash
# Compares the text form of two builds byte for byte: zeqdump --asm on every file of the
# goldens, the examples, the fuzz corpora and N mkcorpus modules with their images, each
# read both as an object file and as a module image, then zeqasm on every text that gave
# and on the texts of the examples and corpora. Standard output, standard error and exit
# status must agree. Usage: bench/text_compare.sh OLD_BUILD NEW_BUILD [N]
# (build directories such as build/bench of two checkouts; N defaults to 500).
set -euo pipefail

old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
n=${3:-500}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/text" "$work/mods"

# The binary inputs, each under a .ZEB and a .ZEQ name.
k=0
add_bin() {
    k=$((k + 1))
    cp "$1" "$work/bin/$k.ZEB"
    cp "$1" "$work/bin/$k.ZEQ"
}
"$new/tools/mkcorpus" --modules "$n" "$work/mods" >/dev/null
for f in "$work"/mods/*; do
    "$new/translator/hoister" "$f" "$f.img" >/dev/null 2>&1 || true
done
(cd "$work" && "$new/generators/opdemo" >/dev/null && "$new/generators/echodemo" >/dev/null)
"$new/translator/hoister" "$src/examples/sample.ZEB" "$work/sample.ZEQ" >/dev/null
for f in "$work"/mods/* "$work"/*.ZEQ "$src"/examples/*.ZEB \
         "$src"/fuzz/corpus/{disasm,dump,inspect,translate}_fuzz/*; do
    [[ -f $f ]] && add_bin "$f"
done
t=0
for f in "$src"/examples/*.zs "$src"/fuzz/corpus/{asm,parse,lex}_fuzz/*; do
    t=$((t + 1))
    cp "$f" "$work/text/$t.zs"
done

differ=0
same() {  # the two builds' runs of one command; the texts made are kept for zeqasm
    local what=$1 out=$2
    shift 2
    local rc_old=0 rc_new=0
    (cd "$work" && "$old/$what" "$@" >o.out 2>o.err) || rc_old=$?
    (cd "$work" && "$new/$what" "$@" >n.out 2>n.err) || rc_new=$?
    if [[ $rc_old != "$rc_new" ]] || ! cmp -s "$work/o.out" "$work/n.out" || ! cmp -s "$work/o.err" "$work/n.err"; then
        echo "differs: $what $* (status $rc_old and $rc_new)"
        differ=$((differ + 1))
    fi
    [[ -z $out || $rc_new != 0 ]] || cp "$work/n.out" "$out"
}
for f in "$work"/bin/*; do
    same dumper/zeqdump "$work/text/$(basename "$f").zs" --asm "$f"
done
texts=0
for f in "$work"/text/*.zs; do
    same zeqasm/zeqasm "" "$f" -
    texts=$((texts + 1))
done
echo "$(ls "$work/bin" | wc -l) files, $texts texts: $differ differ"
[[ $differ == 0 ]]

# Sourced by fuzz/run, fuzz/release, fuzz/merge and fuzz/coverage: the fuzz jobs, the
# build, the seeds and one libFuzzer run. Run from the repository's top folder.

# A job runs one target on inputs up to a length, with a dictionary. disasm_large runs the
# text writer's target on files up to the largest the formats allow, some 50 times slower
# than on files of a few KiB; it reads disasm_fuzz's kept corpus and keeps none of its own.
jobs=(translate dump inspect asm lex parse disasm disasm_large)
declare -A target=([translate]=translate_fuzz [dump]=dump_fuzz [inspect]=inspect_fuzz [asm]=asm_fuzz [lex]=lex_fuzz
                   [parse]=parse_fuzz [disasm]=disasm_fuzz [disasm_large]=disasm_fuzz)
# A short run's share of its time: the text form, the newest and largest parser, has the
# most; the large files' job the least, as its inputs run slowest.
declare -A share=([translate]=3 [dump]=2 [inspect]=2 [asm]=4 [lex]=1 [parse]=1 [disasm]=2 [disasm_large]=1)
# zeqdump's description grows with its input, so its inputs stay small; their header fields
# still point anywhere in the 64 KiB they can name. The text targets take a few KiB, which
# is a text of some hundred statements or, written as text, a file of as many instructions.
declare -A max_len=([translate]=66000 [dump]=1024 [inspect]=1024 [asm]=4096 [lex]=4096 [parse]=4096 [disasm]=4096
                    [disasm_large]=66000)
declare -A dict=([translate]=fuzz/yavu.dict [dump]=fuzz/yavu.dict [inspect]=fuzz/yavu.dict [asm]=build/fuzz/text.dict
                 [lex]=build/fuzz/text.dict [parse]=build/fuzz/text.dict [disasm]=fuzz/yavu.dict [disasm_large]=fuzz/yavu.dict)
# The kept corpus of each target, and the largest input it keeps: larger shapes come from
# the generated seeds of every run, so the repository holds only small files.
corpus_dir=fuzz/corpus
declare -A keep_max=([translate_fuzz]=4096 [dump_fuzz]=1024 [inspect_fuzz]=1024 [asm_fuzz]=4096 [lex_fuzz]=4096
                     [parse_fuzz]=4096 [disasm_fuzz]=4096)
out=build/fuzz

fuzz_build() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  "$out/fuzz/mkdict" >"$out/text.dict"
}

# fuzz_seeds [BUILD]: writes to BUILD/seeds (default build/fuzz), with BUILD's mkcorpus,
# the seeds that are generated rather than kept: every shape of object file mkcorpus
# writes, and the examples; the targets whose first byte picks how they read the rest
# (even: as it is, odd: with the magic in front) get each file behind both.
fuzz_seeds() {
  local b=${1:-$out} f job
  local s="$b/seeds"
  rm -rf "$s"
  mkdir -p "$s/files"
  for job in "${!target[@]}"; do mkdir -p "$s/$job"; done
  "$b/tools/mkcorpus" "$s/files"
  cp examples/sample.ZEB "$s/files/"
  cp "$s/files/"* "$s/translate/"
  cp examples/*.zs "$s/asm/"
  cp examples/*.zs "$s/lex/"
  cp examples/*.zs "$s/parse/"
  # zeqdump's description grows with its input: only the small files.
  find "$s/files" -type f -size -"$((${max_len[dump]} / 2 + 1))"c -exec cp {} "$s/dump/" \;
  for f in "$s/files/"*; do
    local n size d
    n=$(basename "$f")
    size=$(stat -c %s "$f")
    d=("$s/disasm_large")
    [ "$size" -lt "${max_len[disasm]}" ] && d=("$s/disasm")
    [ "$size" -le "$((${max_len[inspect]} / 2))" ] && d+=("$s/inspect")
    for job in "${d[@]}"; do
      { printf '\0'; cat "$f"; } >"$job/$n.0"
      { printf '\1'; cat "$f"; } >"$job/$n.1"
    done
  done
  rm -rf "$s/files"
}

# fuzz_job JOB WORKERS LIMIT...: runs JOB with WORKERS workers (-fork) and the libFuzzer
# limits given (-max_total_time=S or -runs=N) from its kept corpus and seeds; new inputs
# go to build/fuzz/work/JOB, a finding to build/fuzz/findings/ and stops the run. Each
# worker draws its own seed: the same one would repeat the same mutations. The fork's lines
# for each function an input reaches first (NEW_FUNC, hundreds in a short run, which
# -print_funcs does not silence in fork mode) are left out of the log; standard error and
# output are one stream, and the status is the fuzzer's.
fuzz_job() {
  local job=$1 workers=$2
  shift 2
  local t=${target[$job]}
  mkdir -p "$out/work/$job" "$out/findings" "$corpus_dir/$t"
  "$out/fuzz/$t" -max_len="${max_len[$job]}" -print_final_stats=1 -dict="${dict[$job]}" \
    -fork="$workers" -artifact_prefix="$out/findings/" "$@" \
    "$out/work/$job" "$corpus_dir/$t" "$out/seeds/$job" 2>&1 | sed -u '/^  NEW_FUNC/d'
  return "${PIPESTATUS[0]}"
}

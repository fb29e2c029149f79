# Sourced by the scripts beside it: need_packages PKG... installs the Debian packages that
# are missing, as root or through sudo; otherwise it prints the one command to run and
# stops with exit status 1.

need_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "not a Debian or Ubuntu system: make sure these (Debian names) are installed: $*"
    return 0
  fi
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "missing packages; as root, run:"
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
      exit 1
    fi
    as=(sudo)
  fi
  echo "installing ${missing[*]}"
  "${as[@]}" apt-get update -qq
  "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the four programs needs.
need_build_packages() {
  need_packages g++ cmake ninja-build libcli11-dev nlohmann-json3-dev
}

# clang for the fuzz targets, with the sanitizer and fuzzer runtime that a plain install
# leaves out.
need_clang() {
  need_packages clang
  local v
  v=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  if [ -n "$v" ] && command -v apt-cache >/dev/null 2>&1 && apt-cache show "libclang-rt-$v-dev" >/dev/null 2>&1; then
    need_packages "libclang-rt-$v-dev"
  fi
}

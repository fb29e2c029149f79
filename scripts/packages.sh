# Sourced by the scripts beside it. need_packages PKG... finds every package of the list
# that is missing and installs them all at once, as root or through sudo; when neither can
# be had, it prints the one apt-get line that installs them all and stops with status 1.

# What building the four programs needs.
build_packages=(g++ cmake ninja-build libcli11-dev)
# What the tests add: a JSON parser for zeqdump's documents, GoogleTest and Google
# Benchmark, man for the manual pages, clang with its sanitizer and fuzzer runtime and
# llvm-symbolizer for readable stack traces, lintian for the packages, setfacl and setfattr
# for the output tests, mkfs.xfs for the output test of project IDs, jq and python3 for the
# examples and bench/compare.py, make and pkgconf for the downstream build that reads the
# pkg-config files, GNU time for the peak memory bench/text_faults.py reports.
test_packages=(nlohmann-json3-dev libgtest-dev libbenchmark-dev man-db clang libclang-rt-dev llvm lintian acl attr xfsprogs jq python3 make pkgconf time)

# Python's jsonschema for zeqdump's schema, graphviz to draw zeqdump --dot.
test_packages+=(python3-jsonschema graphviz)
# libc++ for a second build of the programs, whose output must be the first build's.
test_packages+=(libc++-dev libc++abi-dev)
# What the playground needs: emscripten (which runs on node), and python3 to serve it.
playground_packages=(cmake ninja-build emscripten nodejs python3)
# The tests add chromium for the page's.
test_packages+=("${playground_packages[@]}" chromium)
# The Python module: pybind11 and Python's headers to build it, pytest for its tests,
# setuptools, wheel (setuptools' bdist_wheel, which pip builds with) and venv for the pip
# install from a checkout.
test_packages+=(python3-pybind11 python3-dev python3-pytest python3-setuptools python3-wheel python3-venv)

need_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "not a Debian or Ubuntu system: make sure these (Debian names) are installed: $*"
    return 0
  fi
  local missing=() p
  # Each package once, though several lists name it.
  for p in $(printf '%s\n' "$@" | sort -u); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as=()
  if [ "$(id -u)" -ne 0 ]; then
    # sudo without a password, or with one typed at a terminal; sudo says itself why not.
    if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
      as=(sudo)
    else
      echo "missing packages; as root, run:"
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
      exit 1
    fi
  fi
  echo "installing ${missing[*]}"
  "${as[@]}" apt-get update -qq
  "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Shared by the benchmark scripts (sourced, not run): the corpus packages,
# the Release build in build/bench and the corpus rows.
#
#   bench_packages              installs dict-gcide and sqlite3 when missing,
#                               and libxapian-dev where it can
#   bench_build TARGET...       configures build/bench (or DOVRANE_BENCH_BUILD)
#                               as Release with the benchmarks and builds the
#                               targets; sets $build
#   bench_corpus ROWS MAXBYTES LOADFILE CSVFILE
#                               writes the rows (bench/gcide_docs.py)
#   bench_xapian_build          after bench_build: builds bench_xapian, the
#                               Xapian peer's indexing, when the build found
#                               Xapian; sets $xapian to it ("" without)
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_packages() {
  if [ ! -f /usr/share/dictd/gcide.dict.dz ] || ! command -v sqlite3 >/dev/null; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends dict-gcide sqlite3
  fi
  # The Xapian peer of bench/query and bench/index, where the system's
  # packages have it: the benchmarks run without it otherwise.
  if ! pkg-config --exists xapian-core 2>/dev/null; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq || true
    $sudo apt-get install -y -qq --no-install-recommends libxapian-dev pkg-config ||
      echo "libxapian-dev could not be installed: no Xapian peer"
  fi
}

bench_build() {
  build=${DOVRANE_BENCH_BUILD:-$bench_root/build/bench}
  cmake -S "$bench_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVRANE_TESTS=OFF \
    -DDOVRANE_BENCH=ON >/dev/null
  cmake --build "$build" -j4 --target "$@" >"$build.log" 2>&1 || { tail -30 "$build.log"; exit 1; }
}

bench_corpus() {
  python3 "$bench_root/bench/gcide_docs.py" "$@"
}

# The analysis benchmark's texts and peer: the Debian FAQ, nodejs and npm
# (Debian packages), and compromise 14.17.0 from npm, installed once into
# $build.node (bench_build sets $build).
bench_ling_packages() {
  if [ ! -f /usr/share/doc/debian/FAQ/debian-faq.en.txt.gz ] || ! command -v node >/dev/null ||
    ! command -v npm >/dev/null; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends debian-faq nodejs npm
  fi
  node_dir=$build.node
  if [ ! -f "$node_dir/node_modules/compromise/package.json" ]; then
    mkdir -p "$node_dir"
    npm install --prefix "$node_dir" --no-audit --no-fund --silent compromise@14.17.0 >/dev/null
  fi
}

bench_xapian_build() {
  xapian=""
  if pkg-config --exists xapian-core 2>/dev/null; then
    cmake --build "$build" -j4 --target bench_xapian >>"$build.log" 2>&1 || { tail -30 "$build.log"; exit 1; }
    xapian=$build/bench/bench_xapian
  fi
}

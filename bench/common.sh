# Shared by the benchmark scripts (sourced, not run): the corpus packages,
# the Release build in build/bench (or the Release folder that
# DOVRANE_BENCH_BUILD names) and the corpus rows.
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
#   bench_loadavg               prints "load average 1 5 15 min: A B C on N
#                               cores", which every benchmark prints with
#                               its figures (a loaded machine stretches the
#                               wall times: see the processor times)
#   bench_flush PATH...         before a timed step: every file of each PATH
#                               (a database with its -wal and -shm, or a
#                               folder's files) written to the disk (fsync)
#                               and dropped from the page cache
#                               (posix_fadvise DONTNEED), so that no step
#                               pays for the writing of a copy made before it
#                               and every step, ours and the peer's, starts
#                               from the disk alike
#
# bench_build also builds bench_measure (bench/measure.cc) and sets
# $measure to it: "bench_measure OUT CMD..." runs CMD and writes its wall
# time, processor time (user and system, its children included) and peak
# memory into OUT.
#
# The page cache is dropped file by file, not machine-wide (echo 3 >
# /proc/sys/vm/drop_caches needs root and would empty the cache of every
# other program on the machine, a shared machine's other work included):
# only the benchmark's own files leave it.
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
  if [ -f "$build/CMakeCache.txt" ]; then
    # A build folder that exists (DOVRANE_BENCH_BUILD=build/release) keeps
    # its settings, its tests included; it must be a Release build.
    grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
      { echo "$build is not a Release build"; exit 1; }
    cmake -S "$bench_root" -B "$build" -DDOVRANE_BENCH=ON >/dev/null
  else
    cmake -S "$bench_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVRANE_TESTS=OFF \
      -DDOVRANE_BENCH=ON >/dev/null
  fi
  cmake --build "$build" -j4 --target bench_measure "$@" >"$build.log" 2>&1 || { tail -30 "$build.log"; exit 1; }
  measure=$build/bench/bench_measure
}

bench_loadavg() {
  echo "load average 1 5 15 min: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
}

bench_flush() {
  python3 - "$@" <<'PY'
import os, sys
def flush(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
for p in sys.argv[1:]:
    if os.path.isdir(p):
        for d, _, names in os.walk(p):
            for n in names:
                flush(os.path.join(d, n))
        continue
    for f in (p, p + "-wal", p + "-shm"):
        if os.path.exists(f):
            flush(f)
PY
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

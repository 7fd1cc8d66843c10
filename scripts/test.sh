#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (the program, the GPU and window
# tests under a virtual X server, the unit tests whose results depend on code generation
# built with the program's own flags, each benchmark once, briefly, with its figures in
# the log), the Windows-only code compiled with the mingw-w64 cross compiler, the unit
# tests under AddressSanitizer and UndefinedBehaviorSanitizer (leak checking on), and the
# threading tests under ThreadSanitizer.
#
# Budget: the whole run must fit in 45 minutes on a 2-core machine with a cold compiler
# cache when the code is a quarter larger than it is now (CI's hard limit is 90 minutes).
# Compiling is nearly all of the cost, so the run is laid out to scale with the code:
#  - each source is compiled once per flavour, and each flavour compiles only what its
#    tests link: every unit test is built and run in the AddressSanitizer tree; the normal
#    tree builds, besides the program, the GPU and window tests and the benchmarks, only
#    the unit tests labelled "optimised" (the translator and live generator, mods, game
#    code, the renderer's CPU side and the audio microcode: faults of the optimiser's
#    making show only there), through TAMSEL_TEST_LABELS; the ThreadSanitizer tree builds
#    just the threading tests, and neither sanitizer tree builds the program, the GPU or
#    window tests or the benchmarks;
#  - the normal tree keeps line tables only as debug information (-g1), which is a third
#    less compile time at -O2 and still enough for a readable backtrace;
#  - libraries and test programs are unity builds (eight source files of a target compiled
#    as one translation unit): the headers they share and the templates they instantiate
#    are compiled once per batch instead of once per file. The ThreadSanitizer tree alone
#    is not: there every source file is compiled on its own, so that one that builds only
#    with what its batch-mates include fails here (the smallest tree, so the cheapest place
#    to pay for it: about three times the CPU time of its libraries' batches);
#  - test programs share one precompiled GoogleTest/GoogleMock header per build tree
#    (parsing those headers was over a third of the cost of a test file);
#  - under AddressSanitizer, test code skips the undefined-behaviour checks for null and
#    misaligned pointers on every pointer use (a fifth of a test file's compile time; a
#    null use still faults under AddressSanitizer); the libraries keep them;
#  - programs are linked with mold (a third of the default linker's CPU time);
#  - the ThreadSanitizer tree builds only test programs that exercise threads: a program
#    that mixes such tests with others is split;
#  - GPU and window tests run in the normal build only;
#  - the compiler cache is used when present, with paths made relative so that a new
#    checkout in another folder still hits it.
#  - game code and benchmarks each reuse one precompiled header (the game's kit; Google
#    Benchmark and the standard headers): parsing them was half the cost of a game file
#    and of a benchmark.
# Game-code folders are not unity builds: their files are light (a quarter of a second
# each at -O2 with the precompiled kit), and many of them name their file-local constants
# alike.
# Compiling costs about 8 ms of CPU time per line, as it did at 154,000 lines (7.3 to 8.7).
# Measured without the compiler cache at about 294,000 lines, three jobs at a time on a
# shared 8-core machine: normal build 1,006 CPU-s (the optimised unit tests about 310 of
# it), AddressSanitizer 1,257, ThreadSanitizer 290, Windows objects 40; the precompiled
# game kit and benchmark header then took 185 off that. A run with eight jobs on a
# machine that others load as well can report three times as much CPU time for the same
# work (3,958 CPU-s for the AddressSanitizer tree in one such run).
# At the end the run prints one line per stage (wall and CPU time), the slowest tests,
# and the estimate: the CPU time of compiling, testing and benchmarking scaled to 1.25
# times the lines on two cores, plus installing and configuring as measured. Keep that
# estimate under 45 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Cache hits across checkouts in different folders (CI clones afresh). Without the sloppiness
# the cache refuses every file compiled with a precompiled header (the game code and the tests).
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros

# --- stage accounting --------------------------------------------------------------
stage_lines=()
build_cpu=0
fixed_cpu=0
fixed_wall=0
run_start=$(date +%s.%N)

cpu_file=$(mktemp)
# cpu_now: sets cpu_val to the user+system seconds of every finished child process of
# this shell (bash's `times` must run in this shell itself, not in a subshell).
cpu_now() {
  times > "$cpu_file"
  cpu_val=$(awk 'NR == 2 {
    n = split($0, f, " "); s = 0
    for (i = 1; i <= n; i++) { split(f[i], p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.1f", s }' "$cpu_file")
}

# stage <name> <command...>: runs the command and records its wall and CPU time.
stage() {
  local name=$1; shift
  local w0 c0 w1 c1
  w0=$(date +%s.%N); cpu_now; c0=$cpu_val
  echo "== $name"
  "$@"
  w1=$(date +%s.%N); cpu_now; c1=$cpu_val
  local wall cpu
  wall=$(awk -v a="$w0" -v b="$w1" 'BEGIN { printf "%.1f", b - a }')
  cpu=$(awk -v a="$c0" -v b="$c1" 'BEGIN { printf "%.1f", b - a }')
  stage_lines+=("$(printf '%-34s wall %8.1f s   cpu %8.1f s' "$name" "$wall" "$cpu")")
  case $name in
    build*) build_cpu=$(awk -v a="$build_cpu" -v b="$cpu" 'BEGIN { print a + b }') ;;
    install | configure*) fixed_cpu=$(awk -v a="$fixed_cpu" -v b="$cpu" 'BEGIN { print a + b }')
      fixed_wall=$(awk -v a="$fixed_wall" -v b="$wall" 'BEGIN { print a + b }') ;;
  esac
}

budget() {
  # The estimate: compiling, tests and benchmarks grow with the code, so their CPU time is
  # scaled to 1.25 times today's lines and shared by two cores; installing and configuring
  # do not grow with it and count with their wall time as measured.
  lines=$(git ls-files -- '*.cpp' '*.h' '*.c' '*.inl' | xargs cat | wc -l)
  awk -v lines="$lines" -v build="$build_cpu" -v total="$total_cpu" -v fixed="$fixed_cpu" \
      -v fixed_wall="$fixed_wall" 'BEGIN {
    per_line = build / lines
    other = total - build - fixed
    est = (1.25 * (build + other) / 2 + fixed_wall) / 60
    printf "budget: %d lines of source, %.1f CPU-s compiling (%.2f ms per line), %.1f CPU-s tests and benchmarks,\n", lines, build, per_line * 1000, other
    printf "        %.1f s installing and configuring;\n", fixed_wall
    printf "        at 1.25x the lines on 2 cores about %.0f minutes (budget 45, CI limit 90)\n", est
  }'
}

summary() {
  local status=$?
  echo
  echo "== stage times"
  local l
  for l in "${stage_lines[@]}"; do echo "$l"; done
  local total_wall total_cpu
  total_wall=$(awk -v a="$run_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  cpu_now; total_cpu=$cpu_val
  printf '%-34s wall %8.1f s   cpu %8.1f s\n' "total" "$total_wall" "$total_cpu"
  if [ "$status" -ne 0 ]; then echo "FAILED (exit status $status)"; else budget; fi
  rm -f "$cpu_file"
}
trap summary EXIT

# --- helpers -----------------------------------------------------------------------
# Test programs of the given ctest label in a configured tree: tamsel_test names each
# test after its program's target.
label_targets() {
  ctest --test-dir "$1" -L "$2" --show-only=json-v1 | python3 -c '
import json, sys
print(" ".join(sorted({t["name"] for t in json.load(sys.stdin).get("tests", [])})))'
}

slowest_tests() { # the ten slowest tests of a tree, from ctest's own timing record
  local f="$1/Testing/Temporary/CTestCostData.txt"
  [ -f "$f" ] || return 0
  echo "-- slowest tests in $1"
  awk '/^---/ { exit } NF >= 3 { printf "%10.2f s  %s\n", $3, $1 }' "$f" | sort -rn | head -10
}

run_benchmarks() {
  local b
  for b in build/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "-- $(basename "$b")"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$b" --benchmark_min_time=0.05 --benchmark_color=false
  done
}

cmake_flags=(-G Ninja -DTAMSEL_WERROR=ON)

# --- the run -----------------------------------------------------------------------
stage "install" bash scripts/install-deps.sh

# The normal tree builds the program, the benchmarks, the GPU and window tests and the
# unit tests labelled "optimised"; its debug information is line tables only (-g1: a third
# less compile time at -O2).
stage "configure (normal)" cmake -S . -B build "${cmake_flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTAMSEL_TEST_LABELS="gpu;window;optimised"
stage "build (normal)" cmake --build build -j "$jobs"
# Packagers build the program alone: a tree without tests must configure and build it.
# Its sources are the normal tree's, compiled with the same flags, so the compiler cache
# serves nearly all of it.
stage "configure (program only)" cmake -S . -B build-program "${cmake_flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTAMSEL_BUILD_TESTS=OFF -DTAMSEL_BUILD_BENCH=OFF
stage "build (program only)" cmake --build build-program -j "$jobs" --target tamsel
# Windows-only code (the Direct3D 12 back end) compiled with the mingw-w64 cross compiler.
stage "build (windows objects)" bash scripts/build-windows-objects.sh build/windows-objects

# The sanitizer trees keep line tables only as debug information (-g1): enough for the
# sanitizers' reports, and cheaper to compile.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DTAMSEL_BUILD_BENCH=OFF)
stage "configure (address)" cmake -S . -B build-asan "${cmake_flags[@]}" "${sanitizer_flags[@]}" \
  -DTAMSEL_SANITIZE=address
# shellcheck disable=SC2046
stage "build (address: unit tests)" cmake --build build-asan -j "$jobs" --target $(label_targets build-asan unit)

# Without unity builds: each source file must include what it uses.
stage "configure (thread)" cmake -S . -B build-tsan "${cmake_flags[@]}" "${sanitizer_flags[@]}" \
  -DTAMSEL_SANITIZE=thread -DTAMSEL_UNITY_BUILD=OFF
# shellcheck disable=SC2046
stage "build (thread: threading tests)" cmake --build build-tsan -j "$jobs" --target $(label_targets build-tsan threads)

stage "benchmarks (one short run each)" run_benchmarks

# The virtual X server runs with -noreset: by default it resets each time its last client
# leaves and refuses the connections made meanwhile, so a window test that starts just as the
# one before it ended would fail now and then on a loaded machine. Each GPU or window test
# program runs the software Vulkan driver with two rasterising threads and counts for two of
# the jobs (cmake/TamselTesting.cmake), so the stage does not oversubscribe the machine; the
# run tests wait for what the program shows or writes, counting its frames, never for a
# fixed time, so a machine that other work loads only makes them slower.
stage "tests (normal: gpu, window)" \
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir build -LE optimised --output-on-failure -j "$jobs"
# Unit tests run without a display, as in the sanitizer trees.
stage "tests (normal: optimised unit)" ctest --test-dir build -L optimised --output-on-failure -j "$jobs"
stage "tests (address: unit)" env ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"
stage "tests (thread: threads)" \
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs"

slowest_tests build
slowest_tests build-asan
slowest_tests build-tsan


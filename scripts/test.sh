#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (unit, gpu and window tests,
# the latter two under a virtual X server), the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, the threading tests under ThreadSanitizer, and each
# benchmark once with a minimal time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON
cmake --build build -j "$jobs"

echo "== benchmarks (one short run each)"
for b in build/bench/bench_*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_min_time=0.001 > "build/$(basename "$b").txt"
  echo "$(basename "$b"): ok"
done

echo "== sanitizer build (address, undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMSEL_SANITIZE=address -DTAMSEL_WERROR=ON \
  -DTAMSEL_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"

echo "== thread sanitizer build (threading tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMSEL_SANITIZE=thread -DTAMSEL_WERROR=ON \
  -DTAMSEL_BUILD_BENCH=OFF -DTAMSEL_BUILD_PROGRAM=OFF -DTAMSEL_COMPONENTS="lib/Tessaro/libvantor;lib/Kova"
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs" --no-tests=ignore

echo "== all tests"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j "$jobs"

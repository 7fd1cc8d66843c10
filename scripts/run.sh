#!/usr/bin/env bash
# Builds the program and starts it; arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target tamsel -j "$(nproc)"
# The program finds its assets (fonts, style sheets, pictures) in "assets" beside it,
# relative to the working folder, as it does where it is installed.
cd build
exec ./tamsel "$@"

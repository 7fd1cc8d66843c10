#!/usr/bin/env bash
# Compiles nerith's Direct3D 12 back end and its tests, and Kova's DirectX shader compiler layer, for Windows with the mingw-w64 cross
# compiler (Debian's g++-mingw-w64-x86-64), so that the Windows-only code keeps building.
# Objects only: nothing is linked or run. Usage: scripts/build-windows-objects.sh [output dir]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-windows-objects}"
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
if ! command -v "$cxx" >/dev/null; then
  cxx=x86_64-w64-mingw32-g++
fi

mkdir -p "$out/include"
# GoogleTest is header-compatible; expose only its headers, not the rest of /usr/include.
ln -sfn /usr/include/gtest "$out/include/gtest"

flags=(-std=c++20 -Wall -Wextra -Werror -O1 -DUNICODE -D_UNICODE
       -I"$root/lib/nerith/include" -I"$root/lib/nerith/src" -I"$root/lib/Kova/include" -isystem "$out/include")

sources=(
  lib/nerith/src/d3d12/d3d12_logic.cpp
  lib/nerith/src/d3d12/d3d12_resources.cpp
  lib/nerith/src/d3d12/d3d12_sync.cpp
  lib/nerith/src/d3d12/d3d12_descriptors.cpp
  lib/nerith/src/d3d12/d3d12_commands.cpp
  lib/nerith/src/d3d12/d3d12_pipelines.cpp
  lib/nerith/src/d3d12/d3d12_framebuffer.cpp
  lib/nerith/src/d3d12/d3d12_device.cpp
  lib/nerith/src/d3d12/d3d12_command_list.cpp
  lib/nerith/src/d3d12/d3d12_swap_chain.cpp
  lib/nerith/tests/d3d12_logic_test.cpp
  lib/nerith/tests/d3d12_device_test.cpp
  lib/nerith/tests/d3d12_interface_test.cpp
  lib/Kova/src/shaders/shader_compiler.cpp
)

# Every file compiled at once, a job per core.
status=0
pids=()
for source in "${sources[@]}"; do
  object="$out/$(basename "${source%.cpp}").obj"
  echo "mingw-w64: $source"
  "$cxx" "${flags[@]}" -c "$root/$source" -o "$object" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$(nproc)" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status

#!/usr/bin/env bash
# Compiles nerith's Direct3D 12 back end and its tests, Kova's DirectX shader compiler layer, its choice of render interface
# and its developer inspector (with
# Dear ImGui's Direct3D 12 and Win32 back ends, from libimgui-dev's examples), for Windows with the mingw-w64 cross compiler
# (Debian's g++-mingw-w64-x86-64), so that the Windows-only code keeps building.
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
# Likewise Dear ImGui's, Vulkan's and SDL2's headers for the inspector, and nlohmann's JSON headers for the
# renderer's configuration. SDL2's configuration header is Debian's (Linux) one: only SDL's declarations are used,
# nothing is linked.
for dir in imgui vulkan vk_video nlohmann; do
  ln -sfn "/usr/include/$dir" "$out/include/$dir"
done
mkdir -p "$out/include/SDL2"
for header in /usr/include/SDL2/* /usr/include/x86_64-linux-gnu/SDL2/*; do
  ln -sfn "$header" "$out/include/SDL2/$(basename "$header")"
done

flags=(-std=c++20 -Wall -Wextra -Werror -O1 -DUNICODE -D_UNICODE
       -I"$root/lib/nerith/include" -I"$root/lib/nerith/src" -I"$root/lib/Kova/include" -I"$root/lib/platform/include"
       -isystem "$out/include"
       -isystem "$out/include/imgui" -isystem "$out/include/SDL2")
imgui_backends=/usr/share/doc/libimgui-dev/examples/backends
# Dear ImGui's own back ends: compiled as they come, without warnings.
backend_flags=(-std=c++20 -w -O1 -DUNICODE -D_UNICODE -isystem "$out/include/imgui" -isystem "$out/include/imgui/backends")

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
  lib/nerith/src/d3d12/d3d12_interop.cpp
  lib/nerith/tests/d3d12_logic_test.cpp
  lib/nerith/tests/d3d12_device_test.cpp
  lib/nerith/tests/d3d12_interface_test.cpp
  lib/Kova/src/shaders/shader_compiler.cpp
  lib/Kova/src/application/platform.cpp
  lib/Kova/src/inspector/inspector.cpp
)

# Every file compiled at once, a job per core.
status=0
pids=()
# compile <object> <compiler arguments...>: in the background, at most a job per core.
compile() {
  local object=$1; shift
  echo "mingw-w64: ${*: -1}"
  "$cxx" "$@" -c -o "$object" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$(nproc)" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
}
compile "$out/imgui_impl_dx12.obj" "${backend_flags[@]}" -include "$root/lib/Kova/src/inspector/mingw_d3d12_compat.h" \
  "$imgui_backends/imgui_impl_dx12.cpp"
compile "$out/imgui_impl_win32.obj" "${backend_flags[@]}" "$imgui_backends/imgui_impl_win32.cpp"
for source in "${sources[@]}"; do
  compile "$out/$(basename "${source%.cpp}").obj" "${flags[@]}" "$root/$source"
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status

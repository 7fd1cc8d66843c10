#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: does nothing but a quick check when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache mold
  libsdl2-dev libx11-dev libcurl4-openssl-dev nlohmann-json3-dev libconcurrentqueue-dev
  libxxhash-dev libzstd-dev zlib1g-dev libzip-dev libfreetype-dev libstb-dev
  librsvg2-dev libfmt-dev libimgui-dev
  libvulkan-dev glslc glslang-dev glslang-tools spirv-tools spirv-headers mesa-vulkan-drivers vulkan-validationlayers
  libasmjit-dev libutfcpp-dev
  zenity xdg-utils fonts-dejavu-core fonts-noto-core fonts-symbola fonts-inter fonts-comic-neue
  python3-pil python3-fonttools
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libxdamage-dev
  binutils-mips-linux-gnu gcc-mips-linux-gnu libc6-dev-mips-cross qemu-user
  python3 g++-mingw-w64-x86-64 libvkd3d-dev libvkd3d-utils1
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"

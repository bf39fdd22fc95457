#!/usr/bin/env bash
# Installs the Debian packages that the builds, tests and benchmarks need, skipping what is
# already there. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-tidy clang-format
  zlib1g-dev libdeflate-dev libssl-dev
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine64 xvfb xauth fonts-wqy-microhei
  libxml2-dev libcpp-httplib-dev liblzma-dev xz-utils
  rhash hyperfine jq python3 python3-pyte unzip libarchive-tools nsis 7zip time strace
  osslsigncode openssl icoutils
  debootstrap dnsmasq-base busybox-static iproute2 util-linux bsdutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

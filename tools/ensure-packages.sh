#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need when some are missing.
# As root it runs apt-get itself; otherwise it prints the one command to run and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev clang-format ccache pkg-config
  libboost-dev libboost-thread-dev libboost-system-dev libboost-chrono-dev libboost-date-time-dev
  zlib1g-dev librapidxml-dev libtiff-dev liburing-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libaravis-dev libusb-1.0-0-dev
  libtiff-tools imagemagick python3-pil ffmpeg libxml2-utils tshark zip unzip fio
  locales
  acl attr e2fsprogs
)

missing=()
for package in "${packages[@]}"; do
  # One status line per installed architecture; the first one decides.
  status=$(dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | head -n 1 || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # tshark asks whether non-root users may capture; the default answer is fine.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi

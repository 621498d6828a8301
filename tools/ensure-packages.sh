#!/usr/bin/env bash
# Installs the Debian packages of the named sets that are missing:
#   tools/ensure-packages.sh SET...
# As root it runs apt-get itself; otherwise it prints the one command to run and fails.
#
# The sets:
#   build   compiler, CMake and the libraries the system links: all the demo needs
#   tests   the test framework and the tools and references the tests call
#   clang   clang 19 with its sanitizer and libFuzzer run-times (fuzz build, lock check)
#   bench   the benchmark library
#   format  clang-format
set -euo pipefail

declare -A sets=(
  [build]="cmake ninja-build g++ ccache pkg-config
           libboost-dev libboost-thread-dev libboost-system-dev libboost-chrono-dev
           libboost-date-time-dev zlib1g-dev librapidxml-dev libtiff-dev liburing-dev"
  [tests]="libgtest-dev libgmock-dev libaravis-dev libusb-1.0-0-dev
           libtiff-tools imagemagick python3-pil ffmpeg libxml2-utils tshark zip unzip fio
           locales acl attr e2fsprogs btrfs-progs"
  [clang]="clang-19 libclang-rt-19-dev"
  [bench]="libbenchmark-dev"
  [format]="clang-format"
)

if [[ $# -eq 0 ]]; then
  echo "usage: $0 SET... (sets: ${!sets[*]})" >&2
  exit 2
fi

packages=()
for set in "$@"; do
  if [[ -z "${sets[$set]+known}" ]]; then
    echo "$0: unknown package set '$set' (sets: ${!sets[*]})" >&2
    exit 2
  fi
  # The names hold no wildcards: word splitting alone makes the list.
  packages+=(${sets[$set]})
done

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

#!/usr/bin/env bash
# Installs what is missing, builds the player and starts it. Arguments go to the player.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
fenwa_install_packages
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DFENWA_BUILD_TESTS=OFF -DFENWA_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target fenwa-music -j "$(fenwa_jobs)"
exec build/release/fenwa-music "$@"

#!/usr/bin/env bash
# Builds one module's benchmark program in Release and runs it: scripts/bench.sh db [args...]
# `scripts/bench.sh scan` alone compares the scan with mpd (see scripts/scan_peer.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
module="${1:?usage: scripts/bench.sh <module> [benchmark arguments...]}"
shift
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWA_SANITIZE=OFF \
  -DFENWA_BUILD_TESTS=OFF -DFENWA_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j4 --target "bench_${module}"
# The scan without arguments runs side by side with mpd on generated folders.
if [[ "$module" == scan && $# -eq 0 ]]; then
  exec scripts/scan_peer.sh
fi
exec "build/release/bench/bench_${module}" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers on and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
fenwa_install_packages
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFENWA_SANITIZE=ON \
  -DFENWA_BUILD_TESTS=ON -DFENWA_BUILD_BENCH=ON
cmake --build build/test -j "$(fenwa_jobs)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
cd build/test
exec dbus-run-session -- ctest --output-on-failure -j "$(fenwa_jobs)" "$@"

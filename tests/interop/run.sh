#!/usr/bin/env bash
# Runs the MCP client interop tests: installs the pinned client with npm ci into the build folder
# (once per lockfile) and runs interop.mjs against the program and the test host.
#   run.sh <build folder> <fenwa-music> <fenwa_agent_host>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$1/interop"
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/interop.mjs" "$work/"
if [ ! -d "$work/node_modules" ] || ! cmp -s "$here/package-lock.json" "$work/node_modules/.fenwa-lock"; then
  (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.fenwa-lock"
fi
cd "$work"
FENWA_MUSIC="$2" FENWA_AGENT_HOST="$3" exec node interop.mjs

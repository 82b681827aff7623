#!/usr/bin/env bash
# Installs the browser tests' modules (tests/web/node_modules) from their
# lockfile, only when the lockfile changed since they were last installed, so
# that a run with the modules in place needs no registry.
set -euo pipefail
cd "$(dirname "$0")/../tests/web"
stamp=node_modules/.installed-from-lockfile
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi
npm ci --no-audit --no-fund --silent
echo "$wanted" >"$stamp"

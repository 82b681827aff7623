#!/usr/bin/env bash
# Installs what the web page is built with and checked by, from npm, as
# package-lock.json pins it (node_modules/): fflate, which the page carries
# inside it for its zip archives; ESLint; axe-core, which checks the page's
# accessibility; and puppeteer-core, which drives the
# browsers in the tests. Only when the lockfile changed since they were last
# installed, so that a run with the modules in place needs no registry.
set -euo pipefail
cd "$(dirname "$0")/.."
stamp=node_modules/.installed-from-lockfile
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi
npm ci --no-audit --no-fund --silent
echo "$wanted" >"$stamp"

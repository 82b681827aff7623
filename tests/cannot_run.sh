#!/usr/bin/env bash
# Stands for tests that cannot run on this machine at all, and says why: they
# are skipped, or, under CI, failed.
#   cannot_run.sh REASON
set -euo pipefail
. "$(dirname "$0")/script_support.sh"
skip "$@"

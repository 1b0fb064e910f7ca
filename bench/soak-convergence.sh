#!/usr/bin/env bash
# Runs the two-machine convergence test over many seeds (CI runs three).
# usage: bench/soak-convergence.sh [FIRST_SEED] [COUNT] [STEPS]   (after a build into build/)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
first="${1:-100}"
count="${2:-50}"
steps="${3:-60}"
seeds="$(seq -s, "$first" $((first + count - 1)))"
PENDRA_CONVERGENCE_SEEDS="$seeds" PENDRA_CONVERGENCE_STEPS="$steps" \
  "$here/build/tests/pendra-e2e-tests" --gtest_filter='Convergence.*'

#!/usr/bin/env bash
# Installs what is needed, builds the Linux, sanitizer and Windows builds, and
# runs every test: unit and end-to-end on Linux (plain and under ASan/UBSan),
# and the Windows executable under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests || exit 1

jobs=$(nproc)
status=0
passed=0
failed=0

# Runs ctest for one build and adds its result to the totals.
run_suite() {
  local build=$1; shift
  local log="build/$build-ctest.log"
  ctest --test-dir "build/$build" --output-on-failure "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -n "$line" ]]; then
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  [[ $rc -eq 0 && -n "$line" ]] || status=1
}

build() {
  local preset=$1; shift
  cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$jobs"
}

if build linux; then run_suite linux; else status=1; failed=$((failed + 1)); fi
if build asan; then run_suite asan -L 'unit|e2e'; else status=1; failed=$((failed + 1)); fi
if build windows; then run_suite windows -L wine; else status=1; failed=$((failed + 1)); fi

echo "summary: $passed passed, $failed failed"
exit $status

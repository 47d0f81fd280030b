#!/usr/bin/env bash
# Fuzzes the sort run with libFuzzer for SECONDS (default 60): random and mutated documents,
# each sorted whole and in small pieces, under AddressSanitizer and UndefinedBehaviorSanitizer.
# A crash, a leak, a timeout or runs that disagree fail the script; the input is saved in
# tests/data/fuzz_cases/ (where the test suite replays it) and printed in base64.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

bash scripts/install_missing.sh clang libclang-rt-14-dev cmake ninja-build libexpat1-dev libicu-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target sort_run_fuzzer

corpus=build/fuzz/corpus  # what it learns, kept between runs on this machine
findings=tests/data/fuzz_cases
mkdir -p "$corpus" "$findings"
before="$(ls "$findings" | wc -l)"
# In CI, a fixed seed: a clean clone then tries the same inputs as a longer run made before it
# with the same seed, and a submission is judged on its own changes, not on chance.
seed=()
[ "${CI:-}" = true ] && seed=(-seed=1)
status=0
build/fuzz/bin/sort_run_fuzzer "${seed[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
  -max_len=8192 -artifact_prefix="$findings/" -print_final_stats=1 \
  "$corpus" tests/data/conformance/inputs tests/data/lod_cases/inputs 2>build/fuzz/fuzz.log \
  || status=$?
tail -n 15 build/fuzz/fuzz.log
if [ "$status" != 0 ] || [ "$(ls "$findings" | wc -l)" != "$before" ]; then
  grep -E -A30 'ERROR|runs disagree' build/fuzz/fuzz.log | head -60 || true
  for finding in $(ls -t "$findings" | head -n 1); do
    echo "fuzz: new case $findings/$finding (base64):"
    base64 "$findings/$finding"
  done
  exit 1
fi
echo "fuzz: no finding in $seconds s"

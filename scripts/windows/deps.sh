#!/usr/bin/env bash
# Builds the Windows dependencies that are not yet in the cache: bash deps.sh [NAME...]
# (default: all). A dependency counts as built once its stamp file is written, last.
set -euo pipefail
source "$(dirname "$0")/common.sh"
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(expat icu cli11 googletest qt)
export jobs
for name in "${names[@]}"; do
  prefix="$(dependency_prefix "$name")"
  [ -f "$prefix/.complete" ] && continue
  echo "== Windows dependency $name -> $prefix"
  start=$SECONDS
  work="$(mktemp -d "${TMPDIR:-/tmp}/veldrith-$name.XXXXXX")"
  mkdir -p "$cache_root"
  rm -rf "$prefix"
  bash "$windows_dir/deps/$name.sh" "$prefix" "$work" >"$work.log" 2>&1 || {
    tail -n 20 "$work.log" | cut -c1-300; echo "Building $name failed; full log: $work.log" >&2; exit 1; }
  touch "$prefix/.complete"
  rm -rf "$work" "$work.log"
  echo "   $name built in $((SECONDS - start)) s"
done

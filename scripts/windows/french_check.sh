#!/usr/bin/env bash
# A failed export on a French Windows: `veldrith-sort --lang fr` under a French locale must
# print French and valid UTF-8, the system's own words included (Windows gives those in the
# ANSI code page unless they are read as UTF-16 and converted).
# Usage: french_check.sh BIN_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"
bin="$(cd "$1" && pwd)"
prepare_wine
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '<CMapData><entities/></CMapData>' > "$work/map.xml"
mkdir -p "$work/export/map.xml/inside"  # a folder where the export should go
code=0
LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 wine "$bin/veldrith-sort.exe" --lang fr \
  --export-dir "$(winepath -w "$work/export")" "$(winepath -w "$work/map.xml")" \
  >"$work/out" 2>"$work/err" || code=$?

status=0
fail() { echo "french check: $*" >&2; status=1; }
[ "$code" = 1 ] || fail "exit status $code, not 1"
iconv -f UTF-8 -t UTF-8 "$work/err" >/dev/null 2>&1 || fail "standard error is not UTF-8"
grep -q 'Un dossier se trouve là où un fichier est attendu' "$work/err" \
  || fail "no French advice"
# The failure's one line ends with the system's words; the advice follows, after the run.
error_line="$(grep -v ':err:' "$work/err" | grep -F 'erreur' | head -n 1 || true)"
grep -q -i -E 'refus|accès' <<<"$error_line" || fail "the system's words are not French"
[ $status = 0 ] && echo "french check: $error_line" \
  || sed 's/^/  /' "$work/err" >&2
check_wine_log "$work/err" || status=1
exit $status

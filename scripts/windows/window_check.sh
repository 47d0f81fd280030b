#!/usr/bin/env bash
# Starts veldrith.exe in a real window under Wine and Xvfb: it must open at 500x300, titled
# "Veldrith", with the flag drawn on its language button; a screenshot is saved. Then the
# window tests of the texts and the flags run on Qt's real Windows platform, not offscreen.
# Usage: window_check.sh BIN_DIR [SCREENSHOT] (BIN_DIR: the build's bin or an unzipped package)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bin="$(cd "$1" && pwd)"
shot="${2:-$bin/window_wine.png}"
prepare_wine
log="$(mktemp)"  # what Wine says while the window runs

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true; rm -f "$log"' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.2; done

window=""
for attempt in 1 2 3; do  # a fresh prefix's first start with a display may end at once
  (cd "$bin" && exec wine veldrith.exe) >>"$log" 2>&1 &
  window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Veldrith$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  wineserver -k >/dev/null 2>&1 || true
done
[ -n "$window" ] || { echo "window check: veldrith.exe opened no window" >&2; exit 1; }
sleep 2  # let it paint before the picture is taken
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window check: '$(xdotool getwindowname "$window")' ${WIDTH}x${HEIGHT}"
import -window "$window" "$shot"
# The Union Jack's blue, which no font draws: the flag is there as a picture.
flag_pixels="$(convert "$shot" -fill black +opaque '#012169' -fill white -opaque '#012169' \
                 -format '%[fx:round(mean*w*h)]' info:)"
echo "window check: $flag_pixels flag pixels; screenshot $shot"
status=0
[ "$WIDTH" = 500 ] && [ "$HEIGHT" = 300 ] || { echo "window check: not 500x300" >&2; status=1; }
[ "$flag_pixels" -gt 10 ] || { echo "window check: no flag on the language button" >&2; status=1; }
wineserver -k >/dev/null 2>&1 || true

if [ -f "$bin/window_tests.exe" ]; then  # a package has no tests
  (cd "$bin" && QT_QPA_PLATFORM=windows wine window_tests.exe \
     --gtest_filter='Window.StartsInFrenchWaitingInGrey:Window.LanguageButton*:Window.WidgetsStandInOrder*') \
    2>&1 | tee -a "$log" || status=1
fi
check_wine_log "$log" || status=1
exit $status

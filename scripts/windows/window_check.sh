#!/usr/bin/env bash
# Starts veldrith.exe in a real window under Wine and Xvfb: it must open at 500x300, titled
# "Veldrith", with the flag drawn on its language button; a screenshot is saved. Then it starts
# it with a map on its command line, as Explorer does for a file dropped on its icon or sent to
# it: the export must be written, sorted, and the result line shown in the success colour. Then
# the window tests of the texts, the flags and the program's arguments run once more (the test
# program draws offscreen, whatever platform it is given).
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
given_dir="$(mktemp -d)"  # the map given on the command line
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true; rm -rf "$log" "$given_dir"' EXIT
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
# Bounded: given a window that is gone, import waits for a click instead.
timeout 60 import -window "$window" "$shot" ||
  { echo "window check: no screenshot of the window" >&2; exit 1; }
# The Union Jack's blue, which no font draws: the flag is there as a picture.
flag_pixels="$(convert "$shot" -fill black +opaque '#012169' -fill white -opaque '#012169' \
                 -format '%[fx:round(mean*w*h)]' info:)"
echo "window check: $flag_pixels flag pixels; screenshot $shot"
status=0
[ "$WIDTH" = 500 ] && [ "$HEIGHT" = 300 ] || { echo "window check: not 500x300" >&2; status=1; }
[ "$flag_pixels" -gt 10 ] || { echo "window check: no flag on the language button" >&2; status=1; }
wineserver -k >/dev/null 2>&1 || true
# The first window gone from the display, so that the search below cannot find it again.
for attempt in $(seq 100); do
  xdotool search --onlyvisible --name '^Veldrith$' >/dev/null 2>&1 || break
  [ "$attempt" -lt 100 ] || { echo "window check: the first window stays on the display" >&2; exit 1; }
  sleep 0.1
done

# veldrith.exe MAP, from another folder, with a name beyond ASCII: Windows hands the program a
# wide command line.
name="given-$RANDOM-été.ymap.xml"
printf '%s' '<CMapData><entities><Item><archetypeName>c</archetypeName></Item><Item><archetypeName>A</archetypeName></Item><Item><archetypeName>b</archetypeName></Item></entities></CMapData>' \
  >"$given_dir/$name"
export_file="$bin/export/$name"
(cd "$given_dir" && LC_ALL=C.UTF-8 exec wine "$(winepath -w "$bin/veldrith.exe")" \
   "$(LC_ALL=C.UTF-8 winepath -w "$given_dir/$name")") >>"$log" 2>&1 &
window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Veldrith$' 2>/dev/null | head -1 || true)"
for _ in $(seq 100); do [ -s "$export_file" ] && break; sleep 0.2; done
sleep 2  # the result line follows the export
if [ -z "$window" ] || [ ! -s "$export_file" ]; then
  echo "window check: veldrith.exe FILE wrote no export ($export_file)" >&2
  status=1
else
  green_pixels=0
  if timeout 60 import -window "$window" "$given_dir/given.png"; then
    green_pixels="$(convert "$given_dir/given.png" -fill black +opaque '#008800' -fill white \
                      -opaque '#008800' -format '%[fx:round(mean*w*h)]' info:)"
  fi
  order="$(grep -o '<archetypeName>[^<]*' "$export_file" | sed 's/<archetypeName>//' | paste -sd,)"
  echo "window check: veldrith.exe FILE exported $name ($order), $green_pixels pixels of the success colour"
  [ "$order" = "A,b,c" ] || { echo "window check: the export is not sorted" >&2; status=1; }
  [ "$green_pixels" -gt 20 ] || { echo "window check: no success line" >&2; status=1; }
  if [ "$(xdotool search --onlyvisible --name '.' 2>/dev/null | wc -l)" -gt 1 ]; then
    echo "window check: a second window (a message box?) opened" >&2
    status=1
  fi
fi
rm -f "$export_file"
wineserver -k >/dev/null 2>&1 || true

if [ -f "$bin/window_tests.exe" ]; then  # a package has no tests
  (cd "$bin" && QT_QPA_PLATFORM=windows wine window_tests.exe \
     --gtest_filter='Window.StartsInFrenchWaitingInGrey:Window.LanguageButton*:Window.WidgetsStandInOrder*:Window.ArgumentsRunAsIfDroppedOnTheWindow') \
    2>&1 | tee -a "$log" || status=1
fi
check_wine_log "$log" || status=1
exit $status

#!/usr/bin/env bash
# Starts the real program under Xvfb and saves two pictures of its window in docs/:
# at start (French) and after a successful sort, in English.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/install_missing.sh imagemagick xdotool x11-utils
cmake --preset release -DVELDRITH_BUILD_GUI=ON -DVELDRITH_BUILD_TESTS=OFF -DVELDRITH_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release

work=$(mktemp -d)
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/share/veldrith"
cp build/release/bin/veldrith "$work/bin/"
cp resources/ico_ymap.ico "$work/share/veldrith/"
cat > "$work/downtown_props.ymap.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<CMapData>
 <name>downtown_props</name>
 <entities>
  <Item type="CEntityDef"><archetypeName>prop_streetlight_01</archetypeName></Item>
  <Item type="CEntityDef"><archetypeName>Prop_Bench_01</archetypeName></Item>
  <Item type="CEntityDef"><archetypeName>prop_bin_05a</archetypeName></Item>
 </entities>
</CMapData>
XML

export DISPLAY=:91 QT_QPA_PLATFORMTHEME= XDG_RUNTIME_DIR="$work"
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
(cd "$work" && exec ./bin/veldrith) &
app=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Veldrith$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
mkdir -p docs
sleep 0.5
import -window "$window" docs/window_start_fr.png

xdotool mousemove --window "$window" 460 15 click 1   # the language button
sleep 0.3
xdotool mousemove --window "$window" 250 141 click 1  # the browse button
sleep 1
xdotool type --delay 5 "$work/downtown_props.ymap.xml"
xdotool key Return
sleep 1
import -window "$window" docs/window_sorted_en.png
echo "saved docs/window_start_fr.png and docs/window_sorted_en.png"

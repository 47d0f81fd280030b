#!/usr/bin/env bash
# Starts the real program under Xvfb and saves pictures of its window in docs/: at start
# (French), after a successful sort (English), while a set of maps runs, its summary and the list
# of the files that failed.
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

# The first visible window titled exactly TITLE, waited for up to TENTHS tenths of a second.
find_window() {
  local title=$1 tenths=$2 id
  for _ in $(seq "$tenths"); do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

export DISPLAY=:91 QT_QPA_PLATFORMTHEME= XDG_RUNTIME_DIR="$work"
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
(cd "$work" && exec ./bin/veldrith) &
app=$!
window=$(find_window Veldrith 100) || { echo "the window did not appear" >&2; exit 1; }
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

# A set: 40 large maps and a broken one, chosen together in the dialog.
mkdir -p "$work/stream"
python3 - "$work/stream" <<'PY'
import sys
folder = sys.argv[1]
names = ["prop_bin_05a", "Prop_Bench_01", "prop_streetlight_01", "v_ilev_door", "Tree_Oak_02"]
items = "".join(
    f' <Item type="CEntityDef"><archetypeName>{names[i * 7 % 5]}_{i % 997}</archetypeName></Item>\n'
    for i in range(40000))
for n in range(40):
    with open(f"{folder}/district_{n:02}.ymap.xml", "w") as out:
        out.write(f"<?xml version=\"1.0\"?>\n<CMapData>\n <entities>\n{items} </entities>\n</CMapData>\n")
with open(f"{folder}/district_99.ymap.xml", "w") as out:
    out.write("<CMapData>\n <entities>\n  <Item>\n </entities>\n</CMapData>\n")
PY
xdotool mousemove --window "$window" 250 141 click 1
sleep 1
xdotool type --delay 5 "$work/stream/"
xdotool key Return
sleep 0.5
names=""
for file in "$work"/stream/*.ymap.xml; do names+="\"$(basename "$file")\" "; done
xdotool type --delay 2 "$names"
xdotool key Return
sleep 1.5
import -window "$window" docs/window_set_running_en.png
box=$(find_window "Files not sorted" 600) ||
  { echo "the list of failed files did not appear" >&2; exit 1; }
sleep 0.5
import -window "$box" docs/window_set_failures_en.png
xdotool key Return  # the list has the focus
sleep 0.5
import -window "$window" docs/window_set_done_en.png
echo "saved docs/window_start_fr.png, docs/window_sorted_en.png and the set's pictures"

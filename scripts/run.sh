#!/usr/bin/env bash
# Builds Halvik for X11 and starts it on your X display ($DISPLAY). Without a display it starts
# one of its own (Xvfb with openbox, a wallpaper, a terminal and a clock), restores the window
# over them, writes a screenshot of what a person would see to build/screenshot.png, and ends
# all it started.
# Usage: scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh build x11 icons
mkdir -p "$root/build"
if ! { cmake -S "$root" -B "$root/build/run" -DCMAKE_BUILD_TYPE=Release -DHALVIK_BACKEND=x11 -DHALVIK_TESTS=OFF &&
       cmake --build "$root/build/run" -j"$(nproc)"; } >"$root/build/run.log" 2>&1; then
  tail -n 40 "$root/build/run.log"; echo "Build failed; full log: $root/build/run.log"; exit 1
fi
halvik="$root/build/run/src/halvik"
scene="$root/build/run/tools/halvik_scene"

if [ -n "${DISPLAY:-}" ] && "$scene" --probe; then
  echo "Starting Halvik on $DISPLAY: it starts minimized to its taskbar entry \"Halvik\"."
  exec "$halvik"
fi

echo "No X display: starting one of our own (Xvfb, openbox)."
bash scripts/deps.sh display desktop
source scripts/x11-display.sh
halvik_pid=""
finish() {
  set +e
  if [ -n "$halvik_pid" ]; then
    # Closed as a person would close it; ended by its PID if it does not go.
    [ -n "${win:-}" ] && wmctrl -i -c "$win" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$halvik_pid" 2>/dev/null || break; sleep 0.05; done
    kill "$halvik_pid" 2>/dev/null
    wait "$halvik_pid" 2>/dev/null
  fi
  stop_own_display
}
trap finish EXIT
start_own_display 1920x1080
# An ordinary desktop: a wallpaper, and a terminal and a clock where the window will stand.
hsetroot -add "#16324f" -add "#3d7ea6" -add "#e8a87c" -gradient 135 >/dev/null
xterm -geometry 60x22+30+110 -fa Monospace -fs 11 -bg "#fdf6e3" -fg "#073642" \
  -e sh -c 'date; ls -l --color=always /usr/bin | head -n 40; sleep 3600' >/dev/null 2>&1 &
x11_started_pids+=($!)
xclock -update 1 -geometry 260x260+440+420 -bg "#ffffff" -hd "#c0392b" -hl "#c0392b" >/dev/null 2>&1 &
x11_started_pids+=($!)
sleep 1
"$halvik" &
halvik_pid=$!

# Its window appears in the window manager's list, minimized; restore it as from the taskbar.
win=$(window_of_pid "$halvik_pid") || { echo "Halvik's window did not appear" >&2; exit 1; }
wmctrl -i -a "$win"
for _ in $(seq 200); do
  xwininfo -id "$win" | grep -q IsViewable && break
  sleep 0.05
done
sleep 1  # some 30 ticks
shot="$root/build/screenshot.png"
import -window root "$shot"
echo "Screenshot of the screen with Halvik's window restored: $shot"

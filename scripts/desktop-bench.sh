#!/usr/bin/env bash
# What Halvik costs a running desktop, measured as users run it: for each screen size, a
# display of its own (Xvfb) with openbox, a wallpaper and ordinary X clients behind the window,
# then Halvik restored as a person would; for each state below, the processor time of Halvik
# and of the X server (utime + stime from /proc over SECONDS) and Halvik's resident memory.
# A second pass with a profiling build (HALVIK_PROFILE) gives the share of each stage of a tick.
# Installs what it needs. Usage: scripts/desktop-bench.sh [SECONDS] [WIDTHxHEIGHT ...]
#   default: 20 seconds a state at 1920x1080 2560x1440 3840x2160
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080 2560x1440 3840x2160)

bash scripts/deps.sh build-essential cmake libx11-dev libxext-dev libxcomposite-dev libxdamage-dev libxfixes-dev \
  libxrender-dev librsvg2-bin imagemagick xvfb openbox wmctrl xdotool x11-utils x11-apps xterm procps bc
build() {  # dir, extra cmake options
  local dir=$1; shift
  if ! { cmake -S "$root" -B "$root/build/$dir" -DCMAKE_BUILD_TYPE=Release -DHALVIK_BACKEND=x11 -DHALVIK_TESTS=OFF "$@" &&
         cmake --build "$root/build/$dir" -j"$(nproc)"; } >"$root/build/$dir.log" 2>&1; then
    tail -n 40 "$root/build/$dir.log"; echo "Build $dir failed"; exit 1
  fi
}
mkdir -p "$root/build"
build desktop-bench
build desktop-profile -DHALVIK_PROFILE=ON

source scripts/x11-display.sh
trap stop_own_display EXIT
tck=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_mib() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

clients=()
start_client() {  # command...: an ordinary X client, ended with the display
  "$@" >/dev/null 2>&1 &
  clients+=($!)
  x11_started_pids+=($!)
}
stop_clients() {
  local pid
  for pid in "${clients[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  clients=()
}

halvik_pid=""
win=""
start_halvik() {  # binary; restores the window as from the taskbar
  "$1" 2>"$root/build/desktop-bench-halvik.err" &
  halvik_pid=$!
  x11_started_pids+=("$halvik_pid")
  win=$(window_of_pid "$halvik_pid") || { echo "Halvik's window did not appear" >&2; exit 1; }
  wmctrl -i -a "$win"
  sleep 1
}
close_halvik() {
  wmctrl -i -c "$win" 2>/dev/null || true
  wait "$halvik_pid" 2>/dev/null || true
  halvik_pid=""
}

# Maximizes the window and waits until the window manager has done it (from the minimized
# state a request can come before the window is shown again, and is then lost).
maximize() {
  local _
  for _ in $(seq 50); do
    wmctrl -i -a "$win"
    wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
    sleep 0.2
    xprop -id "$win" _NET_WM_STATE | grep -q MAXIMIZED_HORZ && return 0
  done
  echo "the window did not maximize" >&2
  return 1
}

# The states, each set up from the one before: name and what brings it about.
state() {
  case $1 in
    default-still) stop_clients; wmctrl -i -r "$win" -b remove,maximized_vert,maximized_horz; wmctrl -i -a "$win";
                   xdotool windowmove "$win" 216 216 ;;
    default-200-windows) start_client build/desktop-bench/tools/halvik_scene --windows 200; sleep 3; wmctrl -i -a "$win" ;;
    default-clock) stop_clients; start_client xclock -update 1 -geometry 200x200+300+350; sleep 0.5; wmctrl -i -a "$win" ;;
    minimized)     stop_clients; xdotool windowminimize "$win" ;;
    maximized-still) maximize ;;
    maximized-changing) maximize
                        start_client xclock -update 1 -geometry 300x300+600+300
                        start_client xterm -geometry 100x30+100+500 -e top -d 0.2
                        sleep 0.5; wmctrl -i -a "$win" ;;
  esac
  sleep 2  # the window manager's work and the first ticks are not what is measured
}
states=(default-still default-200-windows default-clock minimized maximized-still maximized-changing)

model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
family=$(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')
echo "Halvik on a desktop: $(date -u +%Y-%m-%d), $model (family $family), $(nproc) cores; $seconds s a state"
echo "Percent of one core: Halvik, the X server and both; Halvik's resident memory."
echo
printf '| screen | state | halvik %% | X server %% | together %% | RSS MiB |\n|---|---|---:|---:|---:|---:|\n'
profiles=()
for size in "${sizes[@]}"; do
  start_own_display "$size"
  build/desktop-bench/tools/halvik_scene
  # Ordinary programs behind and beside the window, still unless a state sets them going.
  xterm -geometry 80x24+700+80 >/dev/null 2>&1 & x11_started_pids+=($!)
  xeyes -geometry 200x150+1000+500 >/dev/null 2>&1 & x11_started_pids+=($!)
  xlogo -geometry 200x200+250+700 >/dev/null 2>&1 & x11_started_pids+=($!)
  sleep 1
  start_halvik build/desktop-bench/src/halvik
  for s in "${states[@]}"; do
    state "$s"
    h1=$(cpu_ticks "$halvik_pid"); x1=$(cpu_ticks "$XVFB_PID"); t1=$(date +%s.%N)
    sleep "$seconds"
    h2=$(cpu_ticks "$halvik_pid"); x2=$(cpu_ticks "$XVFB_PID"); t2=$(date +%s.%N)
    hp=$(echo "($h2 - $h1) * 100 / $tck / ($t2 - $t1)" | bc -l)
    xp=$(echo "($x2 - $x1) * 100 / $tck / ($t2 - $t1)" | bc -l)
    printf '| %s | %s | %.1f | %.1f | %.1f | %s |\n' "$size" "$s" "$hp" "$xp" "$(echo "$hp + $xp" | bc -l)" "$(rss_mib "$halvik_pid")"
  done
  close_halvik
  # The same states with the profiling build, for the share of each stage of a tick.
  for s in default-still maximized-still maximized-changing; do
    start_halvik build/desktop-profile/src/halvik
    state "$s"
    sleep $((seconds / 2 > 5 ? seconds / 2 : 5))
    close_halvik
    profiles+=("$size, $s:" "$(sed -n 's/^halvik profile: /    /p' "$root/build/desktop-bench-halvik.err")")
    stop_clients
  done
  stop_own_display
  clients=()
done
echo
echo "Where a tick's time goes (profiling build; shares of Halvik's processor time):"
printf '%s\n' "${profiles[@]}"

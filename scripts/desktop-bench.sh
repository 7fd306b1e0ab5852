#!/usr/bin/env bash
# What Halvik costs a running desktop, measured as users run it: for each screen size, a
# display of its own (Xvfb) with openbox, a wallpaper and ordinary X clients behind the window,
# then Halvik restored as a person would; for each state below, the processor time of Halvik
# and of the X server (utime + stime from /proc over SECONDS) and Halvik's resident memory; over
# a video player, also what the X server and the player cost without Halvik.
# A second pass with a profiling build (HALVIK_PROFILE) gives the share of each stage of a tick.
# Then the Windows build, halvik.exe, under Wine (a stand-in for Windows) in the same scene and
# states: the processor time of every process of a fresh Wine prefix of its own (halvik.exe,
# wineserver, services.exe, explorer.exe, ...) and of the X server, and halvik.exe's resident
# memory; and halvik_gdi_timing's table of the screen copy and the tick on each screen.
# Installs what it needs. Usage: scripts/desktop-bench.sh [--x11 | --wine] [SECONDS] [WIDTHxHEIGHT ...]
#   --x11: only the X11 program; --wine: only the Windows program under Wine; default both
#   default: 20 seconds a state at 1920x1080 2560x1440 3840x2160
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
run_x11=1 run_wine=1
case ${1:-} in
  --x11) run_wine=0; shift ;;
  --wine) run_x11=0; shift ;;
esac
seconds=${1:-20}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080 2560x1440 3840x2160)

bash scripts/deps.sh build x11 icons display desktop desktop-bench
[ $run_wine -eq 0 ] || bash scripts/deps.sh windows wine
build() {  # dir, target (all: everything), extra cmake options
  local dir=$1 target=$2; shift 2
  if ! { cmake -S "$root" -B "$root/build/$dir" -DCMAKE_BUILD_TYPE=Release -DHALVIK_TESTS=OFF "$@" &&
         cmake --build "$root/build/$dir" -j"$(nproc)" --target "$target"; } >"$root/build/$dir.log" 2>&1; then
    tail -n 40 "$root/build/$dir.log"; echo "Build $dir failed"; exit 1
  fi
}
mkdir -p "$root/build"
if [ $run_x11 -eq 1 ]; then
  build desktop-bench all -DHALVIK_BACKEND=x11
  build desktop-profile all -DHALVIK_BACKEND=x11 -DHALVIK_PROFILE=ON
else
  build desktop-bench halvik_scene -DHALVIK_BACKEND=x11
fi
if [ $run_wine -eq 1 ]; then
  build desktop-bench-win32 all -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
fi

source scripts/x11-display.sh
trap stop_own_display EXIT
tck=$(getconf CLK_TCK)
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
rss_mib() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
percent() { echo "$1 * 100 / $tck / $2" | bc -l; }  # ticks, seconds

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
start_scene() {  # the wallpaper and ordinary programs behind and beside the window, still unless a state sets them going
  build/desktop-bench/tools/halvik_scene
  xterm -geometry 80x24+700+80 >/dev/null 2>&1 & x11_started_pids+=($!)
  xeyes -geometry 200x150+1000+500 >/dev/null 2>&1 & x11_started_pids+=($!)
  xlogo -geometry 200x200+250+700 >/dev/null 2>&1 & x11_started_pids+=($!)
  sleep 1
}
# Many windows: measured once the window manager has taken them all and the server is quiet
# again (at 3840x2160 that takes longer than the pause before a state is measured).
start_windows() {
  start_client build/desktop-bench/tools/halvik_scene --windows 200
  local _
  for _ in $(seq 60); do
    [ "$(xprop -root _NET_CLIENT_LIST | tr ',' '\n' | grep -c 0x)" -ge 200 ] && break
    sleep 0.5
  done
  sleep 3
}
start_clock() { start_client xclock -update 1 -geometry 200x200+300+350; }
# A clock and top away from what the default window reads (216 to 572 across, 241 to 697 down).
start_away() {
  start_client xclock -update 1 -geometry 200x200+1400+650
  start_client xterm -geometry 80x24+900+100 -e top -d 0.2
}
start_changing() {
  start_client xclock -update 1 -geometry 300x300+600+300
  start_client xterm -geometry 100x30+100+500 -e top -d 0.2
}
# A video player showing noise at 30 frames a second, so that every pixel of its picture changes
# every frame, as in a real video; its PID in player_pid.
player_pid=""
start_video() {  # WIDTHxHEIGHT
  start_client gst-launch-1.0 -q videotestsrc pattern=snow is-live=true \
    ! "video/x-raw,width=${1%x*},height=${1#*x},framerate=30/1" ! ximagesink
  player_pid=${clients[-1]}
}

model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
family=$(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')
echo "Halvik on a desktop: $(date -u +%Y-%m-%d), $model (family $family), $(nproc) cores; $seconds s a state"
states=(default-still default-200-windows default-clock default-away default-changing minimized maximized-still
        maximized-changing maximized-video-640x360 maximized-video-1920x1080)
videos=(640x360 1920x1080)

# ---- The X11 program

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

# Maximizes a window and waits until the window manager has done it (from the minimized
# state a request can come before the window is shown again, and is then lost).
maximize() {  # window id
  local _
  for _ in $(seq 50); do
    wmctrl -i -a "$1"
    wmctrl -i -r "$1" -b add,maximized_vert,maximized_horz
    sleep 0.2
    xprop -id "$1" _NET_WM_STATE | grep -q MAXIMIZED_HORZ && return 0
  done
  echo "the window did not maximize" >&2
  return 1
}

# The states, each set up from the one before: name and what brings it about.
state() {
  case $1 in
    default-still) stop_clients; wmctrl -i -r "$win" -b remove,maximized_vert,maximized_horz; wmctrl -i -a "$win";
                   xdotool windowmove "$win" 216 216 ;;
    default-200-windows) start_windows; wmctrl -i -a "$win" ;;
    default-clock) stop_clients; start_clock; sleep 0.5; wmctrl -i -a "$win" ;;
    default-away)  stop_clients; start_away; sleep 0.5; wmctrl -i -a "$win" ;;
    default-changing) stop_clients; start_changing; sleep 0.5; wmctrl -i -a "$win" ;;
    minimized)     stop_clients; xdotool windowminimize "$win" ;;
    maximized-still) maximize "$win" ;;
    maximized-changing) maximize "$win"; start_changing; sleep 0.5; wmctrl -i -a "$win" ;;
    maximized-video-*) stop_clients; maximize "$win"; start_video "${1#maximized-video-}"; sleep 1; wmctrl -i -a "$win" ;;
  esac
  sleep 2  # the window manager's work and the first ticks are not what is measured
}

if [ $run_x11 -eq 1 ]; then
  echo
  echo "The X11 program. Percent of one core: Halvik, the X server and both; Halvik's resident memory."
  echo
  printf '| screen | state | halvik %% | X server %% | together %% | RSS MiB |\n|---|---|---:|---:|---:|---:|\n'
  profiles=()
  video_rows=()
  for size in "${sizes[@]}"; do
    start_own_display "$size"
    start_scene
    # The videos without Halvik first: what the X server and the player cost on their own.
    declare -A alone=()
    for v in "${videos[@]}"; do
      start_video "$v"
      sleep 3
      x1=$(cpu_ticks "$XVFB_PID"); p1=$(cpu_ticks "$player_pid"); t1=$(date +%s.%N)
      sleep "$seconds"
      x2=$(cpu_ticks "$XVFB_PID"); p2=$(cpu_ticks "$player_pid"); t2=$(date +%s.%N)
      alone[$v]="$(percent $((x2 - x1)) "($t2 - $t1)") $(percent $((p2 - p1)) "($t2 - $t1)")"
      stop_clients
    done
    start_halvik build/desktop-bench/src/halvik
    for s in "${states[@]}"; do
      state "$s"
      h1=$(cpu_ticks "$halvik_pid"); x1=$(cpu_ticks "$XVFB_PID"); t1=$(date +%s.%N)
      p1=0; [[ $s == maximized-video-* ]] && p1=$(cpu_ticks "$player_pid")
      sleep "$seconds"
      h2=$(cpu_ticks "$halvik_pid"); x2=$(cpu_ticks "$XVFB_PID"); t2=$(date +%s.%N)
      hp=$(percent $((h2 - h1)) "($t2 - $t1)")
      xp=$(percent $((x2 - x1)) "($t2 - $t1)")
      printf '| %s | %s | %.1f | %.1f | %.1f | %s |\n' "$size" "$s" "$hp" "$xp" "$(echo "$hp + $xp" | bc -l)" "$(rss_mib "$halvik_pid")"
      if [[ $s == maximized-video-* ]]; then
        pp=$(percent $(($(cpu_ticks "$player_pid") - p1)) "($t2 - $t1)")
        read -r xa pa <<<"${alone[${s#maximized-video-}]}"
        video_rows+=("$(printf '| %s | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |' "$size" "${s#maximized-video-}" "$hp" "$xp" \
          "$xa" "$(echo "$xp - $xa" | bc -l)" "$pp" "$pa")")
      fi
    done
    stop_clients
    close_halvik
    # The same states with the profiling build, for the share of each stage of a tick.
    for s in default-still default-changing maximized-still maximized-changing maximized-video-640x360 \
             maximized-video-1920x1080; do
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
  echo "Halvik maximized over a video (noise, 30 frames a second), and the same video without Halvik."
  echo "Percent of one core: Halvik, the X server with and without Halvik and what Halvik adds to it,"
  echo "the player with and without Halvik."
  echo
  printf '| screen | video | halvik %% | X server %% | X server without Halvik %% | X server added %% | player %% | player without Halvik %% |\n'
  printf '|---|---|---:|---:|---:|---:|---:|---:|\n'
  printf '%s\n' "${video_rows[@]}"
  echo
  echo "Where a tick's time goes (profiling build; shares of Halvik's processor time):"
  printf '%s\n' "${profiles[@]}"
fi

[ $run_wine -eq 1 ] || exit 0

# ---- The Windows program under Wine, a stand-in for Windows

# Only Wine's own commands get the prefix in their environment, and every process Wine starts
# for it inherits it: that is how its processes are found, wineserver among them.
prefix=$root/build/desktop-bench-wine/prefix
wine_env=(WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all)
in_wine() { env "${wine_env[@]}" "$@"; }
wine_pids() { grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true; }
# "pid ticks" for each process named, read by the shell alone one right after another, so that
# the figures of halvik.exe, the rest of Wine and the X server cover the same moments.
ticks_of() {
  local pid line f
  for pid in "$@"; do
    { read -r line <"/proc/$pid/stat"; } 2>/dev/null || continue
    read -ra f <<<"${line##*) }"
    echo "$pid $((f[11] + f[12]))"
  done
}
stop_wine() {
  in_wine wineserver -k 2>/dev/null || true
  in_wine wineserver -w 2>/dev/null || true
}
trap 'stop_wine; stop_own_display' EXIT
wine_label="$(in_wine wine --version | sed 's/^wine-\([^ ]*\).*/Wine \1/'), a stand-in for Windows"

exe_pid=""
entry="" form=""
window_titled() {  # title: the window of halvik.exe with that title, when the window manager lists it
  wmctrl -lp | awk -v pid="$exe_pid" -v title="$1" \
    '$3 == pid { t = $0; for (i = 0; i < 4; i++) sub(/^[^ ]+ +/, "", t); if (t == title) { print $1; exit } }'
}
wait_until() {  # tenths of a second, command...
  local n=$1 _
  shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
form_found() { form=$(window_titled -Halvik-); [ -n "$form" ]; }
form_shown() { xwininfo -id "$form" 2>/dev/null | grep -q 'Map State: IsViewable'; }
form_geometry() {  # "x y width height" of the form's X window
  xwininfo -id "$form" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                              /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}
form_states() { xprop -id "$form" _NET_WM_STATE; }
entry_iconic() { xprop -id "$entry" WM_STATE | grep -q 'window state: Iconic'; }
# Windows starts halvik.exe minimized to its taskbar entry ("Halvik"); restoring the entry shows
# the form ("-Halvik-").
entry_found() { entry=$(window_titled Halvik); [ -n "$entry" ]; }
restore_entry() {
  local _
  for _ in $(seq 30); do
    wmctrl -i -a "$entry"
    wait_until 5 form_found && wait_until 5 form_shown && return 0
  done
  echo "restoring halvik.exe's taskbar entry did not show its form" >&2
  return 1
}
# Whether the window is as the state needs it: shown at its default place and size and kept
# above, minimized (the form hidden, the entry iconic), or maximized over the whole screen.
in_force() {  # state, screen size
  case $1 in
    default-*) form_shown && [ "$(form_geometry)" = "216 216 356 481" ] && ! form_states | grep -q MAXIMIZED &&
               form_states | grep -q _NET_WM_STATE_ABOVE ;;
    minimized) ! form_shown && entry_iconic ;;
    maximized-*) form_shown && form_states | grep -q MAXIMIZED_HORZ && form_states | grep -q MAXIMIZED_VERT &&
                 [ "$(form_geometry)" = "0 0 ${2/x/ }" ] ;;
  esac
}
wine_state() {  # state, screen size
  case $1 in
    default-still) stop_clients; form_shown || restore_entry
                   wmctrl -i -r "$form" -b remove,maximized_vert,maximized_horz; wmctrl -i -a "$form"
                   xdotool windowmove "$form" 216 216 ;;
    default-200-windows) start_windows; wmctrl -i -a "$form" ;;
    default-clock) stop_clients; start_clock; sleep 0.5; wmctrl -i -a "$form" ;;
    default-away)  stop_clients; start_away; sleep 0.5; wmctrl -i -a "$form" ;;
    default-changing) stop_clients; start_changing; sleep 0.5; wmctrl -i -a "$form" ;;
    minimized)     stop_clients; xdotool windowminimize "$form" ;;
    maximized-still) form_shown || restore_entry; maximize "$form" ;;
    maximized-changing) maximize "$form"; start_changing; sleep 0.5; wmctrl -i -a "$form" ;;
    maximized-video-*) stop_clients; maximize "$form"; start_video "${1#maximized-video-}"; sleep 1; wmctrl -i -a "$form" ;;
  esac
  wait_until 50 in_force "$1" "$2" || { echo "Wine: the state $1 did not come about" >&2; exit 1; }
  sleep 2  # the window manager's work and the first ticks are not what is measured
}

echo
echo "The Windows program under $wine_label. Percent of one core: all processes of Wine's prefix"
echo "(halvik.exe, wineserver and the rest), halvik.exe alone, the X server, and Wine's and the X"
echo "server's together; halvik.exe's resident memory."
echo
printf '| screen | run under | state | Wine %% | halvik.exe alone %% | X server %% | together %% | halvik.exe RSS MiB |\n'
printf '|---|---|---|---:|---:|---:|---:|---:|\n'
timings=()
first=1
for size in "${sizes[@]}"; do
  start_own_display "$size"
  start_scene
  if [ $first -eq 1 ]; then  # a fresh prefix, made before anything is measured
    stop_wine  # what a run that was killed may have left of the prefix would be counted
    rm -rf "$prefix"
    mkdir -p "$prefix"
    in_wine wineboot -i >"$root/build/desktop-bench-wine/wineboot.log" 2>&1
    stop_wine
    first=0
  fi
  env "${wine_env[@]}" wine build/desktop-bench-win32/src/halvik.exe >"$root/build/desktop-bench-wine/halvik.log" 2>&1 &
  exe_pid=$!  # env and the wine script exec, so this is halvik.exe itself
  wait_until 300 entry_found || { echo "halvik.exe's taskbar entry did not appear" >&2; exit 1; }
  [ "$(cat "/proc/$exe_pid/comm")" = halvik.exe ] || { echo "process $exe_pid is not halvik.exe" >&2; exit 1; }
  wait_until 50 entry_iconic || { echo "halvik.exe did not start minimized to its entry" >&2; exit 1; }
  restore_entry
  sleep 2
  for s in "${states[@]}"; do
    wine_state "$s" "$size"
    mapfile -t before < <(wine_pids)
    ticks_of "$XVFB_PID" "${before[@]}" >"$root/build/desktop-bench-wine/ticks1"; t1=$(date +%s.%N)
    sleep "$seconds"
    mapfile -t both < <({ printf '%s\n' "${before[@]}"; wine_pids; } | sort -un)
    ticks_of "$XVFB_PID" "${both[@]}" >"$root/build/desktop-bench-wine/ticks2"; t2=$(date +%s.%N)
    # A process of the prefix that started in between counts from 0; one that ended in between is said.
    read -r w h x < <(awk -v xvfb="$XVFB_PID" -v exe="$exe_pid" 'NR == FNR { a[$1] = $2; next }
      { d = $2 - ($1 in a ? a[$1] : 0); seen[$1] = 1
        if ($1 == xvfb) xs = d; else { ws += d; if ($1 == exe) hs = d } }
      END { for (p in a) if (!(p in seen)) print "a process of Wine (" p ") ended while measured" > "/dev/stderr"
            print ws + 0, hs + 0, xs + 0 }' "$root/build/desktop-bench-wine/ticks1" "$root/build/desktop-bench-wine/ticks2")
    label=$s
    in_force "$s" "$size" || label="$s (changed while measured)"
    wp=$(percent "$w" "($t2 - $t1)")
    hp=$(percent "$h" "($t2 - $t1)")
    xp=$(percent "$x" "($t2 - $t1)")
    printf '| %s | %s | %s | %.1f | %.1f | %.1f | %.1f | %s |\n' "$size" "$wine_label" "$label" "$wp" "$hp" "$xp" \
      "$(echo "$wp + $xp" | bc -l)" "$(rss_mib "$exe_pid")"
  done
  wmctrl -i -c "$form" 2>/dev/null || true
  wait "$exe_pid" 2>/dev/null || true
  stop_clients
  # The screen copy and the tick alone, on the scene without the window.
  timings+=("$(in_wine wine build/desktop-bench-win32/tools/halvik_gdi_timing.exe | tr -d '\r')" "")
  stop_wine
  stop_own_display
  clients=()
done
echo
echo "halvik_gdi_timing on each screen, under $wine_label (ms):"
echo
printf '%s\n' "${timings[@]}"

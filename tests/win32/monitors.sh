#!/usr/bin/env bash
# The Windows program on two monitors side by side under Wine: an X server of its own with Xorg's
# dummy driver, two outputs arranged with xrandr, the primary (1280x1024) on the right of the
# other (1024x768), which Wine then places at negative coordinates. Runs win32_monitor_tests.exe
# there. Xorg takes a configuration of its own only from root.
# Usage: monitors.sh BUILD_DIR (holding tests/win32/win32_monitor_tests.exe). Leaves its logs in
# BUILD_DIR/monitors.
set -euo pipefail
build=$(cd "$1" && pwd)
tests_exe=$build/tests/win32/win32_monitor_tests.exe
out=$build/monitors
rm -rf "$out"
mkdir -p "$out"

pids=()
cleanup() {
  local rc=$?
  set +e
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  exit $rc
}
trap cleanup EXIT
fail() {
  echo "monitors: FAIL: $*"
  exit 1
}

cat >"$out/xorg.conf" <<'CONF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2304 1024
    Modes "1280x1024"
  EndSubSection
EndSection
CONF
exec {fd}>"$out/display"
Xorg -displayfd "$fd" -noreset -nolisten tcp -config "$out/xorg.conf" -logfile "$out/xorg.log" >"$out/xorg.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
exec {fd}>&-
[ -s "$out/display" ] || fail "Xorg with the dummy driver did not start: $(tail -n 5 "$out/xorg.out")"
export DISPLAY=:$(head -n1 "$out/display")
xrandr --addmode DUMMY1 1024x768
xrandr --output DUMMY1 --mode 1024x768 --pos 0x0 --output DUMMY0 --mode 1280x1024 --pos 1024x0 --primary
xrandr --listmonitors | tee "$out/monitors.txt"
[ "$(sed -n 's/^Monitors: //p' "$out/monitors.txt")" = 2 ] || fail "xrandr did not make two monitors"

export WINEPREFIX=$out/wineprefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
wineboot -i >"$out/wineboot.log" 2>&1 || fail "wineboot failed"
wine "$tests_exe" 2>&1 | tr -d '\r' | tee "$out/tests.log" | grep -E '^\[ *(PASSED|FAILED|  OK|RUN) |Failure|Which is|Expected' || true
grep -q '^\[  PASSED  \]' "$out/tests.log" && ! grep -q '^\[  FAILED  \]' "$out/tests.log" ||
  fail "win32_monitor_tests failed; its whole output: $out/tests.log"
echo "monitors: passed on two monitors, the left one at negative coordinates"

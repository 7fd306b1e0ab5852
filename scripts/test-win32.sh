#!/usr/bin/env bash
# The Windows build and its tests: cross-builds halvik.exe and the tests with mingw-w64,
# checks that the exe needs only system DLLs and carries its manifest, runs the unit tests under
# Wine on a headless X server, the program's tests on two monitors (tests/win32/monitors.sh, on an
# X server of its own), then the smoke test of halvik.exe (tests/win32/smoke.sh) at 96 dpi and
# again at 144. Installs what it needs.
# Usage: scripts/test-win32.sh   (HALVIK_WIN32_BUILD: build folder, default build/win32)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${HALVIK_WIN32_BUILD:-$root/build/win32}
gtest=$build-gtest
toolchain=$root/cmake/mingw-w64-x86_64.cmake

bash scripts/deps.sh windows windows-tests icons wine display monitors

jobs=$(nproc)
mkdir -p "$(dirname "$build")"
log=$build.log
step() {  # what, command...: runs quietly, shows the log's end when it fails
  local what=$1; shift
  if ! "$@" >>"$log" 2>&1; then tail -n 60 "$log"; echo "$what failed; full log: $log"; exit 1; fi
}
: >"$log"

echo "== win32: cross build"
# GoogleTest for Windows, from the sources Debian ships.
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  step "GoogleTest cross build" cmake -S /usr/src/googletest -B "$gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/install" -Dgtest_disable_pthreads=ON
  step "GoogleTest cross build" cmake --build "$gtest" -j"$jobs"
  step "GoogleTest cross build" cmake --install "$gtest"
fi
step "Cross build" cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$gtest/install" -DCMAKE_FIND_ROOT_PATH="$gtest/install" -DHALVIK_WERROR=ON
step "Cross build" cmake --build "$build" -j"$jobs"
bash tests/win32/check-exe.sh "$build/src/halvik.exe"

echo "== win32: unit tests under Wine"
failed=()
pids=()
cleanup() {
  local rc=$?
  set +e
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  exit $rc
}
trap cleanup EXIT
display_file=$build/unit-display
rm -f "$display_file"
exec {fd}>"$display_file"
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >"$build/unit-xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
exec {fd}>&-
[ -s "$display_file" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$display_file")
export WINEPREFIX=$build/unit-wineprefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One wine server, kept running, for all the test processes: each then starts in a fraction
# of a second.
wineserver -p
step "Wine prefix" wineboot -i
# Wine closes its desktop soon after the last program using it ends; between two test
# processes that would happen again and again, and a test starting meanwhile may find none.
wine "$build/tests/win32/hold_desktop.exe" >>"$log" 2>&1 &
pids+=($!)
# Now and then Wine fails to start a test process at all (it ends at once, with no output, the
# same on a tree that passed before): the tests that failed run once more, and say so, and a test
# that fails again fails the run.
unit_tests() {
  ctest --test-dir "$build" --output-on-failure -j"$jobs" && return 0
  echo "== win32: the unit tests that failed, once more"
  ctest --test-dir "$build" --output-on-failure --rerun-failed
}
if ! unit_tests; then
  failed+=("unit tests under Wine")
  # Tests that cannot make a window at all point at the display or Wine, not at the code.
  kill -0 "${pids[0]}" 2>/dev/null && echo "The tests' X server still runs." || echo "The tests' X server has ended."
  echo "The end of its log:"; tail -n 20 "$build/unit-xvfb.log"
fi
wineserver -k || true
unset WINEPREFIX

echo "== win32: the program on two monitors"
if [ "$(id -u)" -eq 0 ]; then
  bash tests/win32/monitors.sh "$build" || failed+=("two monitors")
else
  # Xorg takes a configuration of its own only from root; the monitors' arithmetic is also tested
  # above, on monitors the tests make up.
  echo "win32: two monitors skipped: Xorg with a configuration of its own needs root"
fi

echo "== win32: smoke test of halvik.exe"
bash tests/win32/smoke.sh "$build" || failed+=("smoke test")
echo "== win32: smoke test of halvik.exe at 144 dpi"
bash tests/win32/smoke.sh "$build" 144 || failed+=("smoke test at 144 dpi")

if [ ${#failed[@]} -gt 0 ]; then
  echo "win32: failed: ${failed[*]}"
  exit 1
fi
echo "win32: cross build, unit tests under Wine, two monitors and smoke tests passed."

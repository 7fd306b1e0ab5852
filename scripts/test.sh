#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds and runs every test, the sanitizer
# build included. Prints a line a suite (its tests and time) and, for a failure, its output in
# full; each suite's whole output is in build/logs/.
# Usage: scripts/test.sh            every suite
#        scripts/test.sh --quick    the display-free suite alone (a few minutes), for a quick loop
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
quick=0
case ${1:-} in
  --quick) quick=1 ;;
  "") ;;
  *) echo "Usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
logs=$root/build/logs
mkdir -p "$logs"
started=$SECONDS
suites=0
tests=0

# clang (the fuzz group) builds the sanitizer suite; the X11 files and icons build its X11 code.
if [ $quick -eq 1 ]; then bash scripts/deps.sh build tests; else bash scripts/deps.sh build tests x11 icons fuzz; fi
jobs=$(nproc)

# Runs one suite with its output in build/logs/NAME.log: one line when it passes, its output
# (without the tests that passed) when it fails, and then the run ends.
suite() {  # name, command...
  local name=$1; shift
  local log="$logs/${name// /-}.log" start=$SECONDS
  if ! "$@" >"$log" 2>&1; then
    grep -v -E '^ *Start +[0-9]+: |Test +#[0-9]+: .* Passed ' "$log" | tail -n 400
    echo "FAIL $name after $((SECONDS - start)) s; its whole output: $log"
    exit 1
  fi
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')
  suites=$((suites + 1))
  tests=$((tests + count))
  echo "PASS $name: $([ "$count" -gt 0 ] && echo "$count tests, ")$((SECONDS - start)) s"
}
# Every build of the tests treats a warning in the project's code as an error. The X11 tests need
# a display: scripts/test-x11.sh runs them.
build_and_test() {  # build dir, cmake options...
  local dir=$root/build/$1; shift
  cmake -S "$root" -B "$dir" -DHALVIK_WERROR=ON "$@" && cmake --build "$dir" -j"$jobs" &&
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" -LE x11
}

# These two run the program on the headless desktop in-process: they need no display back end,
# and their halvik is the headless one, checked to say that it cannot run.
suite release build_and_test release -DCMAKE_BUILD_TYPE=Release -DHALVIK_BACKEND=headless
if [ $quick -eq 1 ]; then
  echo "The display-free suite passed: $tests tests in $((SECONDS - started)) s (scripts/test.sh runs them all)."
  exit 0
fi
# The release suite again on the scalar code and on each kernel set other than the one the run
# above used (the fastest this processor has). A set the processor lacks would fall back to
# another, so it is skipped and said to be.
active_set() {  # the set that runs when HALVIK_KERNELS names $1
  HALVIK_FORCE_SCALAR=0 HALVIK_KERNELS=$1 "$root/build/release/tests/filter_kernel_tests" \
    --gtest_filter=KernelSets.ReportsTheActiveSet 2>/dev/null | sed -n 's/^active kernels: \([a-z0-9]*\);.*/\1/p'
}
fastest=$(active_set "")
for set in scalar sse2 avx2 avx512; do
  if [ "$set" = "$fastest" ]; then
    echo "---- release, kernels $set: the run above"
  elif [ "$set" != scalar ] && [ "$(active_set "$set")" != "$set" ]; then
    echo "---- release, kernels $set: skipped: this processor lacks $set"
  else
    suite "release, kernels $set" env HALVIK_FORCE_SCALAR=$([ "$set" = scalar ] && echo 1 || echo 0) \
      HALVIK_KERNELS=$set ctest --test-dir "$root/build/release" --output-on-failure -j"$jobs"
  fi
done
# The sanitizers' suite is clang's, with the X11 back end and its tests compiled, so that clang's
# warnings are errors over all of the code; the other builds are GCC's. At -O1, as
# AddressSanitizer's makers advise: the kernels' width sweeps then take a fifth of the time.
suite sanitize build_and_test sanitize-clang -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DHALVIK_SANITIZE=ON -DHALVIK_BACKEND=x11 -DHALVIK_X11_TESTS=ON
# The native back ends bring their own suites (X11 under Xvfb, Win32 under Wine), then the
# packages: built, linted, installed, run and removed again.
suite x11 bash scripts/test-x11.sh
suite win32 bash scripts/test-win32.sh
suite package bash scripts/test-package.sh
# Hardening: each fuzz target for 20 s and a short soak (docs/DEVELOPING.md has the long runs).
suite fuzz bash scripts/fuzz.sh 20
grep '^fuzz_.*executions' "$logs/fuzz.log" | sed 's/^/     /'
suite soak env SOAK_RELEASE_DIR="$root/build/release" bash scripts/soak.sh 3000
grep '^soak, [a-z]*: resident' "$logs/soak.log" | sed 's/^/     /'
echo "All $suites suites passed: $tests tests and the fuzzing and soak runs, in $((SECONDS - started)) s."

#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, writes their seed corpora and runs each for SECONDS (default 60).
# Prints the executions of each; a crash, a failed check, a leak or a timeout stops with the
# input kept under the build directory's fuzz/crashes/. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
secs=${1:-60}
out=${BUILD_ROOT:-$root/build}/fuzz

bash scripts/deps.sh build fuzz
targets=(bmp stretch boxblur clip)
log="$out.log"
mkdir -p "$(dirname "$out")"
if ! { cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DHALVIK_FUZZ=ON -DHALVIK_TESTS=OFF -DHALVIK_BACKEND=headless -DHALVIK_WERROR=ON &&
       cmake --build "$out" -j"$(nproc)" --target make_seeds "${targets[@]/#/fuzz_}"; } >"$log" 2>&1; then
  tail -n 40 "$log"; echo "Fuzz build failed; full log: $log"; exit 1
fi

rm -rf "$out/seeds"
"$out/fuzz/make_seeds" "$out/seeds"
mkdir -p "$out/crashes"
# Runs one target for $secs seconds; its log says how it went.
fuzz_one() {  # target
  local t=$1 corpus="$out/corpus/$1"
  mkdir -p "$corpus"
  # Any single allocation above 128 MiB is a finding: the BMP target's stores are capped at 16 MiB.
  "$out/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=10 -malloc_limit_mb=128 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" "$corpus" "$out/seeds/$t" >"$out/$t.log" 2>&1
}
# As many targets at once as there are cores: each still gets its whole time on one.
jobs=$(nproc)
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
  batch=("${targets[@]:i:jobs}")
  pids=()
  for t in "${batch[@]}"; do fuzz_one "$t" & pids+=($!); done
  for k in "${!batch[@]}"; do
    t=${batch[k]}
    if ! wait "${pids[k]}"; then
      tail -n 60 "$out/$t.log"; echo "fuzz_$t found a failure; input kept in $out/crashes/"; exit 1
    fi
  done
done
for t in "${targets[@]}"; do
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$out/$t.log")
  cov=$(grep -o 'cov: [0-9]*' "$out/$t.log" | tail -n 1 | cut -d' ' -f2)
  echo "fuzz_$t: $execs executions in ${secs} s, $(ls "$out/corpus/$t" | wc -l) inputs in the corpus, ${cov:-?} edges covered"
done

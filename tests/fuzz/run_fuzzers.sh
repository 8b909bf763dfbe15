#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, each for SECONDS on two processes
# (libFuzzer's fork mode), with a corpus kept in the build folder between
# runs, and prints each target's executions, execution rate and coverage.
# Exits 1 when a target crashed, leaked, hung or ran out of memory; the input
# is then in BUILD/fuzz-artifacts/TARGET/.
#
# Usage: run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(spc_reader_fuzz staging_fuzz sim_board_fuzz capture_reader_fuzz cable_option_fuzz)
source_dir=$(cd "$(dirname "$0")" && pwd)
samples=$build/samples
jobs=${TRAVIK_FUZZ_JOBS:-2}

# The longest input each target is given: a whole SPC file (with the size
# word of the staging target); for the board, the start of a session.
max_len() {
  case $1 in
    spc_reader_fuzz | staging_fuzz) echo 66560 ;;
    sim_board_fuzz | capture_reader_fuzz) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

# Seeds from the generated samples; the two capture files are real sessions
# of the simulated board.
make_seeds() {
  local seeds=$build/fuzz-seeds
  rm -rf "$seeds"
  mkdir -p "$seeds"/{spc_reader_fuzz,staging_fuzz,sim_board_fuzz,capture_reader_fuzz,cable_option_fuzz}
  # Only the header steers the reader: short seeds keep the run fast.
  head -c 512 "$samples/sample.spc" >"$seeds/spc_reader_fuzz/spc"
  head -c 512 "$samples/sample.sfc" >"$seeds/spc_reader_fuzz/rom"
  # Staging inputs start with the file size; all ones means "as long as the rest".
  { printf '\xff\xff\xff\xff'; head -c 512 "$samples/sample.spc"; } >"$seeds/staging_fuzz/spc"
  { printf '\xff\xff\xff\xff'; head -c 4096 "$samples/sample.sfc"; } >"$seeds/staging_fuzz/rom"
  { printf '\x00\x02\x04\x00'; head -c 1024 "$samples/sample.sfc"; } >"$seeds/staging_fuzz/copier"
  (cd "$samples" &&
    "$build/cli/travik-cli" upload --cable sim --capture "$seeds/sim_board_fuzz/spc.cap" sample.spc &&
    "$build/cli/travik-cli" upload --cable sim --capture "$seeds/sim_board_fuzz/rom.cap" sample.sfc) >/dev/null ||
    return 1
  cp "$seeds/sim_board_fuzz/"*.cap "$seeds/capture_reader_fuzz/"
  # A whole session is far longer than the inputs; its start holds the USER1
  # scan and the USER0 header.
  for cap in "$seeds/sim_board_fuzz/"*.cap; do
    head -c 8192 "$cap" >"$cap.start" && mv "$cap.start" "$cap"
  done
  printf '\x01--cable\0sim:rate=250000,unplug-after=70000\0--capture\0out.cap\0--\0song.spc' \
    >"$seeds/cable_option_fuzz/upload"
  printf '\x00--cable=sim:absent\0--help' >"$seeds/cable_option_fuzz/probe"
}

make_seeds || { echo "run_fuzzers: cannot make the seeds"; exit 1; }

status=0
printf '%-20s %12s %9s %6s %7s %7s  %s\n' target executions exec/s cov features corpus result
for target in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  log=$build/fuzz-logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  inputs=("$corpus" "$build/fuzz-seeds/$target")
  [ -d "$source_dir/regressions/$target" ] && inputs+=("$source_dir/regressions/$target")

  start=$(date +%s.%N)
  "$build/tests/fuzz/$target" -fork="$jobs" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
    -artifact_prefix="$artifacts/" "${inputs[@]}" >"$log" 2>&1
  rc=$?
  elapsed=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')

  # Fork mode's status line: "#EXECS: cov: N ft: N corp: N exec/s N oom/timeout/crash: a/b/c ...".
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
  ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
  corp=$(sed -E 's/.* corp: ([0-9]+).*/\1/' <<<"$last")
  failures=$(sed -E 's|.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*|\1 \2 \3|' <<<"$last")
  result=ok
  if [ -z "$last" ] || [ "$rc" -ne 0 ] || [ "$failures" != "0 0 0" ]; then
    result="FAILED (exit $rc, oom/timeout/crash ${failures:-?}; log $log)"
    status=1
  fi
  rate=$(awk -v n="${execs:-0}" -v t="$elapsed" 'BEGIN { printf "%d", n / t }')
  printf '%-20s %12s %9s %6s %7s %7s  %s\n' "$target" "${execs:-0}" "$rate" "${cov:-0}" "${ft:-0}" \
    "${corp:-0}" "$result"
done
exit $status

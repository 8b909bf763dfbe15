#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, each for SECONDS on two processes
# (libFuzzer's -jobs: independent fuzzers sharing one corpus folder), with the
# corpus kept in the build folder between runs, and prints each target's
# executions, execution rate and coverage. Exits 1 when a target crashed,
# leaked, hung or ran out of memory; the input is then in
# BUILD/fuzz-artifacts/TARGET/ and the logs in BUILD/fuzz-logs/TARGET/.
#
# Usage: run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(spc_reader_fuzz staging_fuzz sim_board_fuzz capture_reader_fuzz cable_option_fuzz chain_scan_fuzz
    intel_hex_fuzz m3u_fuzz archive_fuzz)
source_dir=$(cd "$(dirname "$0")" && pwd)
samples=$build/samples
jobs=${TRAVIK_FUZZ_JOBS:-2}

# The longest input each target is given: a whole SPC file (with the size
# word of the staging target); for the board, the start of a session.
max_len() {
  case $1 in
    spc_reader_fuzz | staging_fuzz) echo 66560 ;;
    # The board's session start (reset, USER1, USER0 and the image header)
    # takes about a hundred bytes; beyond that more bytes only cost time:
    # each is decoded twice, once clock by clock.
    sim_board_fuzz) echo 256 ;;
    capture_reader_fuzz) echo 16384 ;;
    # Past the longest line a playlist may hold, so the refusal is reached.
    m3u_fuzz) echo 9000 ;;
    # libarchive's RAR test archives reach 20 KB; our own small sets less.
    archive_fuzz) echo 32768 ;;
    *) echo 4096 ;;
  esac
}

# The first LIMIT bytes of the capture file IN as whole writes: the write
# that crosses the limit is shortened, and its count with it.
cut_capture() {
  local in=$1 limit=$2 offset=0 size count take
  size=$(stat -c %s "$in")
  while [ $((offset + 4)) -le "$size" ] && [ $((offset + 4)) -lt "$limit" ]; do
    count=$(od -An -tu4 -j "$offset" -N4 "$in" | tr -d ' ')
    take=$((limit - offset - 4))
    [ "$count" -lt "$take" ] && take=$count
    printf "$(printf '\\x%02x' $((take & 255)) $((take >> 8 & 255)) $((take >> 16 & 255)) $((take >> 24)))"
    tail -c +$((offset + 5)) "$in" | head -c "$take"
    offset=$((offset + 4 + count))
  done
}

# Seeds from the generated samples; the capture files are real sessions of
# the simulated board, on both of its cables.
make_seeds() {
  local seeds=$build/fuzz-seeds
  rm -rf "$seeds"
  mkdir -p "$seeds"/{spc_reader_fuzz,staging_fuzz,sim_board_fuzz,capture_reader_fuzz,cable_option_fuzz,chain_scan_fuzz,intel_hex_fuzz,m3u_fuzz,archive_fuzz}
  # Only the header steers the reader: short seeds keep the run fast.
  head -c 512 "$samples/sample.spc" >"$seeds/spc_reader_fuzz/spc"
  head -c 512 "$samples/sample.sfc" >"$seeds/spc_reader_fuzz/rom"
  # Staging inputs start with the file size (three bytes) and how many of its
  # bits count less one (a byte; above 23: "as long as the rest").
  { printf '\xff\xff\xff\xff'; head -c 512 "$samples/sample.spc"; } >"$seeds/staging_fuzz/spc"
  { printf '\xff\xff\xff\xff'; head -c 4096 "$samples/sample.sfc"; } >"$seeds/staging_fuzz/rom"
  { printf '\x00\x02\x04\x12'; head -c 1024 "$samples/sample.sfc"; } >"$seeds/staging_fuzz/copier"
  local sessions=$build/fuzz-sessions
  rm -rf "$sessions"
  mkdir -p "$sessions"
  (cd "$samples" &&
    for cable in usb ftdi; do
      "$build/cli/travik-cli" upload --cable "sim:cable=$cable" --capture "$sessions/$cable-spc.cap" sample.spc &&
        "$build/cli/travik-cli" upload --cable "sim:cable=$cable" --capture "$sessions/$cable-rom.cap" sample.sfc ||
        exit 1
    done) >/dev/null || return 1
  cp "$sessions/usb-spc.cap" "$sessions/usb-rom.cap" "$seeds/capture_reader_fuzz/"
  # The board's inputs: a byte choosing the wire (0 USB-Blaster, 1 MPSSE),
  # then the start of a session, which holds the USER1 scan and the USER0
  # header.
  local wire cap
  for cap in "$sessions"/*.cap; do
    wire='\x00'
    [[ $cap == */ftdi-* ]] && wire='\x01'
    { printf "$wire"; cut_capture "$cap" $(($(max_len sim_board_fuzz) - 1)); } >"$seeds/sim_board_fuzz/$(basename "$cap")"
  done
  rm -rf "$sessions"
  printf '\x01--cable\0sim:rate=250000,unplug-after=70000\0--capture\0out.cap\0--\0song.spc' \
    >"$seeds/cable_option_fuzz/upload"
  # Archives: libarchive's RAR test archives, and small sets of our own (the
  # start of the sample SPC file, so that the members carry the signature).
  # The 7z set at level 0: its LZMA dictionary is 256 KiB rather than the
  # default 8 MiB, which the decoder takes whole for every input made from
  # it (ten times the time of any other seed, mostly mapping and unmapping).
  cp "$source_dir"/../media/archives/*.rar "$seeds/archive_fuzz/"
  local members=$build/fuzz-members
  rm -rf "$members" && mkdir -p "$members"
  head -c 1024 "$samples/sample.spc" >"$members/b.spc"
  head -c 600 "$samples/sample.spc" >"$members/a.spc"
  (cd "$members" && bsdtar -a -cf "$seeds/archive_fuzz/set.zip" b.spc a.spc &&
    bsdtar --format 7zip --options 7zip:compression-level=0 -cf "$seeds/archive_fuzz/set.7z" b.spc a.spc) || return 1
  rm -rf "$members"
  printf '\x00--cable=sim:absent\0--help' >"$seeds/cable_option_fuzz/probe"
  printf '\xef\xbb\xbf#EXTM3U\r\n#EXTINF:61.5,Title\r\nsong.spc\r\n# note\r\n\r\n../album\r\n' \
    >"$seeds/m3u_fuzz/extended"
  printf '/abs/a.spc\nhttp://host/b.spc\n#EXTINF:-1\nc.m3u8\n' >"$seeds/m3u_fuzz/plain"
  # One byte over the longest line: the run starts at the refusal.
  { printf 'a.spc\n'; head -c 8193 /dev/zero | tr '\0' a; } >"$seeds/m3u_fuzz/long-line"
  printf '\x03--track\x002\x00--fast\x00set.rsn' >"$seeds/cable_option_fuzz/track"
}

make_seeds || { echo "run_fuzzers: cannot make the seeds"; exit 1; }

# A 4 MiB quarantine instead of ASan's 256 MiB: the staging target takes at
# least a 64 KiB ROM buffer per input, and cycling them through 256 MiB keeps
# every allocation on cold memory (half the time went to page faults and cache
# misses). 4 MiB still holds back the last 64 such buffers, far more than one
# input frees, so a use after free within an input is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=4}

# Sums the executions over the jobs' logs (each ends "Done N runs in T
# second(s)"; a job cut short counts up to its last status line, "#N<TAB>pulse
# cov: N ft: N ..."), and takes the largest coverage any job reached.
summarise_logs() {
  local execs=0 cov=0 ft=0 line n c f
  for log in "$1"/fuzz-*.log; do
    [ -f "$log" ] || continue
    line=$(grep -E '^#[0-9]+[[:space:]].*cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
    [ -n "$line" ] || continue
    n=$(sed -nE 's/^Done ([0-9]+) runs in .*/\1/p' "$log" | tail -1)
    [ -n "$n" ] || n=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$line")
    c=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$line")
    f=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$line")
    execs=$((execs + n))
    [ "$c" -gt "$cov" ] && cov=$c
    [ "$f" -gt "$ft" ] && ft=$f
  done
  echo "$execs $cov $ft"
}

status=0
printf '%-20s %12s %9s %6s %7s %7s  %s\n' target executions exec/s cov features corpus result
for target in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  logs=$build/fuzz-logs/$target
  rm -rf "$logs"
  mkdir -p "$corpus" "$artifacts" "$logs"
  inputs=("$corpus" "$build/fuzz-seeds/$target")
  [ -d "$source_dir/regressions/$target" ] && inputs+=("$source_dir/regressions/$target")

  start=$(date +%s.%N)
  # The jobs write their logs (fuzz-N.log) into the current folder.
  (cd "$logs" && "$build/tests/fuzz/$target" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
    -max_len="$(max_len "$target")" -artifact_prefix="$artifacts/" "${inputs[@]}") >"$logs/main.log" 2>&1
  rc=$?
  elapsed=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')

  read -r execs cov ft < <(summarise_logs "$logs")
  corp=$(find "$corpus" -type f | wc -l)
  result=ok
  if [ "$rc" -ne 0 ] || [ "$execs" -eq 0 ] ||
    grep -lqE '^==[0-9]+==ERROR|^SUMMARY: |ALARM: working on the last Unit|out-of-memory \(' "$logs"/fuzz-*.log; then
    result="FAILED (exit $rc; logs in $logs)"
    status=1
  fi
  rate=$(awk -v n="$execs" -v t="$elapsed" 'BEGIN { printf "%d", n / t }')
  printf '%-20s %12s %9s %6s %7s %7s  %s\n' "$target" "$execs" "$rate" "$cov" "$ft" "$corp" "$result"
done
exit $status

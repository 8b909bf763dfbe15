#!/usr/bin/env bash
# Feeds typed command lines to the travik-cli completion and compares what
# it offers with the expected candidates.
# Usage: completion_test.sh COMPLETION_FILE
set -u
# bash-completion loads the file from inside a function: what it defines
# must outlive that function.
load_completion() { source "$1"; }
load_completion "$1" || exit 1

scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch song.spc game.sfc notes.txt list.m3u mix.M3U8 ost.rsn ost2.7z roms.zip && mkdir album

# typed line (cursor at its end) | expected candidates, sorted, space-separated
cases=(
  "travik-cli |--help --version info play probe upload"
  "travik-cli up|upload"
  "travik-cli upload --|--cable --capture --chain --fast --help --track"
  "travik-cli upload --f|--fast"
  "travik-cli probe --|--cable --chain --help"
  "travik-cli info --|--help --track"
  "travik-cli info --t|--track"
  "travik-cli play --|--cable --chain --fast --help --repeat --seconds --seed --shuffle"
  "travik-cli play s|song.spc"
  "travik-cli play l|list.m3u"
  "travik-cli play m|mix.M3U8"
  "travik-cli play a|album"
  "travik-cli play o|ost.rsn ost2.7z"
  "travik-cli play r|roms.zip"
  "travik-cli play n|"
  "travik-cli play g|"
  "travik-cli upload n|notes.txt"
  "travik-cli upload --cable |auto ftdi ftdi: sim sim: usb usb2 usb2: usb:"
  "travik-cli upload --cable u|usb usb2 usb2: usb:"
  "travik-cli upload --cable=|auto ftdi ftdi: sim sim: usb usb2 usb2: usb:"
  "travik-cli upload --cable ftdi:|bus= interface= pid= serial= tck= vid="
  "travik-cli upload --cable ftdi:tck=10,|10,bus= 10,interface= 10,pid= 10,serial= 10,tck= 10,vid="
  "travik-cli upload --cable ftdi:serial=A,|"
  "travik-cli probe --cable usb:|bus= serial="
  "travik-cli probe --cable=usb:s|serial="
  "travik-cli upload --cable usb:bus=3,|3,address="
  "travik-cli upload --cable usb:serial=A|"
  "travik-cli upload --cable sim:|absent board= cable= devices= rate= seconds= unplug-after= wav="
  "travik-cli upload --cable=sim:un|unplug-after="
  "travik-cli upload --cable sim:rate=100,|100,absent 100,board= 100,cable= 100,devices= 100,rate= 100,seconds= 100,unplug-after= 100,wav="
  "travik-cli upload --cable sim:rate=100,ab|100,absent"
  "travik-cli upload --capture no|notes.txt"
  "travik-cli upload --capture=no|notes.txt"
  "travik-cli upload --cable sim s|song.spc"
  "travik-cli info g|game.sfc"
  "travik-cli probe |"
  "travik-cli probe --chain |auto irlen= single target="
  "travik-cli upload --chain=t|target="
)

failures=0
for case in "${cases[@]}"; do
  line=${case%%|*}
  expected=${case#*|}
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _travik_cli 2>/dev/null
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" != "$expected" ]; then
    echo "FAILED: '$line' offered '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "all ${#cases[@]} lines complete as expected"
[ "$failures" -eq 0 ]

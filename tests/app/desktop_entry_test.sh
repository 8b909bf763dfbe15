#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate and offers "Open with" only
# for SPC files: a launch from the desktop starts in the home folder, without
# Travik.ini, and that variant stages nothing else. The SPC type is the one
# our MIME package defines.
# Usage: desktop_entry_test.sh travik.desktop travik-spc.xml
set -euo pipefail
desktop="$1"
mime="$2"

desktop-file-validate "$desktop"

types="$(sed -n 's/^MimeType=//p' "$desktop")"
if [ "$types" != "audio/x-spc;" ]; then
  echo "the desktop entry offers \"$types\"; a launch from the desktop stages SPC files only" >&2
  exit 1
fi
grep -q '<mime-type type="audio/x-spc">' "$mime"
grep -q '<glob pattern="\*.spc"/>' "$mime"
echo "desktop entry: ok"

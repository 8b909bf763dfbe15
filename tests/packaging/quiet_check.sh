#!/bin/sh
# Usage: quiet_check.sh [--stderr-only] TOOL ARGS...
# Passes when TOOL succeeds and says nothing: warnings and hints count as
# failures, as the tools themselves exit 0 on them. With --stderr-only,
# standard output is the tool's product and is not looked at. A tool that
# is not installed skips the check (exit 77).
only_stderr=no
if [ "$1" = "--stderr-only" ]; then only_stderr=yes; shift; fi
tool=$1
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"
    exit 77
fi

out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
if [ "$only_stderr" = no ]; then cat "$out"; fi
cat "$err"
[ "$status" -eq 0 ] || { echo "FAILED: $tool exited with $status"; exit 1; }
said=$(if [ "$only_stderr" = no ]; then cat "$out"; fi; cat "$err")
# appstreamcli's closing line is no finding.
said=$(printf '%s\n' "$said" | grep -v -e '^$' -e '^✔ Validation was successful')
[ -z "$said" ] || { echo "FAILED: $tool had something to say"; exit 1; }
exit 0

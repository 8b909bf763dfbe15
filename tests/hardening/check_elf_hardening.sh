#!/usr/bin/env bash
# Reads built executables with readelf and fails for each hardening feature
# one of them lacks: PIE, full RELRO (GNU_RELRO and BIND_NOW), the stack
# protector, FORTIFY_SOURCE (when the build fortifies) and, in the compile
# options every unit of ours (compiled in BUILD_DIR) recorded in its debug
# info, the stack protector, stack-clash probes and control-flow protection.
#
# Usage: check_elf_hardening.sh fortify|no-fortify BUILD_DIR EXECUTABLE...
set -uo pipefail

fortify=$1
build_dir=$2
shift 2
failures=0

fail() {
  echo "FAIL: $1: $2"
  failures=$((failures + 1))
}

check_binary() {
  local elf=$1
  if [ ! -f "$elf" ]; then
    fail "$elf" "no such file"
    return
  fi
  local header dynamic segments dynsyms producers
  header=$(readelf -hW "$elf") || { fail "$elf" "not an ELF file"; return; }
  dynamic=$(readelf -dW "$elf")
  segments=$(readelf -lW "$elf")
  dynsyms=$(readelf --dyn-syms -W "$elf")
  # The producer (compiler and options) of each unit compiled in the build
  # folder; runtime objects the toolchain links in come from elsewhere.
  producers=$(readelf --debug-dump=info --dwarf-depth=1 "$elf" 2>/dev/null |
    awk -v build="$build_dir" '
      /DW_AT_producer/ { producer = $0 }
      /DW_AT_comp_dir/ { dir = $NF; if (index(dir, build) == 1) print producer }')

  grep -q 'Type: *DYN' <<<"$header" && grep -Eq 'FLAGS_1.*\bPIE\b' <<<"$dynamic" ||
    fail "$elf" "not a position-independent executable"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$elf" "no RELRO segment"
  grep -Eq '\(FLAGS\).*\bBIND_NOW\b|FLAGS_1.*\bNOW\b' <<<"$dynamic" ||
    fail "$elf" "no BIND_NOW: RELRO is only partial"
  grep -q ' __stack_chk_fail' <<<"$dynsyms" || fail "$elf" "no stack protector (__stack_chk_fail)"
  if [ "$fortify" = fortify ]; then
    grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$dynsyms")" ||
      fail "$elf" "not fortified: no _chk function is called"
  fi

  local units
  units=$(grep -E 'GNU C|clang' <<<"$producers")
  if [ -z "$units" ]; then
    fail "$elf" "no compile options recorded in the debug info"
    return
  fi
  local option
  for option in -fstack-protector-strong -fstack-clash-protection -fcf-protection; do
    local without
    without=$(grep -c -v -e "$option" <<<"$units")
    [ "$without" -eq 0 ] || fail "$elf" "$without compile unit(s) built without $option"
  done
}

for elf in "$@"; do
  check_binary "$elf"
done
if [ "$failures" -ne 0 ]; then
  echo "$failures hardening check(s) failed"
  exit 1
fi
echo "hardened: $*"

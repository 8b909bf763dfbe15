#!/usr/bin/env bash
# The package test: builds the .deb with scripts/package (lintian must find
# no error or warning), unpacks it with dpkg-deb -x into a scratch folder and
# checks what it holds by running it from there. Installs nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
root_dir=$PWD

scripts/package

version=$(dpkg-parsechangelog -S Version)
deb=build/package/travik_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
# The package build made the samples too, with the same generator as the
# presets; they are not part of the package.
samples=build/package/src/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/samples

scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT
dpkg-deb -x "${deb}" "${scratch}"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

echo "== the package's files"
expected_files="
usr/bin/travik
usr/bin/travik-cli
usr/lib/udev/rules.d/60-travik-mpsse.rules
usr/lib/udev/rules.d/60-travik-usb-blaster.rules
usr/lib/udev/rules.d/60-travik-usb-blaster2.rules
usr/share/applications/travik.desktop
usr/share/bash-completion/completions/travik-cli
usr/share/doc/travik/changelog.gz
usr/share/doc/travik/copyright
usr/share/icons/hicolor/16x16/apps/travik.png
usr/share/icons/hicolor/32x32/apps/travik.png
usr/share/icons/hicolor/64x64/apps/travik.png
usr/share/icons/hicolor/128x128/apps/travik.png
usr/share/icons/hicolor/scalable/apps/travik.svg
usr/share/lintian/overrides/travik
usr/share/man/man1/travik-cli.1.gz
usr/share/man/man1/travik.1.gz
usr/share/metainfo/org.travik.Travik.metainfo.xml
usr/share/mime/packages/travik-spc.xml"
listed=$(dpkg-deb -c "${deb}" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
[ "${listed}" = "$(printf '%s\n' ${expected_files} | sort)" ] ||
  fail "the package holds other files than expected:
$(diff <(printf '%s\n' ${expected_files} | sort) <(printf '%s\n' "${listed}"))"
for file in ${expected_files}; do
  [ -f "${scratch}/${file}" ] || fail "${file} is listed but was not unpacked"
done
for rule in 60-travik-usb-blaster.rules 60-travik-usb-blaster2.rules 60-travik-mpsse.rules; do
  cmp -s "contrib/${rule}" "${scratch}/usr/lib/udev/rules.d/${rule}" ||
    fail "the packaged udev rule differs from contrib/${rule}"
done
grep -qx 'Exec=travik %f' "${scratch}/usr/share/applications/travik.desktop" ||
  fail "the .desktop file does not start travik"
cmp -s app/desktop/travik.svg "${scratch}/usr/share/icons/hicolor/scalable/apps/travik.svg" ||
  fail "the packaged scalable icon differs from app/desktop/travik.svg"
grep -q '<icon type="stock">travik</icon>' "${scratch}/usr/share/metainfo/org.travik.Travik.metainfo.xml" ||
  fail "the metainfo does not name the icon"
grep -q '<launchable type="desktop-id">travik.desktop</launchable>' \
  "${scratch}/usr/share/metainfo/org.travik.Travik.metainfo.xml" ||
  fail "the metainfo does not name the packaged .desktop file"
for page in travik travik-cli; do
  warnings=$(man --warnings -l "${scratch}/usr/share/man/man1/${page}.1.gz" 2>&1 >/dev/null) ||
    fail "man -l ${page}.1.gz failed"
  [ -z "${warnings}" ] || fail "man -l ${page}.1.gz: ${warnings}"
done
depends=$(dpkg-deb -f "${deb}" Depends)
case "${depends}" in
  *gtest* | *gmock* | *benchmark* | *umockdev*) fail "a test-only dependency: ${depends}" ;;
esac
case "${depends}" in
  *fonts-ipafont-gothic*) ;;
  *) fail "the window's font is not a dependency: ${depends}" ;;
esac

echo "== the unpacked programs"
cli=${scratch}/usr/bin/travik-cli
[ "$("${cli}" --version)" = "travik-cli ${version}" ] || fail "travik-cli --version: $("${cli}" --version)"
[ "$("${scratch}/usr/bin/travik" --version)" = "travik ${version}" ] ||
  fail "travik --version: $("${scratch}/usr/bin/travik" --version)"

# Each sample into the simulated board: the board must report the staged
# bytes (an SPC upload sends the file's first 65,920 bytes; the ROM sample
# is staged as it is) and a properly closed scan.
upload_check() {
  local file=$1 staged=$2 report
  report=$(cd "${samples}" && "${cli}" upload --cable sim "${file}") || { fail "upload ${file} failed"; return; }
  echo "${report}" | grep -E '^(image|received|closed|sha256):'
  grep -qx "sha256: ${staged}" <<<"${report}" || fail "${file}: the board's sha256 is not the staged bytes' ${staged}"
  grep -qx "closed: yes" <<<"${report}" || fail "${file}: the scan did not close properly"
}
upload_check sample.spc "$(head -c 65920 "${samples}/sample.spc" | sha256sum | cut -d' ' -f1)"
upload_check sample.sfc "$(sha256sum < "${samples}/sample.sfc" | cut -d' ' -f1)"

cd "${root_dir}"
if [ "${failures}" -ne 0 ]; then
  echo "package test: ${failures} failure(s)"
  exit 1
fi
echo "package test: ${deb} passed"

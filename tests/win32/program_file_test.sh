#!/usr/bin/env bash
# The Windows program file as Windows reads it: a PE32 program for i686 of the GUI subsystem that
# needs no DLL beside it, only the system's own; with group icon 101 (one 32 x 32 picture in 16
# colours), its version, and its manifest, which declares it aware of the desktop's density.
# Run on the building machine, with MinGW's binutils, not under Wine.
#
#   program_file_test.sh PROGRAM VERSION
set -euo pipefail
program=$1
version=$2
failures=0
fail() {
  echo "$program: $*" >&2
  failures=$((failures + 1))
}

headers=$(i686-w64-mingw32-objdump -p "$program")
grep -qE '^Magic[[:space:]]+010b' <<<"$headers" || fail "is no PE32 program (its optional header's magic is not 010b)"
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "is no program of the GUI subsystem"

# The DLLs that every Windows system has; any other would have to stand beside the program.
system_dlls=" kernel32.dll user32.dll gdi32.dll comctl32.dll uxtheme.dll shell32.dll msvcrt.dll opengl32.dll glu32.dll advapi32.dll "
while read -r dll; do
  [[ $system_dlls == *" ${dll,,} "* ]] || fail "needs $dll, which is no system DLL"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

resources=$(i686-w64-mingw32-windres -i "$program" -O rc)
grep -q '^101 14 /\* RT_GROUP_ICON \*/' <<<"$resources" || fail "has no group icon 101"
grep -q 'Has 1 elements' <<<"$resources" || fail "has not one picture in its icon"
grep -qF '"\040\040\020\000", 1, 4,' <<<"$resources" || fail "has no 32 x 32 icon picture in 16 colours"
grep -qF 'VALUE "ProductName", "Pictrim"' <<<"$resources" || fail "names no product Pictrim in its version"
grep -qF "VALUE \"ProductVersion\", \"$version\"" <<<"$resources" || fail "has not the version $version"
grep -q '/\* Type: 24' <<<"$resources" || fail "has no manifest"
grep -aq '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>' "$program" ||
  fail "has no manifest that declares it aware of the density"

((failures == 0)) || exit 1
echo "$program: PE32, GUI, system DLLs only, icon 101, version $version, manifest aware of the density"

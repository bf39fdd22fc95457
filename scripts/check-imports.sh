#!/usr/bin/env bash
# Fails when a Windows executable imports a DLL outside the allowed list. A setup program may
# be started from a folder holding planted DLLs: only DLLs that Windows always loads from
# System32 may be in its import table; everything else is loaded explicitly from System32.
# Usage: check-imports.sh <objdump> <exe>
set -euo pipefail
objdump=$1
exe=$2
allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll comdlg32.dll shlwapi.dll msvcrt.dll"
imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || { echo "$exe: no import table found" >&2; exit 1; }
bad=0
for dll in $imports; do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "$exe imports $dll, which is not on the allowed list" >&2; bad=1 ;;
  esac
done
echo "$exe imports: $(echo $imports)"
exit $bad

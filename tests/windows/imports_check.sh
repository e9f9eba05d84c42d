#!/usr/bin/env bash
# Every program built for Windows runs on a bare Windows: the DLLs it imports are all ones Windows
# itself has. A mingw run-time DLL (libstdc++, libgcc, winpthread) or a library's DLL (zlib1.dll)
# among them would be found under wine, which brings its own, and missing on a real machine.
# Usage: imports_check.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
[ $# -gt 0 ] || { echo "FAIL: no programs to check" >&2; exit 1; }

# The DLLs of Windows (7 and later) that a program of this kind may import, lowercase.
system_dll='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|comctl32|comdlg32|advapi32|shlwapi|uxtheme|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|ws2_32|bcrypt|crypt32|secur32|userenv|version|winmm|imm32|dwmapi|shcore|rpcrt4|ntdll|powrprof|wtsapi32)\.dll$'

failed=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr 'A-Z' 'a-z' | tr -d '\r')
  if [ -z "$imports" ]; then
    echo "FAIL: $(basename "$program"): no DLL imports found (not a Windows program?)" >&2
    failed=1
    continue
  fi
  while read -r dll; do
    if ! [[ $dll =~ $system_dll ]]; then
      echo "FAIL: $(basename "$program") imports $dll, which Windows does not have" >&2
      failed=1
    fi
  done <<<"$imports"
done
[ "$failed" -eq 0 ] && echo "$# programs import only Windows's own DLLs"
exit "$failed"

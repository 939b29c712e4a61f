#!/usr/bin/env bash
# scripts/check-dlls on two small programs of its own: one that links zlib in
# passes, one that imports zlib1.dll is refused by name.
#
#   tests/check_dlls_test.sh PATH/TO/check-dlls
set -euo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

printf '#include <zlib.h>\nint main(void) { return zlibVersion()[0] == 0; }\n' > "$work/z.c"
# The import library libz.dll.a is found before libz.a unless -static says otherwise.
x86_64-w64-mingw32-gcc-posix -static "$work/z.c" -o "$work/static.exe" -lz
x86_64-w64-mingw32-gcc-posix "$work/z.c" -o "$work/shared.exe" -lz

"$check" "$work/static.exe" > "$work/out" 2>&1 || fail "a program with zlib linked in was refused: $(cat "$work/out")"
if "$check" "$work/static.exe" "$work/shared.exe" > "$work/out" 2>&1; then
  fail "a program that imports zlib1.dll passed: $(cat "$work/out")"
fi
grep -qF "$work/shared.exe imports zlib1.dll" "$work/out" || fail "zlib1.dll was not named: $(cat "$work/out")"
! grep -qF "$work/static.exe imports" "$work/out" || fail "the static program was refused too: $(cat "$work/out")"
echo "check-dlls passes the system's DLLs and names any other"

#!/usr/bin/env bash
# One Windows release package: BOINC's libraries and pugixml cross-built
# with mingw-w64 from their sources into a prefix under build-release/,
# the task linked statically against them, stripped and packaged.
#   scripts/release/windows.sh windows_x86_64     (from scripts/release.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/release/common.sh

platform=${1:?usage: scripts/release/windows.sh PLATFORM}
[ "$platform" = windows_x86_64 ] || die "no Windows build for '$platform' (only windows_x86_64)"
require_sources
install_packages cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64

root=$PWD
work=$(release_build_dir "$platform")
prefix=$work/prefix
toolchain=$root/cmake/mingw-w64.cmake
jobs=${RELEASE_JOBS:-2}

nice -n 10 cmake -S cmake/third_party -B "$work/third_party" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DBOINC_SRC="$BOINC_SRC" -DPUGIXML_SRC="$PUGIXML_SRC" -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
nice -n 10 cmake --build "$work/third_party" -j"$jobs"
cmake --install "$work/third_party" >/dev/null

nice -n 10 cmake -S . -B "$work/task" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
nice -n 10 cmake --build "$work/task" --target taskscope -j"$jobs"

program=$work/taskscope.exe
x86_64-w64-mingw32-strip -o "$program" "$work/task/taskscope.exe"

# Linked statically: the program may import nothing but Windows' own DLLs.
system_dlls='^(kernel32|user32|advapi32|ws2_32|msvcrt|shell32|ole32|oleaut32|psapi|userenv|iphlpapi|secur32|wtsapi32|dbghelp|version|winmm|gdi32|shlwapi|crypt32|bcrypt|ntdll)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
foreign=$(grep -Ev "$system_dlls" <<<"$imports" || true)
[ -z "$foreign" ] || die "taskscope.exe imports DLLs that are not Windows': $foreign"

write_package "$platform" "$program"
echo "release: $platform program $(stat -c %s "$program") bytes, imports: $(tr '\n' ' ' <<<"$imports")"

#!/usr/bin/env bash
# Cross-builds the Windows test program (tests/windows) with mingw-w64 and
# runs it under wine in a fresh, headless wine prefix, installing what is
# missing first. Usage: scripts/windows-tests.sh [GoogleTest arguments]
# BUILD_DIR chooses the build directory (default build-windows-cross).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${BUILD_DIR:-build-windows-cross}

# 64-bit wine alone runs 64-bit programs: no i386 architecture needed.
packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix googletest
  libboinc-app-dev libpugixml-dev
  wine wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S tests/windows -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
cmake --build "$build_dir"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
scratch=$(mktemp -d)
log=$scratch/tests.log
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all
# Console programs need no display; wine's own OpenCL must not stand in
# for the substitute beside the program; no Mono or Gecko prompts.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="opencl=n;mscoree=;mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# wine's background processes outlive the programs that start them: none
# may keep this script's output open, so everything goes through files.
"$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }
status=0
(cd "$build_dir/program" && timeout 480 "$wine" ./taskscope_windows_tests.exe "$@") >"$log" 2>&1 || status=$?
"$wineserver" -w || true
cat "$log"

passed=$(grep -c '^\[       OK \]' "$log" || true)
failed=$(grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' "$log" || true)
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  echo "the Windows test program ended with status $status"
  failed=1
fi
echo "windows: $passed passed, $failed failed"
[ "$status" -eq 0 ]

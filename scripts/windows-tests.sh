#!/usr/bin/env bash
# The Windows side under wine: builds the Windows release package
# (scripts/release.sh windows_x86_64), cross-builds the Windows test program
# (tests/windows) against the same BOINC and pugixml builds, runs it in a
# fresh, headless wine prefix with the packaged program as the task under
# test, then runs the packaged program in test mode beside Debian's real
# BOINC client (tests/e2e/run_e2e.py --wine; needs root, skipped otherwise),
# and as a task of BOINC's own Windows client under wine
# (run_e2e.py --windows-client; root too).
# Installs what is missing first.
#   scripts/windows-tests.sh [GoogleTest arguments]
# BUILD_DIR chooses the test build directory (default build-windows-cross),
# NATIVE_BUILD the native build that supplies the end-to-end worker and the
# record checker (default build); WINDOWS_E2E=0 leaves the end-to-end runs out.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/release/common.sh
root=$PWD
build_dir=${BUILD_DIR:-build-windows-cross}
native_build=${NATIVE_BUILD:-build}
platform=windows_x86_64

# 64-bit wine alone runs 64-bit programs: no i386 architecture needed.
install_packages cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine wine64

# BOINC's Windows client for the last runs, built meanwhile (in the
# background, niced): most of what comes before waits on wine more than it
# computes.
client_dir=$native_build/boinc-windows-client-8.2.15
client_build_log=$native_build/boinc-windows-client-8.2.15.log
client_build=""
if [ "${WINDOWS_E2E:-1}" != 0 ] && [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$native_build"
  # A session of its own, so that an early exit ends the whole build.
  setsid nice -n 10 scripts/build-boinc-windows-client.sh "$client_dir" >"$client_build_log" 2>&1 &
  client_build=$!
fi
end_client_build() { [ -z "$client_build" ] || kill -- -"$client_build" 2>/dev/null || true; }
trap end_client_build EXIT

scripts/release.sh "$platform"
package=$(package_dir "$platform")
program=$package/$(package_name "$platform").exe

nice -n 10 cmake -S tests/windows -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_PREFIX_PATH="$(release_build_dir "$platform")/prefix" >/dev/null
nice -n 10 cmake --build "$build_dir" -j"${RELEASE_JOBS:-2}"
# The task under test sits beside the substitute vendor DLLs.
cp "$program" "$build_dir/program/taskscope.exe"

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
  end_client_build
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# wine's background processes outlive the programs that start them: none
# may keep this script's output open, so everything goes through files.
"$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }
status=0
(cd "$build_dir/program" &&
  TASKSCOPE_BINARY="Z:$(pwd | tr / '\\')\\taskscope.exe" timeout 900 "$wine" ./taskscope_windows_tests.exe "$@") \
  >"$log" 2>&1 || status=$?
"$wineserver" -w || true
# The console under wine ends lines with CRLF.
tr -d '\r' <"$log" >"$log.txt" && mv "$log.txt" "$log"
cat "$log"

passed=$(grep -c '^\[       OK \]' "$log" || true)
failed=$(grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' "$log" || true)
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  echo "the Windows test program ended with status $status"
  failed=1
fi
echo "windows: $passed passed, $failed failed"

# The packaged program under wine, observing the real client.
e2e_status=0
if [ "${WINDOWS_E2E:-1}" != 0 ]; then
  [ -f "$native_build/build.ninja" ] || cmake -S . -B "$native_build" -G Ninja >/dev/null
  nice -n 10 cmake --build "$native_build" --target e2e_worker record_check
  for scenario in basic restart network; do
    scenario_status=0
    timeout 300 python3 tests/e2e/run_e2e.py "$scenario" --wine "$program" \
      --worker "$native_build/tests/e2e/e2e_worker" --record-check "$native_build/tools/record_check/record_check" \
      --work-dir "$scratch/e2e_$scenario" || scenario_status=$?
    case $scenario_status in
      0) echo "windows e2e $scenario: passed" ;;
      77) echo "windows e2e $scenario: skipped" ;;
      *) echo "windows e2e $scenario: FAILED"; e2e_status=1 ;;
    esac
  done
fi
# The packaged program as a task of BOINC's own Windows client, under wine:
# the client cross-built once per source (scripts/build-boinc-windows-client.sh,
# kept in the native build tree), the observed projects' worker cross-built
# against the package's BOINC build, the scenarios side by side
# (WINDOWS_CLIENT_JOBS at a time, default 2), each in a wine prefix and a
# network namespace of its own, with the Linux clients' checks.
client_e2e_status=0
if [ "${WINDOWS_E2E:-1}" != 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows client e2e: skipped (the runs need root)"
  else
    build_status=0 waited=$SECONDS
    wait "$client_build" || build_status=$?
    client_build=""
    echo "windows client e2e: waited $((SECONDS - waited)) s for the client's build"
    grep -v "^$client_dir\$" "$client_build_log" || true
    if [ "$build_status" -eq 77 ]; then
      echo "windows client e2e: skipped (a source of the client cannot be had; see above)"
    elif [ "$build_status" -ne 0 ]; then
      echo "windows client e2e: FAILED (the client's build)"; client_e2e_status=1
    else
      prefix=$(release_build_dir "$platform")/prefix
      worker=$scratch/e2e_worker.exe
      x86_64-w64-mingw32-g++ -O2 -static -I"$prefix/include/boinc" tests/e2e/worker/e2e_worker.cpp \
        -L"$prefix/lib" -lboinc_api -lboinc -lpsapi -o "$worker"
      run_client_scenario() {
        timeout 400 python3 tests/e2e/run_e2e.py "$1" --package "$package" --windows-client "$client_dir" \
          --client-version 8.2.15 --worker "$worker" --record-check "$native_build/tools/record_check/record_check" \
          --work-dir "$scratch/client_$1" >"$scratch/client_$1.log" 2>&1
      }
      scenarios=(basic restart two_clients other_client)
      started=$SECONDS
      for scenario in "${scenarios[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "${WINDOWS_CLIENT_JOBS:-2}" ]; do wait -n || true; done
        { s=0; run_client_scenario "$scenario" || s=$?; echo "$s" >"$scratch/client_$scenario.status"; } &
      done
      wait
      for scenario in "${scenarios[@]}"; do
        scenario_status=$(cat "$scratch/client_$scenario.status")
        cat "$scratch/client_$scenario.log"
        case $scenario_status in
          0) echo "windows client e2e $scenario: passed" ;;
          77) echo "windows client e2e $scenario: skipped" ;;
          *) echo "windows client e2e $scenario: FAILED"; client_e2e_status=1 ;;
        esac
      done
      echo "windows client e2e: ${#scenarios[@]} scenarios in $((SECONDS - started)) s"
    fi
  fi
fi
[ "$status" -eq 0 ] && [ "$e2e_status" -eq 0 ] && [ "$client_e2e_status" -eq 0 ]

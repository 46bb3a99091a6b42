#!/usr/bin/env bash
# Builds the Linux release packages (as scripts/release.sh does) and tests
# them where they are meant to run, inside the Debian 11 build root (glibc
# 2.31):
#  - x86_64-pc-linux-gnu under Debian 11's own BOINC client (7.16): the
#    end-to-end scenarios basic, restart and network;
#  - the ARM packages under qemu user emulation with the target's C library:
#    the task in test mode observing the x86_64 client over 127.0.0.1
#    (end-to-end scenario observer), and for the 32-bit one, the least like
#    the development build (32-bit long, time_t and off_t), the unit tests
#    that run there;
#  - the server package: its programs on a real output file, and
#    taskscope-admin under Debian 11's python3.
# Needs root (chroot, network namespaces).
#   scripts/release-tests.sh [PLATFORM...]   (default: the three Linux ones)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/release/common.sh
. scripts/release/build_root.sh
. scripts/release/linux_targets.sh

platforms=("$@")
[ ${#platforms[@]} -gt 0 ] ||
  platforms=(x86_64-pc-linux-gnu aarch64-unknown-linux-gnu arm-unknown-linux-gnueabihf)

# The unit test programs run under emulation: all but those that start a
# program again (the guarded probes of the GPU detection, the task itself:
# qemu-user does not follow an exec into a foreign program), that need the
# real client, or that stress the host (reliability).
emulated_tests=(
  number_text_test cache_file_test checkpoint_test output_file_test
  fake_client_test state_index_test client_state_test rpc_requests_test state_file_reader_test
  slot_dir_test file_table_test data_dir_test
  options_test sampling_loop_test header_records_test
  walk_test active_project_test new_wu_test usage_sampling_test finish_records_test
  wu_terminee_test finish_sweep_test output_watch_test close_observation_test
  host_description_test correction_factor_test display_adapters_test
  record_grammar_test
)

x86=$(release_build_dir x86_64-pc-linux-gnu)
passed=0 failed=0
count() { if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }

# e2e SCENARIO PLATFORM [EMULATOR]: one end-to-end run in the build root,
# with the x86_64 build's worker and record checker.
e2e() {
  local scenario=$1 platform=$2 emulator=${3:-}
  echo "== $platform: e2e $scenario"
  in_root timeout --kill-after=20 420 python3 "$PWD/tests/e2e/run_e2e.py" "$scenario" \
    --package "$(package_dir "$platform")" --worker "$x86/tests/e2e/e2e_worker" \
    --record-check "$x86/tools/record_check/record_check" \
    --work-dir "$(release_build_dir "$platform")/e2e/$scenario" --emulator "$emulator"
}

# unit_tests PLATFORM: the emulated_tests programs built for PLATFORM, run
# through its emulator (CMake's CROSSCOMPILING_EMULATOR); counted one by one.
# The programs not built have a placeholder test each, left out here.
unit_tests() {
  local dir log status=0
  dir=$(release_build_dir "$1")
  log=$dir/unit_tests.log
  echo "== $1: unit tests under $target_qemu"
  in_root /bin/sh -c "cd '$dir' && ctest -j2 --timeout 300 --output-on-failure -LE e2e -E '_NOT_BUILT\$'" \
    >"$log" 2>&1 || status=$?
  grep -E '^[0-9]+% tests passed|Failed|\*\*\*' "$log" || true
  local total bad
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log")
  bad=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log")
  [ -n "$total" ] || { tail -n 40 "$log"; failed=$((failed + 1)); return; }
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || failed=$((failed + 1))
}

# server_package: the server package's programs in the build root: an
# output file checked, ingested into SQLite and reported on.
server_package() {
  local work
  work=$(release_build_dir server)/check
  echo "== server package"
  rm -rf "$work"
  mkdir -p "$work"
  in_root /bin/sh -euc '
    dir=$1 work=$2 output=$3
    "$dir/record_check" "$output"
    "$dir/taskscope-report" ingest --db "$work/report.sqlite" "$output"
    "$dir/taskscope-report" html --db "$work/report.sqlite" -o "$work/report.html"
    grep -q "<html" "$work/report.html"
    "$dir/taskscope-admin" --help
  ' server_package "$(server_package_dir)" "$work" "$PWD/tests/tools/report/html/fixtures/demo_output"
}

# The x86_64 build also gives the end-to-end runs of every platform their
# observed application and record checker.
require_sources
scripts/release/linux.sh x86_64-pc-linux-gnu e2e_worker record_check
scripts/release/server.sh
count server_package
for platform in "${platforms[@]}"; do
  linux_target "$platform" || die "not a Linux platform: $platform"
  if [ -z "$target_qemu" ]; then
    for scenario in basic restart network; do count e2e "$scenario" "$platform"; done
  else
    if [ "$platform" = arm-unknown-linux-gnueabihf ]; then
      # The package, and the test programs in the same build directory.
      scripts/release/linux.sh "$platform" "${emulated_tests[@]}"
      unit_tests "$platform"
    else
      scripts/release/linux.sh "$platform"
    fi
    count e2e observer "$platform" "$target_qemu -L /usr/$target_triplet"
  fi
done
echo "release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# The main job, shown: on a fresh Debian 12 machine, installs what is
# missing, builds the task and its release package, starts a real BOINC
# client in a throw-away folder with sample projects (offline, in a private
# network namespace), runs the task for a short run, prints its records
# with a summary per project, says where the files are, stops the client,
# and ends with the HTML report of the run and where it is. Bounded in
# time. Usage: scripts/demo.sh [SECONDS_PER_CYCLE [CYCLES]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
cycles="${2:-6}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target taskscope release_package e2e_worker record_check taskscope-report

package=$(ls -d build/package/taskscope_*_* | head -n1)
work_dir="${DEMO_DIR:-$PWD/build/demo}"
echo "Release package: $package"
# The whole run is bounded; the runner stops the client it started.
$sudo timeout --kill-after=20 $((seconds * cycles + 240)) \
  /usr/bin/python3 tests/e2e/demo.py --package "$package" --worker build/tests/e2e/e2e_worker \
  --record-check build/tools/record_check/record_check --work-dir "$work_dir" \
  --seconds "$seconds" --cycles "$cycles" --report-tool build/tools/report/taskscope-report

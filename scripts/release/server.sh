#!/usr/bin/env bash
# Builds the server package, the project administrator's programs for the
# project's server, in dist/taskscope-server_<version>_x86_64-pc-linux-gnu/:
# record_check and taskscope-report built in the Debian 11 build root
# (scripts/release/build_root.sh) as the task is, the assimilator's hook,
# and taskscope-admin with its Python package. Called by scripts/release.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/release/common.sh
. scripts/release/build_root.sh
. scripts/release/linux_targets.sh

server_target
build_dir=$(release_build_dir server)
web_dir=$(release_build_dir server-web)
admin=tools/admin/taskscope-admin
[ -f "$admin" ] || die "$admin not found: the server package ships the administrator's program"

# The report page's assets, made with the machine's node and npm: the build
# root's Debian 11 has node 12, older than some chart libraries allow (20).
mkdir -p "$web_dir"
{ cmake -S tools/report/html/web -B "$web_dir" -G Ninja && cmake --build "$web_dir"; } >"$web_dir.log" 2>&1 ||
  { tail -n 30 "$web_dir.log" >&2; die "making the report page's assets failed (log: $web_dir.log)"; }

make_root
mkdir -p "$build_dir"
in_root cmake -S "$PWD" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DTASKSCOPE_BOINC_SOURCE="$BOINC_SRC" -DTASKSCOPE_PUGIXML_SOURCE="$PUGIXML_SRC" \
  -DTASKSCOPE_REPORT_WEB_ASSETS="$web_dir/web_assets.cpp" -DBUILD_TESTING=OFF -DTASKSCOPE_BENCH=OFF \
  >"$build_dir.configure.log" 2>&1 ||
  { tail -n 30 "$build_dir.configure.log" >&2; die "configuring the server programs failed (log: $build_dir.configure.log)"; }
in_root cmake --build "$build_dir" -j2 --target record_check taskscope-report

dir=$(server_package_dir)
rm -rf "$dir"
mkdir -p "$dir"
for program in tools/record_check/record_check tools/report/taskscope-report; do
  in_root "$target_triplet-strip" --strip-debug -o "$dir/$(basename "$program")" "$build_dir/$program"
done
cp tools/deploy/taskscope_assimilate "$admin" "$dir/"
if [ -d tools/admin/taskscope_admin ]; then
  cp -r tools/admin/taskscope_admin "$dir/"
  find "$dir/taskscope_admin" \( -name __pycache__ -o -name '*.pyc' \) -prune -exec rm -rf {} +
fi
chmod 755 "$dir/taskscope-admin" "$dir/taskscope_assimilate"
cat >"$dir/README" <<TEXT
taskscope $(release_version): the project server's side

For a BOINC project server (Debian 11 / Ubuntu 20.04 or newer, x86_64);
needs python3 and the PostgreSQL client library libpq5 (apt install libpq5),
which taskscope-report loads whichever database it writes to.

  taskscope-admin       sets the task up on a project and runs it
  taskscope_admin/      its Python package, kept beside it
  record_check          the validator's check of an output file
  taskscope-report      ingests the outputs into the report database and
                        writes the report page
  taskscope_assimilate  the assimilator's hook (calls taskscope-report ingest and own-result)

First command, with the task's release packages (taskscope_$(release_version)_PLATFORM/)
in DIR:

  ./taskscope-admin install PROJECT_DIR --packages DIR

./taskscope-admin --help lists the other commands; the whole set-up, step by
step, is docs/admin.md in taskscope's sources.
TEXT
check_symbol_floor server "$dir/record_check" "$dir/taskscope-report"
echo "release: $dir"

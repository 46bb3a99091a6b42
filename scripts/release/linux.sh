#!/usr/bin/env bash
# Builds one Linux release package in the Debian 11 build root
# (scripts/release/build_root.sh): BOINC and pugixml compiled in from their
# sources, the C++ runtime linked statically, nothing shipped beside the
# program. Called by scripts/release.sh:
#   scripts/release/linux.sh PLATFORM [TARGET...]
# TARGETs are built too, in the same build directory (the release tests'
# programs); the package then holds the program alone all the same.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/release/common.sh
. scripts/release/build_root.sh
. scripts/release/boinc_config.sh
. scripts/release/linux_targets.sh

platform=$1; shift
linux_target "$platform" || die "not a Linux platform: $platform"
build_dir=$(release_build_dir "$platform")

make_root
require_boinc_config
toolchain=()
[ -z "$target_toolchain" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$target_toolchain")
# Optimised as the development build, without debugging information: the
# package strips it anyway, and it doubles what the slower targets compile.
in_root cmake -S "$PWD" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${toolchain[@]}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DTASKSCOPE_BOINC_SOURCE="$BOINC_SRC" -DTASKSCOPE_PUGIXML_SOURCE="$PUGIXML_SRC" \
  -DTASKSCOPE_BOINC_CONFIG="$BOINC_CONFIG_DIR" >"$build_dir.configure.log" 2>&1 ||
  { tail -n 30 "$build_dir.configure.log" >&2; die "configuring $platform failed (log: $build_dir.configure.log)"; }
in_root cmake --build "$build_dir" -j2 --target taskscope "$@"

# The package's program, without its debugging sections.
program=$build_dir/package/taskscope
mkdir -p "$build_dir/package"
in_root "$target_triplet-strip" --strip-debug -o "$program" "$build_dir/taskscope"
check_symbol_floor "$platform" "$program"
write_package "$platform" "$program"
check_symbol_floor "$platform" "$(package_dir "$platform")"/*

#!/usr/bin/env bash
# Builds release packages from source for the hosts volunteers run, one
# BOINC application version each:
#   scripts/release.sh [PLATFORM...|server]  (no argument: every known platform
#                                            and the server package)
# Each lands in dist/taskscope_<version>_<platform>/ with the program
# taskscope_<version>_<platform> (.exe on Windows), version.xml for the
# project's update_versions and app_info.xml for anonymous-platform hosts.
# `server` makes the project server's package (scripts/release/server.sh).
# BOINC's and pugixml's sources come from BOINC_SRC and PUGIXML_SRC, by
# default from scripts/third_party.py (a local folder, its cache, or fetched;
# docs/building.md); exit status 77 when one cannot be had. Intermediate
# builds and build roots are kept under build-release/, so a second run is
# quick. DIST_DIR chooses where the packages land (default dist/).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/release/common.sh

known_platforms=(windows_x86_64 x86_64-pc-linux-gnu aarch64-unknown-linux-gnu arm-unknown-linux-gnueabihf)

platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=("${known_platforms[@]}" server)
for platform in "${platforms[@]}"; do
  case " ${known_platforms[*]} server " in
    *" $platform "*) ;;
    *) die "unknown platform '$platform' (known: ${known_platforms[*]} server)" ;;
  esac
done

require_sources
for platform in "${platforms[@]}"; do
  case $platform in
    windows_*) scripts/release/windows.sh "$platform" ;;
    *-linux-gnu*) scripts/release/linux.sh "$platform" ;;
    server) scripts/release/server.sh; continue ;;
  esac
  echo "release: $(package_dir "$platform")"
done

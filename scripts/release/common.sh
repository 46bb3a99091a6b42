# Shared by scripts/release.sh and the per-platform scripts beside this file
# (sourced, from the project root).

die() { echo "release: $*" >&2; exit 1; }

# The application version, as the development build's package has it.
release_version() {
  sed -n 's/^set(TASKSCOPE_APP_VERSION \([0-9.]*\) .*/\1/p' tools/package/CMakeLists.txt
}

# third_party_source NAME [ARG...]: the checked third-party source's path
# (scripts/third_party.py get; exits with its status: 77 when it cannot be had).
third_party_source() {
  local path status=0
  path=$(python3 scripts/third_party.py get "$@") || status=$?
  [ "$status" -eq 0 ] || exit "$status"
  echo "$path"
}

# BOINC's and pugixml's sources, unless BOINC_SRC and PUGIXML_SRC name
# them: staged under build-release/sources/ (files rewritten only where they
# differ), so that the builds from them are kept whichever route they came by.
require_sources() {
  if [ -z "${BOINC_SRC:-}" ]; then
    BOINC_SRC=$(third_party_source boinc-7.20.5 --stage "$PWD/build-release/sources/boinc-7.20.5") || exit $?
  fi
  if [ -z "${PUGIXML_SRC:-}" ]; then
    PUGIXML_SRC=$(third_party_source pugixml-1.13 --stage "$PWD/build-release/sources/pugixml-1.13") || exit $?
  fi
  export BOINC_SRC PUGIXML_SRC
  [ -f "$BOINC_SRC/api/boinc_api.cpp" ] && [ -f "$BOINC_SRC/lib/gui_rpc_client.cpp" ] ||
    die "BOINC 7.20.5 sources not found at '$BOINC_SRC': set BOINC_SRC to a checkout of tag client_release/7.20/7.20.5"
  [ -f "$PUGIXML_SRC/src/pugixml.cpp" ] ||
    die "pugixml sources not found at '$PUGIXML_SRC': set PUGIXML_SRC to pugixml 1.13's source release"
}

release_build_dir() { echo "$PWD/build-release/$1"; }

package_name() { echo "taskscope_$(release_version)_$1"; }
package_dir() { echo "${DIST_DIR:-$PWD/dist}/$(package_name "$1")"; }
# The project administrator's programs, for the project's server.
server_package_dir() { echo "${DIST_DIR:-$PWD/dist}/taskscope-server_$(release_version)_x86_64-pc-linux-gnu"; }

# install_packages PACKAGE...: the Debian packages missing from the machine.
# Other installs may run at the same time: wait for dpkg's lock.
install_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
}

# write_package PLATFORM PROGRAM [FILE...]: a fresh package directory with
# PROGRAM as its main program (named after the package, keeping PROGRAM's
# extension) and FILES beside it under their own names, listed in both
# manifests.
write_package() {
  local platform=$1 program=$2; shift 2
  local dir name ext="" files=() f
  dir=$(package_dir "$platform")
  name=$(package_name "$platform")
  case $program in *.exe) ext=.exe ;; esac
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$program" "$dir/$name$ext"
  for f in "$@"; do
    cp "$f" "$dir/"
    files+=("$(basename "$f")")
  done
  local IFS=';'
  cmake -DPACKAGE_DIR="$dir" -DPACKAGE_NAME="$name$ext" -DAPP_NAME=taskscope \
    -DAPP_VERSION="$(release_version)" -DPLATFORM="$platform" -DFILES="${files[*]}" \
    -P tools/package/write_manifests.cmake
}

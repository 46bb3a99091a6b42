#!/usr/bin/env bash
# Builds a BOINC client (boinc and boinccmd alone) from BOINC's sources, for
# the end-to-end tests under a client newer than Debian's.
#
#   scripts/build-boinc-client.sh [SOURCE [OUTPUT_DIR]]
#
# SOURCE is a third-party source's name (scripts/third_party.py; default
# boinc-8.2.15-source), a source tarball boinc-VERSION-source.tar.xz, or a
# source tree; OUTPUT_DIR defaults to build/boinc-client-<version> (where the
# tests look for it in the default build tree; outside the tracked tree).
# The tree is unpacked or copied and built under OUTPUT_DIR/src;
# OUTPUT_DIR/boinc and OUTPUT_DIR/boinccmd are the programs. A later run
# with the same sources (and the same build steps) finds OUTPUT_DIR/built-from
# and does nothing. Concurrent runs wait for each other. Prints OUTPUT_DIR.
# Exit status 77 when the named source cannot be had (1 where
# TASKSCOPE_E2E_REQUIRE_CLIENTS=1).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
. "$repo/scripts/boinc-source.sh"
resolve_boinc_source "${1:-boinc-8.2.15-source}" build-boinc-client
out="${2:-$repo/build/boinc-client-$version}"
jobs="$(nproc)"

# Only the client and the library it links: no debug information (half the
# compile time, and nobody debugs these clients).
configure_args=(--disable-server --disable-manager --enable-client --disable-apps --disable-shared
                "CFLAGS=-O2" "CXXFLAGS=-O2")
key="$(cut -c1-16 <<<"$source_id") ${configure_args[*]}"

mkdir -p "$out"
exec 9>"$out/build.lock"
flock 9
if [ -x "$out/boinc" ] && [ -x "$out/boinccmd" ] && [ "$(cat "$out/built-from" 2>/dev/null)" = "$key" ]; then
  echo "$out"
  exit 0
fi
rm -rf "$out/src" "$out/boinc" "$out/boinccmd" "$out/built-from"
mkdir -p "$out/src"
log="$out/build.log"
started=$SECONDS
{
  unpack_boinc_source "$out/src"
  cd "$out/src"
  ./_autosetup
  ./configure "${configure_args[@]}"
  # lib/ first: the client's makefile does not know how to make it.
  make -C lib -j"$jobs" libboinc.la libboinc_crypt.la
  make -C client -j"$jobs" boinc boinccmd
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "build-boinc-client: failed; see $log" >&2; exit 1; }
cp "$out/src/client/boinc" "$out/src/client/boinccmd" "$out/"
"$out/boinc" --version >/dev/null
echo "$key" >"$out/built-from"
echo "build-boinc-client: BOINC $version client built in $((SECONDS - started)) s ($jobs jobs)" >&2
echo "$out"

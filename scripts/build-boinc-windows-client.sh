#!/usr/bin/env bash
# Cross-builds BOINC's Windows client (boinc.exe alone) with Debian's
# mingw-w64, for the end-to-end runs of the Windows task under it in wine.
#
#   scripts/build-boinc-windows-client.sh [OUTPUT_DIR]
#
# Sources through scripts/third_party.py: BOINC 8.2.15, and the two libraries
# Debian has no mingw build of, OpenSSL and curl, from Debian's source
# packages, each built static and only as far as the client needs (curl
# speaks http and https alone); zlib is Debian's libz-mingw-w64-dev.
# OUTPUT_DIR defaults to build/boinc-windows-client-8.2.15; OUTPUT_DIR/boinc.exe
# is the client, linked statically (it imports Windows' own DLLs alone). A
# later run with the same sources and build steps finds OUTPUT_DIR/built-from
# and does nothing; concurrent runs wait for each other. Prints OUTPUT_DIR.
# Exit status 77 when a source cannot be had (1 where
# TASKSCOPE_E2E_REQUIRE_CLIENTS=1).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
. scripts/release/common.sh
. scripts/boinc-source.sh
version=8.2.15
out="$(realpath -m "${1:-$repo/build/boinc-windows-client-$version}")"
jobs="${RELEASE_JOBS:-$(nproc)}"
host=x86_64-w64-mingw32

install_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
  autoconf automake libtool m4 make pkg-config perl

resolve_boinc_source "boinc-$version-source" build-boinc-windows-client
got=$(test_source openssl-3.0.20) || exit $?
read -r openssl_id openssl_tarball <<<"$got"
got=$(test_source curl-7.88.1) || exit $?
read -r curl_id curl_tarball <<<"$got"
deps=$out/deps
log="$out/build.log"
# step NAME FUNCTION: FUNCTION in a subshell of its own, where a failing
# command still ends it (errexit holds in a background job, not under ||).
step() {
  local name=$1 started=$SECONDS status=0; shift
  ( "$@" ) >>"$log" 2>&1 &
  wait $! || status=$?
  [ "$status" -eq 0 ] || { tail -n 40 "$log" >&2; echo "build-boinc-windows-client: $name failed; see $log" >&2; exit 1; }
  echo "build-boinc-windows-client: $name in $((SECONDS - started)) s ($jobs jobs)" >&2
}
windows_libs="-lcrypt32 -lws2_32 -lbcrypt -luser32 -ladvapi32"

# OpenSSL: the library alone, without what neither curl's TLS nor BOINC's
# signatures (RSA, MD5) use.
build_openssl() {
  tar -xzf "$openssl_tarball" -C "$out/src/openssl" --strip-components=1
  cd "$out/src/openssl"
  ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$deps" --libdir=lib \
    no-shared no-tests no-module no-legacy no-engine no-dso no-comp no-ssl3 no-dtls no-srp no-psk \
    no-idea no-mdc2 no-rc5 no-camellia no-seed no-sm2 no-sm3 no-sm4 no-aria no-whirlpool no-ocb \
    no-siphash no-cms no-ts no-ct no-ocsp no-rfc3779 no-gost no-srtp no-ui-console no-async
  nice make -j"$jobs" build_libs
  nice make install_dev
}

# curl: http and https over OpenSSL, nothing else.
build_curl() {
  tar -xzf "$curl_tarball" -C "$out/src/curl" --strip-components=1
  cd "$out/src/curl"
  ./configure --host=$host --prefix="$deps" --disable-shared --enable-static --with-openssl="$deps" \
    --with-zlib --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-proxy \
    --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-manual --disable-ntlm --disable-kerberos-auth --disable-negotiate-auth \
    --disable-aws --disable-doh --without-libpsl --without-brotli --without-zstd --without-libidn2 \
    --without-nghttp2 --without-librtmp --without-libssh2 --without-ngtcp2 --without-nghttp3 \
    CPPFLAGS="-I$deps/include" LDFLAGS="-L$deps/lib" LIBS="$windows_libs"
  nice make -C lib -j"$jobs"
  make -C lib install
  make -C include install
  make install-binSCRIPTS install-pkgconfigDATA
}

# BOINC's client, with what mingw-w64's headers and libraries lack made up
# for (each below) and the MSVC runtimes configure finds taken out.
build_boinc() {
  unpack_boinc_source "$out/src/boinc"
  cd "$out/src/boinc"
  # A jump to the error label crosses an initialised declaration (g++ refuses it).
  sed -i 's/^    DWORD last_error = 0;$/    DWORD last_error;\n    last_error = 0;/' client/app_start.cpp
  # MSVC's precompiled header supplies <string> there.
  sed -i '0,/^#include/s//#include "boinc_win.h"\n#include/' client/app_test.cpp
  # A header included as Iphlpapi.h: mingw-w64's is iphlpapi.h.
  mkdir -p "$deps/compat"
  echo '#include <iphlpapi.h>' >"$deps/compat/Iphlpapi.h"
  # NVIDIA's nvapi64.lib is MSVC's alone: these say no NVIDIA driver.
  # (nvapi.h declares them extern "C"; -2 is NVAPI_LIBRARY_NOT_FOUND.)
  cat >"$deps/nvapi_absent.c" <<'C'
int NvAPI_Initialize(void) { return -2; }
int NvAPI_SYS_GetDriverAndBranchVersion(unsigned *version, char *branch) { (void)version; (void)branch; return -2; }
C
  $host-gcc -c -O2 "$deps/nvapi_absent.c" -o "$deps/nvapi_absent.o"
  $host-ar rcs "$deps/lib/libnvapi.a" "$deps/nvapi_absent.o"
  ./_autosetup
  # mingw-w64 10 lacks these Windows SDK values; client/Makefile.am sets its
  # own CXXFLAGS, so the client's flags go in CPPFLAGS.
  local windows_sdk="-DPRODUCT_PRO_WORKSTATION=0x000000A1 -DPRODUCT_PRO_WORKSTATION_N=0x000000A2
    -DPRODUCT_DATACENTER_A_SERVER_CORE=0x00000091 -DPRODUCT_STANDARD_A_SERVER_CORE=0x00000092"
  ./configure --host=$host --enable-client --disable-server --disable-manager --disable-apps --disable-shared \
    --enable-static --with-winsock --with-libcurl="$deps" --with-ssl="$deps" \
    CPPFLAGS="-I$deps/include -I$deps/compat -DCURL_STATICLIB $(echo $windows_sdk) -mxsave -fpermissive" \
    CFLAGS=-O2 CXXFLAGS=-O2 LDFLAGS="-L$deps/lib -static" LIBS="-lssl -lcrypto -lz $windows_libs"
  # Winsock again after the last -lcrypto, which needs it.
  find . -name Makefile -exec sed -i 's/-lmsvcr110//g; s/-lpthread\.dll//g;
    s/^CLIENTLIBS = \(.*\)$/CLIENTLIBS = \1 -lws2_32 -lcrypt32 -lbcrypt/' {} +
  nice make -C lib -j"$jobs" libboinc.la libboinc_crypt.la
  nice make -C client -j"$jobs" boinc.exe LDFLAGS="-L$deps/lib -all-static"
}

# Keyed by the sources and the steps that build them: OpenSSL and curl are
# kept while only the client's steps change.
short() { cut -c1-16 <<<"$1"; }
deps_key="$(short "$openssl_id") $(short "$curl_id") $(declare -f build_openssl build_curl | sha256sum | cut -c1-16)"
key="$(short "$source_id") $deps_key $(declare -f build_boinc | sha256sum | cut -c1-16)"

mkdir -p "$out"
exec 9>"$out/build.lock"
flock 9
if [ -f "$out/boinc.exe" ] && [ "$(cat "$out/built-from" 2>/dev/null)" = "$key" ]; then
  echo "$out"
  exit 0
fi
rm -f "$out/boinc.exe" "$out/built-from"
: >"$log"
started=$SECONDS
if [ "$(cat "$deps/built-from" 2>/dev/null)" != "$deps_key" ]; then
  rm -rf "$out/src" "$deps"
  mkdir -p "$out/src/openssl" "$out/src/curl" "$deps/lib" "$deps/include"
  step "OpenSSL" build_openssl
  step "curl" build_curl
  echo "$deps_key" >"$deps/built-from"
fi
rm -rf "$out/src/boinc"
mkdir -p "$out/src/boinc"
step "BOINC $version client" build_boinc
$host-strip -o "$out/boinc.exe" "$out/src/boinc/client/boinc.exe"
imports=$($host-objdump -p "$out/boinc.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z\n' 'a-z ')
echo "$key" >"$out/built-from"
echo "build-boinc-windows-client: BOINC $version Windows client in $((SECONDS - started)) s; imports: $imports" >&2
echo "$out"

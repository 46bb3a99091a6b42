# The Linux release targets and the check that their programs start on the
# hosts they are for. Sourced after common.sh.

# linux_target PLATFORM: sets target_triplet (Debian's), target_toolchain
# (the CMake toolchain file under cmake/, empty for the build root's own
# compiler), target_qemu (the user emulator running its programs here) and
# glibc_ceiling, the newest C library symbol version a program may need:
# 2.17 everywhere (RHEL 7's, and the first glibc with 64-bit ARM), so every
# glibc since 2013 runs the package. allowed_libs: the shared objects a
# program may need beyond the C library's own (none for the task).
linux_target() {
  glibc_ceiling=2.17 allowed_libs=""
  case $1 in
    x86_64-pc-linux-gnu) target_triplet=x86_64-linux-gnu target_toolchain="" target_qemu="" ;;
    aarch64-unknown-linux-gnu) target_triplet=aarch64-linux-gnu target_toolchain=linux-aarch64.cmake target_qemu=qemu-aarch64 ;;
    arm-unknown-linux-gnueabihf) target_triplet=arm-linux-gnueabihf target_toolchain=linux-armhf.cmake target_qemu=qemu-arm ;;
    *) return 1 ;;
  esac
}

# server_target: the same for the server package's programs, which run on
# a project's server, Debian 11 / Ubuntu 20.04 (glibc 2.31) or newer: they
# may also need the PostgreSQL client library (libpq5, with its own
# dependencies; SQLite is linked in).
server_target() {
  linux_target x86_64-pc-linux-gnu
  glibc_ceiling=2.31 allowed_libs="libpq.so.5"
}

# check_symbol_floor NAME FILE...: for the target set up last (linux_target
# or server_target), fails unless every ELF file among FILES is linked
# dynamically against the C library's own shared objects and allowed_libs
# alone, needs no C library symbol version newer than glibc_ceiling, and no
# C++ runtime or libgcc version at all. Prints each program's newest version.
check_symbol_floor() {
  local platform=$1 f needed lib versions newest bad=0; shift
  for f in "$@"; do
    [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    if ! grep -qx 'libc.so.6' <<<"$needed"; then
      echo "release: $f is not linked against the C library's shared object" >&2
      bad=1
    fi
    for lib in $needed; do
      case $lib in
        libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2 | ld-linux*.so.*) ;;
        *) [[ " $allowed_libs " == *" $lib "* ]] || { echo "release: $f needs $lib" >&2; bad=1; } ;;
      esac
    done
    versions=$(readelf -V --wide "$f" | sed -n 's/.*Name: \([A-Z_]*[0-9][0-9.]*\|GLIBC_PRIVATE\) *Flags.*/\1/p' | sort -u)
    if grep -v '^GLIBC_[0-9.]*$' <<<"$versions" | grep -q .; then
      echo "release: $f needs $(grep -v '^GLIBC_[0-9.]*$' <<<"$versions" | tr '\n' ' ')" >&2
      bad=1
    fi
    newest=$(grep '^GLIBC_[0-9.]*$' <<<"$versions" | sed 's/^GLIBC_//' | sort -V | tail -n1)
    if [ "$(printf '%s\n%s\n' "$newest" "$glibc_ceiling" | sort -V | tail -n1)" != "$glibc_ceiling" ]; then
      echo "release: $f needs GLIBC_$newest (at most GLIBC_$glibc_ceiling allowed):" >&2
      readelf -V --wide "$f" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 3 >&2
      bad=1
    fi
    echo "release: $(basename "$f"): needs GLIBC_$newest at most; $(tr '\n' ' ' <<<"$needed")"
  done
  [ "$bad" -eq 0 ] || die "$platform: symbol floor check failed"
}

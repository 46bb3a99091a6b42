# The Debian 11 (bullseye) build root the Linux releases are built and tested
# in: glibc 2.31, g++ 10, the cross compilers and C libraries for the ARM
# targets, bullseye's own BOINC client for the tests, and SQLite and the
# PostgreSQL client library for the server package. Sourced after
# common.sh, from the project root.
#
# Made once with debootstrap from the Debian mirror apt uses here and kept
# under build-release/roots/; a later run only installs what the package
# list gained since.

root_suite=bullseye
root_dir() { echo "$PWD/build-release/roots/$root_suite"; }

# The target architectures' development packages come through multiarch.
root_foreign_architectures=(arm64 armhf)
root_packages=(
  g++ cmake ninja-build make libpci-dev
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf libpci-dev:arm64 libpci-dev:armhf
  googletest qemu-user
  boinc-client python3
  pkg-config libsqlite3-dev libpq-dev
  autoconf automake libtool
)

# The mirror of the machine's own Debian sources (deb822 or one-line form).
debian_mirror() {
  local uri
  uri=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
  [ -n "$uri" ] || uri=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\(http[^ ]*\/debian\)\/* .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n1)
  echo "${uri:-http://deb.debian.org/debian}"
}

# in_root COMMAND...: runs COMMAND in the root as root, with /proc, /sys
# (the OpenCL loaders want it), /dev, the project and the third-party
# sources mounted at their own paths. The mounts live in a private mount
# namespace and go with the command.
in_root() {
  local root
  root=$(root_dir)
  unshare --mount --propagation private -- /bin/sh -euc '
    root=$1; shift 1
    # The root a mount point of its own, so that commands inside may
    # unshare their mount namespace too (the end-to-end runs do).
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    for dir in "$PROJECT_DIR" "$BOINC_SRC" "$PUGIXML_SRC"; do
      mkdir -p "$root$dir"
      mount --bind "$dir" "$root$dir"
    done
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin "$@"
  ' in_root "$root" "$@"
}
export PROJECT_DIR=$PWD

root_missing_packages() {
  local installed p pattern missing=()
  installed=$(in_root dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' "${root_packages[@]}" 2>/dev/null |
    sed -n 's/ install ok installed$//p')
  for p in "${root_packages[@]}"; do
    pattern=$p
    [[ $p == *:* ]] || pattern="$p:\(amd64\|all\)"  # the root's own architecture
    grep -qx "$pattern" <<<"$installed" || missing+=("$p")
  done
  echo "${missing[*]}"
}

make_root() {
  local root missing
  root=$(root_dir)
  install_packages debootstrap util-linux
  if [ ! -f "$root/.complete" ]; then
    echo "release: making the $root_suite build root (debootstrap, a few minutes)"
    # An interrupted debootstrap may leave its own mounts inside.
    { grep -o " $root/[^ ]*" /proc/mounts || true; } | sort -r | xargs -r -n1 umount -l
    rm -rf "$root"
    mkdir -p "$root"
    debootstrap --variant=minbase "$root_suite" "$root" "$(debian_mirror)" >"$root.log" 2>&1 ||
      { tail -n 30 "$root.log" >&2; die "debootstrap failed (log: $root.log)"; }
    # Packages installed here must not start their services.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    touch "$root/.complete"
  fi
  # minbase makes none; the end-to-end runs mount their own over it.
  [ -f "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n' >"$root/etc/hosts"
  missing=$(root_missing_packages)
  if [ -n "$missing" ]; then
    echo "release: installing in the build root: $missing"
    # shellcheck disable=SC2086
    in_root /bin/sh -c "export DEBIAN_FRONTEND=noninteractive
      for arch in ${root_foreign_architectures[*]}; do dpkg --add-architecture \$arch; done
      apt-get update && apt-get install -y --no-install-recommends $missing && apt-get clean" >"$root.log" 2>&1 ||
      { tail -n 30 "$root.log" >&2; die "installing in the build root failed (log: $root.log)"; }
  fi
}

# BOINC's configure output for its libraries (config.h, whose HAVE_* checks
# api/ and lib/ read), for the Linux builds in the build root. Sourced after
# common.sh and build_root.sh, from the project root.
#
# The local libraries tree brings the one BOINC's configure made on Debian
# 11. BOINC's git tag has none: it is made from the tag's own tree with
# BOINC's autotools, in the build root, so that the checks see the C library
# the packages are built against. Kept under build-release/boinc-config/,
# keyed by the tree's content id. The builds read it from one path,
# whichever route it came by, rewritten only when it differs, so that they
# are kept.

boinc_configure_options=(--disable-server --disable-client --disable-manager --enable-libraries)

# make_boinc_config SOURCE DIR: DIR/config.h made by BOINC's configure from
# SOURCE (a tree, its .git left out, or a tarball of one).
make_boinc_config() {
  local source=$1 dir=$2 work=$2.work
  echo "release: making BOINC's config.h with its own configure in the build root"
  rm -rf "$work"
  mkdir -p "$work"
  if [ -d "$source" ]; then
    tar -C "$source" --exclude=./.git -c . | tar -x -C "$work"
  else
    tar -xJf "$source" -C "$work" --strip-components=1
  fi
  # shellcheck disable=SC2016  # expanded by the shell in the root
  in_root /bin/sh -euc 'cd "$1"; shift; ./_autosetup; ./configure "$@"' sh "$work" \
    "${boinc_configure_options[@]}" >"$dir.log" 2>&1 ||
    { tail -n 30 "$dir.log" >&2; die "BOINC's configure failed (log: $dir.log)"; }
  mkdir -p "$dir"
  cp "$work/config.h" "$dir/config.h.partial"
  mv "$dir/config.h.partial" "$dir/config.h"
  rm -rf "$work"
}

# require_boinc_config: BOINC_CONFIG_DIR, the folder of the config.h the
# Linux builds read.
require_boinc_config() {
  local made=$BOINC_SRC/generated/linux/config.h found tree source dir
  if [ ! -f "$made" ]; then
    found=$(third_party_source boinc-7.20.5-source --with-id) || exit $?
    tree=${found%% *}
    source=${found#* }
    dir=$PWD/build-release/boinc-config/$tree
    made=$dir/config.h
    mkdir -p "$(dirname "$dir")"
    # One configure per tree, should two builds ask at once.
    [ -f "$made" ] || ( flock 9; [ -f "$made" ] || make_boinc_config "$source" "$dir" ) 9>"$dir.lock"
  fi
  BOINC_CONFIG_DIR=$PWD/build-release/sources/boinc-linux-config
  mkdir -p "$BOINC_CONFIG_DIR"
  cmp -s "$made" "$BOINC_CONFIG_DIR/config.h" || cp "$made" "$BOINC_CONFIG_DIR/config.h"
  export BOINC_CONFIG_DIR
}

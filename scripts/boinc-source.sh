# Shared by the scripts that build BOINC programs from BOINC's whole source
# tree (sourced).

# test_source NAME: "CONTENT_ID PATH" of a third-party source the tests
# build from; exits 77 when it cannot be had (1 where
# TASKSCOPE_E2E_REQUIRE_CLIENTS=1: there every client must be tested).
test_source() {
  local got status=0
  got=$(python3 "$repo/scripts/third_party.py" get --with-id "$1") || status=$?
  if [ "$status" -eq 77 ] && [ "${TASKSCOPE_E2E_REQUIRE_CLIENTS:-}" = 1 ]; then status=1; fi
  [ "$status" -eq 0 ] || exit "$status"
  echo "$got"
}

# resolve_boinc_source SOURCE WHO: sets source (a tarball or a tree),
# source_id (what builds from it are keyed by) and version, from a
# third-party source's name, a boinc-VERSION-source.tar.xz or a tree.
resolve_boinc_source() {
  local given=$1 who=$2 got
  if [ -e "$given" ]; then
    source=$(realpath "$given")
    if [ -d "$source" ]; then
      version=$(sed -n 's/^#define BOINC_VERSION_STRING "\(.*\)"$/\1/p' "$source/version.h" 2>/dev/null || true)
      [ -n "$version" ] || version=$(sed -n 's/^AC_INIT(\[BOINC\], \[\([0-9.]*\)\].*/\1/p' "$source/configure.ac")
      source_id=$(git -C "$source" rev-parse HEAD^{tree} 2>/dev/null || echo "tree:$source")
    else
      version=$(basename "$source" | sed -n 's/^boinc-\(.*\)-source\.tar\.xz$/\1/p')
      source_id=$(sha256sum "$source" | cut -d' ' -f1)
    fi
  else
    got=$(test_source "$given") || exit $?
    read -r source_id source <<<"$got"
    version=$(sed -n 's/^boinc-\(.*\)-source$/\1/p' <<<"$given")
  fi
  [ -n "$version" ] || { echo "$who: no BOINC version in $given" >&2; exit 1; }
}

# unpack_boinc_source DIR: the tree of $source in DIR (made empty first).
unpack_boinc_source() {
  if [ -d "$source" ]; then
    (cd "$source" && tar --exclude=.git -cf - .) | tar -xf - -C "$1"
  else
    tar -xJf "$source" -C "$1" --strip-components=1
  fi
}

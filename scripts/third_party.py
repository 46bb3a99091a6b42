#!/usr/bin/env python3
"""The third-party sources the release builds and the tests compile, pinned.

  third_party.py get NAME [--with-id] [--stage DIR]
      prints where NAME's checked source is (with --with-id: its content id
      first); with --stage, a folder source is copied into DIR first, each
      file rewritten only when its contents differ, so that builds from DIR
      are kept whichever route the source came by
  third_party.py list                   prints the table below

Each source is looked for, in order, in the folder TASKSCOPE_THIRD_PARTY
names (default: ../shared/third_party beside the project, where it exists),
in the download cache (TASKSCOPE_SOURCE_CACHE, default
~/.cache/taskscope/third-party), then fetched: BOINC by a shallow git fetch of
its tag, the others from Debian's source packages (a private sources list;
the system's apt configuration is not touched) or their release tarballs.
Whatever is found is checked against its pin before use.

TASKSCOPE_SOURCE_<KEY>_URL and TASKSCOPE_SOURCE_<KEY>_PIN (KEY: the name in
capitals, '-' and '.' as '_') replace a source's fetch address and pin, for a
mirror; TASKSCOPE_DEBIAN_MIRROR replaces Debian's archive.

Exit status: 0, 1 when a source does not match its pin (one line naming the
source, the expected and the found pin), 77 when it cannot be had (one line
naming it and where to put it).
"""

import argparse
import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNAVAILABLE = 77

BOINC_GIT = "https://github.com/BOINC/boinc.git"
DEBIAN = "http://deb.debian.org/debian"
# What the task's libraries take from BOINC's tree.
BOINC_LIBRARY_PARTS = ["api", "lib", "version.h", "project_specific_defines.h", "win_build/config.h",
                       "COPYING", "COPYING.LESSER", "COPYRIGHT"]

# kind "git": a whole source tree at a tag, pinned by its commit; a local
# tarball of the tree (trimmed of folders the builds do not read) stands in,
# pinned by its SHA-256, and "tree" is the git tree id of its contents (the
# id builds are keyed by, whichever form they came in).
# kind "debian": an upstream tarball, from Debian's source package (bookworm
# main) or the upstream release, pinned by its SHA-256.
# kind "derived": a tree made of another source's files, pinned by the
# digest of its files (tree_digest). A local folder of it may also hold the
# file "config" (BOINC's configure output, which the git tag lacks: the
# Linux release builds make it otherwise), pinned by "config_sha256".
SOURCES = {
    "boinc-7.20.5-source": dict(
        version="7.20.5", kind="git", url=BOINC_GIT, tag="client_release/7.20/7.20.5",
        pin="4774e1cbe0ad13cb9a6f7fffbb626a417316f61d",
        tarball="boinc-7.20.5-source.tar.xz",
        tarball_sha256="34dc5a6ba91fdc60e1d16a64ff0e8eafa41ad3018b364266e47ef313b9819a25",
        tree="2e3fb7a1459aee61f5d7e0bf715023f95a019e9c"),
    "boinc-8.2.15-source": dict(
        version="8.2.15", kind="git", url=BOINC_GIT, tag="client_release/8.2/8.2.15",
        pin="3422898505b74c637a4b530a94b63be90bdf025b",
        tarball="boinc-8.2.15-source.tar.xz",
        tarball_sha256="b1e7644109244f6ecd1109b8724678ca091b05a491ae87a98332484d35d89426",
        tree="148d3500be2a2fd329496cd1459bab6dab107456"),
    "boinc-7.20.5": dict(
        version="7.20.5", kind="derived", source="boinc-7.20.5-source",
        pin="5003df99a9d9336665ec53f2b20903d0b34707e53fc5ec99aede6b866ac67dea",
        config="generated/linux/config.h",
        config_sha256="7aceee019965348b8fe3ea6eedf5b30d239a812cd30fee5d10bab2a50d1583dd"),
    "pugixml-1.13": dict(
        version="1.13", kind="debian", package="pugixml", debian_version="1.13-0.2",
        file="pugixml_1.13.orig.tar.gz",
        url="https://github.com/zeux/pugixml/releases/download/v1.13/pugixml-1.13.tar.gz",
        pin="5c5ad5d7caeb791420408042a7d88c2c6180781bf218feca259fd9d840a888e1",
        parts=["src", "LICENSE.md"], tree_pin="d2ea2afac4cc48dfc4ac1a199e762b4bac24cc93cbd70aed4701dabc995a7516"),
    "openssl-3.0.20": dict(
        version="3.0.20", kind="debian", package="openssl", debian_version="3.0.20-1~deb12u2",
        file="openssl_3.0.20.orig.tar.gz",
        url="https://www.openssl.org/source/openssl-3.0.20.tar.gz",
        pin="c80a01dfc70ece4dc21168932c37739042d404d46ccc81a5986dd75314ecda6f"),
    "curl-7.88.1": dict(
        version="7.88.1", kind="debian", package="curl", debian_version="7.88.1-10+deb12u15",
        file="curl_7.88.1.orig.tar.gz",
        url="https://curl.se/download/curl-7.88.1.tar.gz",
        pin="cdb38b72e36bc5d33d5b8810f8018ece1baa29a8f215b4495e495ded82bbf3c7"),
}


class Mismatch(Exception):
    """A source that is not what its pin says."""


class Unavailable(Exception):
    """A source found nowhere and not fetched."""


def env_key(name: str) -> str:
    return name.upper().replace("-", "_").replace(".", "_")


def setting(name: str, field: str) -> str:
    override = os.environ.get("TASKSCOPE_SOURCE_%s_%s" % (env_key(name), field.upper()))
    return override if override else SOURCES[name][field]


def third_party_dir() -> str:
    named = os.environ.get("TASKSCOPE_THIRD_PARTY")
    if named:
        return os.path.abspath(named)
    return os.path.join(os.path.dirname(ROOT), "shared", "third_party")


def cache_dir() -> str:
    named = os.environ.get("TASKSCOPE_SOURCE_CACHE")
    if named:
        return os.path.abspath(named)
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "taskscope", "third-party")


def file_sha256(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def tree_digest(top: str, leave_out=()) -> str:
    """A digest of every file's path and contents under top (links followed) but those left out."""
    digest = hashlib.sha256()
    for directory, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            if os.path.relpath(path, top) in leave_out:
                continue
            digest.update(os.path.relpath(path, top).encode() + b"\0")
            digest.update(file_sha256(path).encode() + b"\n")
    return digest.hexdigest()


def git(*args, cwd=None) -> str:
    return subprocess.run(["git"] + list(args), cwd=cwd, check=True, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.strip()


def git_tree_id(top: str) -> str:
    """The git tree id of the files under top, as a commit of them would hold."""
    with tempfile.TemporaryDirectory() as index_dir:
        env = dict(os.environ, GIT_DIR=os.path.join(index_dir, "git"), GIT_WORK_TREE=top,
                   GIT_INDEX_FILE=os.path.join(index_dir, "index"))
        subprocess.run(["git", "init", "-q"], env=env, check=True)
        subprocess.run(["git", "add", "-A", "-f", "."], cwd=top, env=env, check=True)
        return subprocess.run(["git", "write-tree"], cwd=top, env=env, check=True, text=True,
                              stdout=subprocess.PIPE).stdout.strip()


def check(name: str, what: str, expected: str, found: str) -> None:
    if expected != found:
        raise Mismatch("third-party: %s: %s expected %s, found %s" % (name, what, expected, found))


def locked(name: str):
    os.makedirs(cache_dir(), exist_ok=True)
    lock = open(os.path.join(cache_dir(), name + ".lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    return lock


def replace_dir(staging: str, final: str) -> None:
    if os.path.exists(final):
        shutil.rmtree(final)
    os.rename(staging, final)


def fetch_git(name: str, target: str) -> None:
    """A shallow fetch of the tag into target, checked against the pinned commit."""
    url, pin, tag = setting(name, "url"), setting(name, "pin"), SOURCES[name]["tag"]
    staging = target + ".partial"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    try:
        git("init", "-q", cwd=staging)
        git("fetch", "-q", "--depth", "1", url, "refs/tags/%s:refs/tags/%s" % (tag, tag), cwd=staging)
    except (subprocess.CalledProcessError, FileNotFoundError) as e:
        shutil.rmtree(staging, ignore_errors=True)
        reason = getattr(e, "stderr", "") or str(e)
        raise Unavailable("third-party: %s not available: put %s in %s (TASKSCOPE_THIRD_PARTY) or let it "
                          "fetch %s tag %s (%s)" % (name, SOURCES[name]["tarball"], third_party_dir(), url, tag,
                                                    reason.strip().splitlines()[-1] if reason.strip() else "failed"))
    found = git("rev-parse", "refs/tags/%s^{commit}" % tag, cwd=staging)
    if found != pin:
        shutil.rmtree(staging, ignore_errors=True)
        check(name, "commit", pin, found)
    git("-c", "advice.detachedHead=false", "checkout", "-q", found, cwd=staging)
    replace_dir(staging, target)


def get_git(name: str):
    """(content id, path): the local tarball, or a git tree in the cache."""
    tarball = os.path.join(third_party_dir(), SOURCES[name]["tarball"])
    if os.path.isfile(tarball):
        check(name, "sha256 of " + tarball, SOURCES[name]["tarball_sha256"], file_sha256(tarball))
        return SOURCES[name]["tree"], tarball
    target = os.path.join(cache_dir(), name)
    with locked(name):
        pin = setting(name, "pin")
        if os.path.isdir(os.path.join(target, ".git")):
            found = git("rev-parse", "HEAD", cwd=target)
            if found != pin:
                # Fetched for another pin: fetched again, and checked again.
                fetch_git(name, target)
        else:
            fetch_git(name, target)
        status = git("status", "--porcelain", "--untracked-files=no", cwd=target)
        if status:
            raise Mismatch("third-party: %s: %s has local changes (%s)" % (name, target, status.splitlines()[0]))
        return git("rev-parse", "HEAD^{tree}", cwd=target), target


def extract(tarball: str, parts, target: str) -> None:
    """parts of the tarball's top folder (every part if None) into target."""
    staging = target + ".partial"
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    with tempfile.TemporaryDirectory(dir=os.path.dirname(target)) as unpacked:
        with tarfile.open(tarball) as tar:
            tar.extractall(unpacked)
        (top,) = os.listdir(unpacked)
        copy_parts(os.path.join(unpacked, top), parts or os.listdir(os.path.join(unpacked, top)), staging)
    replace_dir(staging, target)


def copy_parts(source: str, parts, target: str) -> None:
    for part in parts:
        origin, copy = os.path.join(source, part), os.path.join(target, part)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        if os.path.isdir(origin):
            shutil.copytree(origin, copy, symlinks=True)
        else:
            shutil.copy2(origin, copy)


def get_derived(name: str):
    spec = SOURCES[name]
    local = os.path.join(third_party_dir(), name)
    pin = setting(name, "pin")
    if os.path.isdir(local):
        config = spec.get("config")
        check(name, "digest of " + local, pin, tree_digest(local, leave_out=[config]))
        if config and os.path.isfile(os.path.join(local, config)):
            check(name, "sha256 of " + os.path.join(local, config), spec["config_sha256"],
                  file_sha256(os.path.join(local, config)))
        return pin, local
    target = os.path.join(cache_dir(), name)
    if os.path.isdir(target) and tree_digest(target) == pin:
        return pin, target
    _, source = get(spec["source"])
    with locked(name):
        staging = target + ".staging"
        shutil.rmtree(staging, ignore_errors=True)
        if os.path.isdir(source):
            os.makedirs(staging)
            copy_parts(source, BOINC_LIBRARY_PARTS, staging)
        else:
            extract(source, BOINC_LIBRARY_PARTS, staging)
        check(name, "digest of " + staging, pin, tree_digest(staging))
        replace_dir(staging, target)
    return pin, target


def apt_source(name: str, into: str) -> str:
    """Debian's upstream tarball of the source package, through a sources list of our own."""
    spec = SOURCES[name]
    apt = os.path.join(cache_dir(), "apt")
    for sub in ("lists/partial", "archives/partial"):
        os.makedirs(os.path.join(apt, sub), exist_ok=True)
    sources = os.path.join(apt, "sources.list")
    with open(sources, "w") as f:
        f.write("deb-src %s bookworm main\n" % os.environ.get("TASKSCOPE_DEBIAN_MIRROR", DEBIAN))
    options = ["-o", "Dir::Etc::SourceList=" + sources, "-o", "Dir::Etc::SourceParts=" + os.path.join(apt, "none"),
               "-o", "Dir::State::Lists=" + os.path.join(apt, "lists"), "-o", "Dir::Cache=" + apt,
               "-o", "Debug::NoLocking=1", "-o", "APT::Sandbox::User=" + ("_apt" if os.geteuid() else "root"), "-qq"]
    subprocess.run(["apt-get"] + options + ["update"], check=True, capture_output=True, text=True)
    subprocess.run(["apt-get"] + options + ["source", "--download-only", "%s=%s" % (spec["package"],
                   spec["debian_version"])], cwd=into, check=True, capture_output=True, text=True)
    return os.path.join(into, spec["file"])


def download(url: str, path: str) -> str:
    with urllib.request.urlopen(url, timeout=60) as response, open(path, "wb") as f:
        shutil.copyfileobj(response, f)
    return path


def get_debian(name: str):
    """(sha256, path of the checked tarball), or of its tree for sources with parts."""
    spec = SOURCES[name]
    pin = setting(name, "pin")
    parts = spec.get("parts")
    local_tree = os.path.join(third_party_dir(), name)
    if parts and os.path.isdir(local_tree):
        check(name, "digest of " + local_tree, spec["tree_pin"], tree_digest(local_tree))
        return spec["tree_pin"], local_tree
    for tarball in (os.path.join(third_party_dir(), spec["file"]), os.path.join(cache_dir(), spec["file"])):
        if os.path.isfile(tarball):
            break
    else:
        with locked(name):
            tarball = os.path.join(cache_dir(), spec["file"])
            errors = []
            with tempfile.TemporaryDirectory(dir=cache_dir()) as into:
                for route in ("debian", "upstream"):
                    try:
                        got = apt_source(name, into) if route == "debian" else \
                            download(setting(name, "url"), os.path.join(into, spec["file"]))
                        os.replace(got, tarball)
                        break
                    except (OSError, subprocess.CalledProcessError) as e:
                        detail = (getattr(e, "stderr", None) or str(e)).strip().splitlines()
                        errors.append("%s: %s" % (route, detail[-1] if detail else "failed"))
                else:
                    raise Unavailable("third-party: %s not available: put %s in %s (TASKSCOPE_THIRD_PARTY) or let "
                                      "it fetch Debian's source package %s %s or %s (%s)" % (
                                          name, spec["file"], third_party_dir(), spec["package"],
                                          spec["debian_version"], setting(name, "url"), "; ".join(errors)))
    found = file_sha256(tarball)
    if found != pin:
        if tarball.startswith(cache_dir()):
            os.remove(tarball)  # a bad download is not kept
        check(name, "sha256 of " + tarball, pin, found)
    if not parts:
        return pin, tarball
    target = os.path.join(cache_dir(), name)
    with locked(name):
        if not (os.path.isdir(target) and tree_digest(target) == spec["tree_pin"]):
            extract(tarball, parts, target)
            check(name, "digest of " + target, spec["tree_pin"], tree_digest(target))
    return spec["tree_pin"], target


def stage(source: str, target: str) -> None:
    """target made a copy of the folder source, leaving files that are the same as they are."""
    for directory, dirs, files in os.walk(source):
        relative = os.path.relpath(directory, source)
        os.makedirs(os.path.join(target, relative), exist_ok=True)
        for name in files:
            origin, copy = os.path.join(directory, name), os.path.join(target, relative, name)
            if not (os.path.isfile(copy) and file_sha256(copy) == file_sha256(origin)):
                shutil.copyfile(origin, copy)
                shutil.copymode(origin, copy)
    for directory, dirs, files in os.walk(target, topdown=False):
        relative = os.path.relpath(directory, target)
        for name in files + dirs:
            if not os.path.lexists(os.path.join(source, relative, name)):
                path = os.path.join(directory, name)
                shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)


def get(name: str):
    """(content id, path) of the checked source: a folder, or a tarball."""
    if name not in SOURCES:
        raise KeyError("third-party: no source named %s (known: %s)" % (name, ", ".join(SOURCES)))
    kind = SOURCES[name]["kind"]
    return {"git": get_git, "derived": get_derived, "debian": get_debian}[kind](name)


def skip_status() -> int:
    """What a test that needs an unavailable source exits with: skipped, unless CI asks for every one."""
    return 1 if os.environ.get("TASKSCOPE_E2E_REQUIRE_CLIENTS") == "1" else UNAVAILABLE


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    get_parser = commands.add_parser("get")
    get_parser.add_argument("name")
    get_parser.add_argument("--with-id", action="store_true")
    get_parser.add_argument("--stage", metavar="DIR")
    commands.add_parser("list")
    args = parser.parse_args()
    if args.command == "list":
        for name, spec in SOURCES.items():
            origin = spec.get("url", "") + (" tag " + spec["tag"] if "tag" in spec else "")
            if spec["kind"] == "debian":
                origin = "Debian source package %s %s, or %s" % (spec["package"], spec["debian_version"], spec["url"])
            elif spec["kind"] == "derived":
                origin = "from " + spec["source"]
            print("%s\t%s\t%s\t%s" % (name, spec["version"], setting(name, "pin"), origin))
        return 0
    try:
        content_id, path = get(args.name)
    except (Mismatch, KeyError) as e:
        print(e.args[0], file=sys.stderr)
        return 1
    except Unavailable as e:
        print(e.args[0], file=sys.stderr)
        return UNAVAILABLE
    if args.stage:
        if not os.path.isdir(path):
            print("third-party: %s is a tarball (%s), not a folder to stage" % (args.name, path), file=sys.stderr)
            return 1
        stage(path, args.stage)
        path = os.path.abspath(args.stage)
    print("%s %s" % (content_id, path) if args.with_id else path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

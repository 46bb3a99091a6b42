#!/usr/bin/env python3
"""The route a cloner with nothing beside the clone takes to the sources.

  fetch_route.py --work-dir DIR --boinc-cache DIR

With TASKSCOPE_THIRD_PARTY an empty folder and an empty download cache,
BOINC's sources are fetched from a file:// git mirror made from the local
source tarball (its own commit pinned through the override) and pugixml's
from Debian's source package; scripts/release.sh then makes the x86_64 and
server packages out of them, and the server build takes them too. The
packages' and the server's builds are the fixtures' own, kept: the sources
are the same, whichever route they came by. BOINC's config.h, which the tag
lacks, is made by BOINC's own configure (kept under build-release/, keyed by
the tree) and must be what the builds read, with the HAVE_* checks of the
local folder's where there is one. A wrong pin, a tarball or a folder's
config.h that is not the pinned one and a source that cannot be had are each
refused with one line. Root only (the release build root); 77 when skipped.
"""

import argparse
import difflib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import third_party  # noqa: E402

BOINC = "boinc-7.20.5-source"
TAG = third_party.SOURCES[BOINC]["tag"]
KEY = third_party.env_key(BOINC)
PLATFORM = "x86_64-pc-linux-gnu"


def make_mirror(tarball: str, mirror: str) -> str:
    """A git repository of the tarball's tree, tagged as BOINC's; its commit id."""
    os.makedirs(mirror)
    subprocess.run(["tar", "-xJf", tarball, "-C", mirror, "--strip-components=1"], check=True)
    commit = ["git", "-c", "user.name=mirror", "-c", "user.email=mirror@localhost", "commit", "-q", "-m", "mirror"]
    for command in (["git", "init", "-q"], ["git", "add", "-A", "-f", "."], commit, ["git", "tag", TAG]):
        subprocess.run(command, cwd=mirror, check=True)
    return third_party.git("rev-parse", "HEAD", cwd=mirror)


def have_checks(config: str) -> list:
    with open(config) as f:
        return [line.strip() for line in f if line.startswith("#define HAVE_") or line.startswith("/* #undef HAVE_")]


def check_config(failures) -> None:
    """The config.h made from the fetched tree: what the builds read, with the local folder's checks."""
    made = os.path.join(ROOT, "build-release", "boinc-config", third_party.SOURCES[BOINC]["tree"], "config.h")
    read = os.path.join(ROOT, "build-release", "sources", "boinc-linux-config", "config.h")
    if not os.path.isfile(made):
        failures.append("no config.h made from the fetched tree at %s" % made)
        return
    if not os.path.isfile(read) or open(made, "rb").read() != open(read, "rb").read():
        failures.append("the builds did not read the config.h made from the fetched tree (%s)" % read)
    try:
        _, local = third_party.get("boinc-7.20.5")
    except (third_party.Unavailable, third_party.Mismatch):
        return
    shipped = os.path.join(local, third_party.SOURCES["boinc-7.20.5"]["config"])
    if os.path.isfile(shipped):
        made_checks, shipped_checks = have_checks(made), have_checks(shipped)
        if made_checks != shipped_checks:
            failures.append("config.h made from the fetched tree differs from %s: %s" % (shipped, [
                line for line in difflib.unified_diff(shipped_checks, made_checks, lineterm="", n=0)
                if line[:1] in "+-" and line[:3] not in ("---", "+++")]))


def get(name, env):
    return subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "third_party.py"), "get", name],
                          env=env, capture_output=True, text=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--boinc-cache", required=True, help="the server build's cache (build_server.py)")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("fetch route: the release build needs root; skipped")
        return 77
    try:
        _, tarball = third_party.get(BOINC)
    except third_party.Unavailable as e:
        print(e.args[0])
        return third_party.skip_status()
    work = os.path.abspath(args.work_dir)
    shutil.rmtree(work, ignore_errors=True)
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    pin = make_mirror(tarball, os.path.join(work, "mirror"))
    mirror = "file://" + os.path.join(work, "mirror")

    def route(cache, **overrides):
        env = dict(os.environ, TASKSCOPE_THIRD_PARTY=empty, TASKSCOPE_SOURCE_CACHE=os.path.join(work, cache))
        env.update({"TASKSCOPE_SOURCE_%s_URL" % KEY: mirror, "TASKSCOPE_SOURCE_%s_PIN" % KEY: pin})
        env.update(overrides)
        return env

    failures = []
    # Refusals: (what, source, environment, exit status, words of its one line).
    bad = os.path.join(work, "bad")
    os.makedirs(bad)
    with open(os.path.join(bad, third_party.SOURCES[BOINC]["tarball"]), "w") as f:
        f.write("not BOINC\n")
    libraries = "boinc-7.20.5"
    bad_config = os.path.join(bad, libraries, third_party.SOURCES[libraries]["config"])
    third_party.copy_parts(os.path.join(work, "mirror"), third_party.BOINC_LIBRARY_PARTS, os.path.join(bad, libraries))
    os.makedirs(os.path.dirname(bad_config))
    with open(bad_config, "w") as f:
        f.write("#define HAVE_NOTHING 1\n")
    cases = [
        ("wrong commit pin", BOINC, route("cache-wrong", **{"TASKSCOPE_SOURCE_%s_PIN" % KEY: "0" * 40}), 1,
         [BOINC, "expected " + "0" * 40, "found " + pin]),
        ("tarball not the pinned one", BOINC, dict(route("cache-bad"), TASKSCOPE_THIRD_PARTY=bad), 1,
         [BOINC, "expected " + third_party.SOURCES[BOINC]["tarball_sha256"], "found "]),
        ("configure output not the pinned one", libraries, dict(route("cache-bad"), TASKSCOPE_THIRD_PARTY=bad), 1,
         [libraries, bad_config, "expected " + third_party.SOURCES[libraries]["config_sha256"], "found "]),
        ("no mirror", BOINC, route("cache-none", **{"TASKSCOPE_SOURCE_%s_URL" % KEY: mirror + "-gone"}), 77,
         [BOINC, "put %s in %s" % (third_party.SOURCES[BOINC]["tarball"], empty)]),
    ]
    for what, name, env, status, words in cases:
        done = get(name, env)
        lines = done.stderr.strip().splitlines()
        if done.returncode != status or len(lines) != 1 or not all(w in done.stderr for w in words) or done.stdout:
            failures.append("%s: exit %d, said %r (expected exit %d, one line with %s)"
                            % (what, done.returncode, done.stderr, status, words))

    # The route itself: the packages and the server out of the fetched sources.
    env = route("cache")
    dist = os.path.join(work, "dist")
    done = subprocess.run([os.path.join(ROOT, "scripts", "release.sh"), PLATFORM, "server"], cwd=ROOT,
                          env=dict(env, DIST_DIR=dist), capture_output=True, text=True)
    if done.returncode == 77:
        print(done.stderr.strip().splitlines()[-1])
        return third_party.skip_status()
    if done.returncode != 0:
        failures.append("release.sh failed (%d): %s" % (done.returncode, done.stderr[-2000:]))
    else:
        for name in ("boinc-7.20.5", "pugixml-1.13", BOINC):
            if not os.path.isdir(os.path.join(work, "cache", name)):
                failures.append("%s did not come through the download cache" % name)
        check_config(failures)
        version = subprocess.run(["bash", "-c", ". scripts/release/common.sh && release_version"], cwd=ROOT,
                                 capture_output=True, text=True, check=True).stdout.strip()
        program = "taskscope_%s_%s" % (version, PLATFORM)
        fetched = os.path.join(dist, program, program)
        fixture = os.path.join(ROOT, "dist", program, program)
        if not os.path.isfile(fetched):
            failures.append("no package program %s" % fetched)
        elif os.path.isfile(fixture) and open(fetched, "rb").read() != open(fixture, "rb").read():
            failures.append("the package from the fetched sources differs from the one from the local folder")
        if not os.path.isfile(os.path.join(dist, "taskscope-server_%s_%s" % (version, PLATFORM), "record_check")):
            failures.append("no server package in %s" % dist)
    done = subprocess.run([sys.executable, os.path.join(HERE, "build_server.py"), "--source", BOINC,
                           "--cache", os.path.abspath(args.boinc_cache)], env=env, capture_output=True, text=True)
    print(done.stdout.strip())
    if done.returncode != 0 or "cached in" not in done.stdout:
        failures.append("the server build from the fetched tree was not the fixture's (%d): %s"
                        % (done.returncode, done.stdout[-2000:] + done.stderr[-2000:]))
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("fetch route: %d refusals, packages and server from the mirror" % len(cases))
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

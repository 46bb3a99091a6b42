#!/usr/bin/env python3
"""Builds BOINC's project server from its sources, once per source.

  build_server.py --source SOURCE --cache DIR [--root-only]

SOURCE is a third-party source's name (scripts/third_party.py, as
boinc-7.20.5-source), a source tarball or a source tree. Only what the
scenarios run is built (PROGRAMS below): make_project copies the programs it
finds and passes over the others. The tree is unpacked and built under
DIR/boinc-server-<first 16 hex digits of the sha256 of the source's content
id and that list>/ and marked done there; a later run with the same sources,
whichever route they came by, finds the mark and does nothing. Prints the
source tree's path, which make_project runs from. Concurrent runs wait for
each other on a lock file. A named source that cannot be had skips (77; 1
where TASKSCOPE_E2E_REQUIRE_CLIENTS=1), with one line naming it.
"""

import argparse
import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "scripts"))
import third_party  # noqa: E402

DONE_MARK = ".taskscope-built"
# GCC 12 wants <ctime> in three scheduler sources that do not include it.
CXXFLAGS = "-O2 -include ctime"

# What the scenarios run, per source directory: make_project's key
# generator; the scheduler, the upload handler and the daemons make_project
# and the harness configure; the periodic tasks make_project enables
# (bin/start --cron); the tools that add work and sign files. xadd,
# update_versions, start and run_in_ops are scripts.
PROGRAMS = {
    ".": ["svn_version.h"],  # the scheduler's version header, made first by a full make
    "lib": ["libboinc.la", "libboinc_crypt.la", "crypt_prog"],
    "sched": ["cgi", "file_upload_handler", "feeder", "transitioner", "file_deleter",
              "script_validator", "script_assimilator", "antique_file_deleter", "update_stats"],
    "tools": ["create_work", "sign_executable"],
}


def resolve(source: str):
    """(content id, path) of the source; exits, with one line, when it cannot be had or is not as pinned."""
    if os.path.exists(source):
        if os.path.isdir(source):
            return third_party.git_tree_id(source), os.path.abspath(source)
        return third_party.file_sha256(source), os.path.abspath(source)
    try:
        return third_party.get(source)
    except third_party.Unavailable as e:
        print(e.args[0])
        sys.exit(third_party.skip_status())
    except (third_party.Mismatch, KeyError) as e:
        print(e.args[0])
        sys.exit(1)


def build_key(content_id: str) -> str:
    digest = hashlib.sha256(content_id.encode())
    # A tree built for a shorter list is not reused.
    digest.update(repr(sorted(PROGRAMS.items())).encode())
    return digest.hexdigest()[:16]


def run(command, cwd, log):
    log.write("$ %s\n" % " ".join(command))
    log.flush()
    subprocess.run(command, cwd=cwd, stdout=log, stderr=subprocess.STDOUT, check=True)


def nice(command):
    return ["nice", "-n", "10"] + command


def build(source: str, root: str, log) -> str:
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    if os.path.isdir(source):
        src = os.path.join(root, "boinc")
        shutil.copytree(source, src, symlinks=True, ignore=shutil.ignore_patterns(".git"))
    else:
        run(["tar", "-xJf", source], root, log)
        (top,) = [e for e in os.listdir(root) if os.path.isdir(os.path.join(root, e))]
        src = os.path.join(root, top)
    run(nice(["./_autosetup"]), src, log)
    run(nice(["./configure", "--enable-server", "--disable-client", "--disable-manager", "--disable-fcgi",
              "CXXFLAGS=" + CXXFLAGS]), src, log)
    # lib/ races under a parallel make; one job there, two for the rest.
    for directory, targets in PROGRAMS.items():
        jobs = "-j1" if directory == "lib" else "-j2"
        run(nice(["make", "-C", directory, jobs] + targets), src, log)
    return src


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", "--tarball", dest="source", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--root-only", action="store_true",
                        help="exit 77 (skipped) unless root, when only root can run the server")
    args = parser.parse_args()
    if args.root_only and os.geteuid() != 0:
        print("BOINC server: the server tests need root; not built")
        return 77
    content_id, source = resolve(args.source)
    args.cache = os.path.abspath(args.cache)  # the mark names the tree for every later reader
    os.makedirs(args.cache, exist_ok=True)
    root = os.path.join(args.cache, "boinc-server-" + build_key(content_id))
    with open(os.path.join(args.cache, "build.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        mark = os.path.join(root, DONE_MARK)
        if os.path.exists(mark):
            with open(mark) as f:
                src = f.read().strip()
            print("BOINC server: cached in %s" % src)
            return 0
        started = time.monotonic()
        log_path = root + ".log"
        with open(log_path, "w") as log:
            try:
                src = build(source, root, log)
            except subprocess.CalledProcessError as e:
                print("BOINC server build failed (%s); see %s" % (e, log_path))
                with open(log_path) as f:
                    print("".join(f.readlines()[-40:]))
                return 1
        with open(mark, "w") as f:
            f.write(src + "\n")
        print("BOINC server: built in %s in %.0fs" % (src, time.monotonic() - started))
    return 0


def source_tree(cache: str, source: str) -> str:
    """The built tree for this source, or an error naming the build step."""
    mark = os.path.join(cache, "boinc-server-" + build_key(resolve(source)[0]), DONE_MARK)
    if not os.path.exists(mark):
        raise RuntimeError("BOINC server not built yet: run build_server.py --source %s --cache %s" % (source, cache))
    with open(mark) as f:
        return f.read().strip()


if __name__ == "__main__":
    sys.exit(main())

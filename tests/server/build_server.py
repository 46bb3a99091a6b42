#!/usr/bin/env python3
"""Builds BOINC's project server from its source tarball, once per tarball.

  build_server.py --tarball FILE --cache DIR [--root-only]

Only what the scenarios run is built (PROGRAMS below): make_project copies
the programs it finds and passes over the others. The tree is unpacked and
built under DIR/boinc-server-<first 16 hex digits of the sha256 of the
tarball and that list>/ and marked done there; a later run with the same
tarball finds the mark and does nothing. Prints the source tree's path, which
make_project runs from. Concurrent runs wait for each other on a lock file.
"""

import argparse
import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import time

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


def build_key(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    # A tree built for a shorter list is not reused.
    digest.update(repr(sorted(PROGRAMS.items())).encode())
    return digest.hexdigest()[:16]


def run(command, cwd, log):
    log.write("$ %s\n" % " ".join(command))
    log.flush()
    subprocess.run(command, cwd=cwd, stdout=log, stderr=subprocess.STDOUT, check=True)


def nice(command):
    return ["nice", "-n", "10"] + command


def build(tarball: str, root: str, log) -> str:
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    run(["tar", "-xJf", os.path.abspath(tarball)], root, log)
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
    parser.add_argument("--tarball", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--root-only", action="store_true",
                        help="exit 77 (skipped) unless root, when only root can run the server")
    args = parser.parse_args()
    if args.root_only and os.geteuid() != 0:
        print("BOINC server: the server tests need root; not built")
        return 77
    os.makedirs(args.cache, exist_ok=True)
    root = os.path.join(args.cache, "boinc-server-" + build_key(args.tarball))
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
                src = build(args.tarball, root, log)
            except subprocess.CalledProcessError as e:
                print("BOINC server build failed (%s); see %s" % (e, log_path))
                with open(log_path) as f:
                    print("".join(f.readlines()[-40:]))
                return 1
        with open(mark, "w") as f:
            f.write(src + "\n")
        print("BOINC server: built in %s in %.0fs" % (src, time.monotonic() - started))
    return 0


def source_tree(cache: str, tarball: str) -> str:
    """The built tree for this tarball, or an error naming the build step."""
    mark = os.path.join(cache, "boinc-server-" + build_key(tarball), DONE_MARK)
    if not os.path.exists(mark):
        raise RuntimeError("BOINC server not built yet: run build_server.py --tarball %s --cache %s" % (tarball, cache))
    with open(mark) as f:
        return f.read().strip()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Ingest side by side: a fleet made from real task output files, ingested
into SQLite by two builds of taskscope-report in turn, with the CPU time
(user + system) of each ingest.

The fleet's files are copies of the given output files (for instance those
the end-to-end runs leave in build/tests/e2e/runs), one host each: the
copy's host id is its own, its own result is renamed after the copy and the
file named as BOINC names an uploaded output file
("<result>_r<random>_<index>"), spread over hashed directories.

  bench/real_fleet_ingest.py --sources build/tests/e2e/runs --files 20000 \\
      --work /tmp/fleet --rounds 5 OLD/taskscope-report NEW/taskscope-report

Each round ingests the whole fleet with every build into a new database
(the order turned around from one round to the next) and prints the CPU
seconds; at the end each build's median and the median of its ratios to
the first build's, round by round; with --same-as, whether the databases
hold the same rows and make the same page.
"""
import argparse
import os
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys

OWN = re.compile(r"^(.*)_(\d+)$")


def task_outputs(roots):
    """Output files of the task under `roots`: files whose first lines are
    the task's header and that name their host."""
    found = []
    for root in roots:
        if os.path.isfile(root):
            found.append(root)
            continue
        for dirpath, _, names in os.walk(root):
            for name in sorted(names):
                path = os.path.join(dirpath, name)
                try:
                    with open(path, "rb") as f:
                        head = f.read(4096)
                except OSError:
                    continue
                if b"): method " in head[:200] and b"\nhostid;" in head:
                    found.append(path)
    return sorted(found)


def own_result(text, path):
    """The task's own result: the one the file is named after (slot output
    files are "<result>_<index>")."""
    name = os.path.basename(path)
    m = OWN.match(name)
    if m and (";resources;" + m.group(1) + ";") in text:
        return m.group(1)
    return None


def make_fleet(sources, files, fleet):
    if os.path.exists(fleet):
        shutil.rmtree(fleet)
    texts = []
    for path in sources:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        texts.append((text, own_result(text, path)))
    rng = random.Random(1)
    for i in range(files):
        text, own = texts[i % len(texts)]
        host = 100000 + i
        copy = re.sub(r"^hostid;\d+$", "hostid;%d" % host, text, flags=re.M)
        result = own or "taskscope_wu_0_0"
        if own:
            mine = "taskscope_fleet_%d_0" % i
            copy = copy.replace(";" + own + ";", ";" + mine + ";")
            result = mine
        name = "%s_r%d_0" % (result, rng.randrange(1, 2**31))
        sub = os.path.join(fleet, "%03x" % (i % 1024))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, name), "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(copy)


def ingest(binary, db, fleet, log):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    with open(log, "ab") as out:
        proc = subprocess.Popen([binary, "ingest", "--db", db, fleet], stdout=out, stderr=out)
        _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit("%s failed (%d); see %s" % (binary, status, log))
    return usage.ru_utime + usage.ru_stime


def rows(db):
    """Every table's rows, sorted, without the time of the ingest."""
    con = sqlite3.connect(db)
    out = []
    for (table,) in con.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"):
        columns = [c[1] for c in con.execute("SELECT * FROM pragma_table_info(?)", (table,)) if c[1] != "ingested_at"]
        listed = ", ".join('"%s"' % c for c in columns)
        out.append((table, sorted(map(repr, con.execute('SELECT %s FROM "%s"' % (listed, table))))))
    con.close()
    return out


def page(binary, db, work):
    """The page, from a copy of the database at one path (the page names
    it), without the minute it was made."""
    same = os.path.join(work, "page.sqlite")
    shutil.copyfile(db, same)
    path = os.path.join(work, "page.html")
    subprocess.run([binary, "html", "--db", same, "-o", path], check=True, capture_output=True)
    os.remove(same)
    with open(path, "rb") as f:
        return re.sub(rb'"generated":"[^"]*"', b'"generated":""', f.read())


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sources", nargs="+", required=True, help="output files, or directories holding them")
    p.add_argument("--files", type=int, default=20000)
    p.add_argument("--work", required=True)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--keep-fleet", action="store_true", help="use the fleet already in WORK/fleet")
    p.add_argument("--same-as", type=int, metavar="B",
                   help="check that the builds from the B-th on (counted from 1) store the same rows and make the "
                        "same page as the B-th (builds before it may keep another schema)")
    p.add_argument("builds", nargs="+", help="taskscope-report binaries; ratios are to the first")
    args = p.parse_args()

    os.makedirs(args.work, exist_ok=True)
    fleet = os.path.join(args.work, "fleet")
    if not args.keep_fleet:
        sources = task_outputs(args.sources)
        if not sources:
            sys.exit("no output files of the task under " + " ".join(args.sources))
        make_fleet(sources, args.files, fleet)
        print("fleet: %d files from %d output files" % (args.files, len(sources)))
    seconds = [[] for _ in args.builds]
    for round_no in range(args.rounds):
        order = list(range(len(args.builds)))
        if round_no % 2:
            order.reverse()
        for b in order:
            db = os.path.join(args.work, "build%d.sqlite" % b)
            seconds[b].append(ingest(args.builds[b], db, fleet, os.path.join(args.work, "build%d.log" % b)))
        print("round %d: %s" % (round_no + 1, "  ".join("%.2f s" % seconds[b][-1] for b in range(len(args.builds)))),
              flush=True)
    # The load of a shared machine changes from round to round more than
    # within one: the ratio is taken in each round, then their median.
    for b, binary in enumerate(args.builds):
        ratios = [mine / first for mine, first in zip(seconds[b], seconds[0])]
        print("%s: median %.2f s CPU (%s); x the first: median %.3f of the rounds' %s" %
              (binary, statistics.median(seconds[b]), ", ".join("%.2f" % s for s in seconds[b]),
               statistics.median(ratios), ", ".join("%.3f" % r for r in ratios)))
    differ = False
    if args.same_as:
        base = args.same_as - 1
        db = lambda b: os.path.join(args.work, "build%d.sqlite" % b)
        want_rows, want_page = rows(db(base)), page(args.builds[base], db(base), args.work)
        for b in range(base + 1, len(args.builds)):
            same_rows = rows(db(b)) == want_rows
            same_page = page(args.builds[b], db(b), args.work) == want_page
            print("%s: %s rows, %s page as %s" % (args.builds[b], "the same" if same_rows else "OTHER",
                                                  "the same" if same_page else "ANOTHER", args.builds[base]))
            differ = differ or not (same_rows and same_page)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())

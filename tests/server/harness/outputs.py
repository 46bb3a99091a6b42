"""What the scenarios read back: the task's output on a host, and the
report database that the assimilator's ingest filled."""

import glob
import os
import sqlite3
from typing import Dict

from volunteer import Volunteer


def task_output(v: Volunteer, prefix: str = "scope_"):
    """The task's output file in the client's project directory, while the
    client holds it (until its result is reported): RESULT_r<random>_0,
    RESULT being the work unit's name (PREFIX...) and _0."""
    try:
        names = sorted(n for n in os.listdir(v.project_dir()) if n.startswith(prefix) and n.endswith("_0"))
    except OSError:
        return None
    return os.path.join(v.project_dir(), names[0]) if names else None


def uploaded_output(project, result_name: str):
    """The output file of a result as the server received it,
    RESULT_r<random>_0: upload/ fans files out into folders named after a
    hash of their names."""
    found = glob.glob(os.path.join(project.path("upload"), "*", result_name + "_r*_0"))
    return found[0] if found else None


def read(path: str) -> str:
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def same_bytes(a: str, b: str) -> bool:
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def report_rows(path: str) -> Dict[str, list]:
    """Hosts and results from the report database taskscope-report ingest filled."""
    if not os.path.exists(path):
        return {"hosts": [], "results": []}
    with sqlite3.connect(path) as db:
        return {"hosts": [row[0] for row in db.execute("SELECT host_id FROM hosts")],
                # A failed result's times may be in its failure record alone.
                "results": list(db.execute("SELECT host_id, workunit, app_name, finished, "
                                           "COALESCE(final_elapsed, failure_elapsed) FROM results"))}

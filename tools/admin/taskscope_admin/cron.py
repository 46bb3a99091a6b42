"""Whether cron runs the project's bin/start --cron, which restarts its
daemons and runs its periodic jobs (the task's measure and publish among
them). make_project writes the line to PROJECT.cronjob but adds it nowhere:
without it nothing periodic ever runs. Looked for in the project owner's
crontab, /etc/crontab and /etc/cron.d/; then whether the program the line
names would start under cron, and whether a cron daemon runs at all."""

import glob
import os
import re
import shlex
import subprocess
from dataclasses import dataclass
from typing import List, Optional, Tuple

from .errors import describe
from .ownership import owner_name, run_as
from .project import SYSTEM_PATH

CRONTAB = "crontab"
NOT_INSTALLED = "cron is not installed (Debian: apt-get install cron)"
SYSTEM_CRONTABS = ["/etc/crontab", "/etc/cron.d"]
# Debian's cron reads only the files of /etc/cron.d named like this (run-parts).
CRON_D_NAME = re.compile(r"^[A-Za-z0-9_-]+$")
EVERY_FIVE_MINUTES = "0,5,10,15,20,25,30,35,40,45,50,55 * * * *"
# The PATH cron gives a job unless its crontab sets one (Debian's cron).
CRON_PATH = "/usr/bin:/bin"
# make_project's bin/start begins with #!/usr/bin/env python, which Debian
# 12 lacks: the line to add names the interpreter.
PYTHON = "/usr/bin/python3"
PROC = "/proc"
DAEMON_NAMES = ("cron", "crond")
START_DAEMON = "systemctl enable --now cron, or service cron start"


@dataclass
class Job:
    where: str       # "the crontab of scope", or a file's path
    line: str
    path: str        # the PATH the job runs with


def job_line(project) -> str:
    """The line to add: make_project's (its PROJECT.cronjob), with the
    interpreter named when its bin/start would not start under cron."""
    for path in sorted(glob.glob(project.path("*.cronjob"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if start_word(line, project.dir) is not None:
                    line = line.strip()
                    return with_interpreter(line, project.dir) if fixable(line, project.dir, CRON_PATH) else line
    return "%s cd %s && %s bin/start --cron" % (EVERY_FIVE_MINUTES, shlex.quote(project.dir), PYTHON)


def _words(line: str) -> List[str]:
    return [w.strip("'\"") for w in re.split(r"[\s;&|]+", line) if w]


def start_word(line: str, project_dir: str) -> Optional[int]:
    """The index, among the line's words, of this project's bin/start run
    with --cron; None when the line does not run it."""
    if line.lstrip().startswith("#"):
        return None
    words = _words(line)
    if "--cron" not in words:
        return None
    here = None
    project = os.path.realpath(project_dir)
    for i, word in enumerate(words):
        if word == "cd" and i + 1 < len(words):
            here = words[i + 1]
        elif word.endswith("bin/start") and _project_of(word, here) == project:
            return i
    return None


def _project_of(word: str, here: Optional[str]) -> str:
    path = word if os.path.isabs(word) else os.path.join(here or "/nonexistent", word)
    return os.path.realpath(os.path.dirname(os.path.dirname(path)))


def runs_start(line: str, project_dir: str) -> bool:
    return start_word(line, project_dir) is not None


def _which(program: str, path: str) -> Optional[str]:
    if "/" in program:
        return program if os.access(program, os.X_OK) else None
    for folder in path.split(":"):
        candidate = os.path.join(folder or ".", program)
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def cannot_start(line: str, project_dir: str, path: str) -> Optional[str]:
    """Why the program the line runs would not start under cron, or None."""
    words = _words(line)
    i = start_word(line, project_dir)
    before = os.path.basename(words[i - 1]) if i else ""
    if re.match(r"^python[0-9.]*$", before):
        if not _which(words[i - 1], path):
            return "it runs %s, which is not on cron's PATH (%s)" % (words[i - 1], path)
        return None
    start = os.path.join(project_dir, "bin", "start")
    if not os.path.isfile(start):
        return "%s is missing" % start
    if not os.access(start, os.X_OK):
        return "%s is not executable" % start
    with open(start, "rb") as f:
        first = f.readline().decode("utf-8", "replace").strip()
    interpreter = first[2:].split() if first.startswith("#!") else []
    if interpreter[:1] == ["/usr/bin/env"] and len(interpreter) > 1:
        if not _which(interpreter[1], path):
            return "bin/start begins with %s and cron's PATH (%s) has no %s" % (first, path, interpreter[1])
    elif interpreter and not _which(interpreter[0], path):
        return "bin/start begins with %s, which does not exist" % first
    return None


def fixable(line: str, project_dir: str, path: str) -> bool:
    """Whether the line would not start for want of an interpreter, which
    naming Debian's python3 in it mends."""
    return bool(cannot_start(line, project_dir, path)) and os.path.isfile(os.path.join(project_dir, "bin", "start"))


def with_interpreter(line: str, project_dir: str) -> str:
    """The line with bin/start run by Debian's python3 (in place of the
    interpreter it names, if any)."""
    word = _words(line)[start_word(line, project_dir)]
    at = line.rindex(word)
    return re.sub(r"\S*python[0-9.]*\s+$", "", line[:at]) + PYTHON + " " + line[at:]


def user_crontab(project) -> Tuple[Optional[str], Optional[str]]:
    """(the project owner's crontab text, or why it cannot be read)."""
    user = owner_name(project.dir)
    if os.geteuid() == 0:
        command = [CRONTAB, "-l", "-u", user]
    elif os.geteuid() == os.stat(project.dir).st_uid:
        command = [CRONTAB, "-l"]
    else:
        return None, "cannot read the crontab of %s (%s)" % (user, run_as(project.dir))
    try:
        done = subprocess.run(command, capture_output=True, text=True,
                              env=dict(os.environ, PATH=SYSTEM_PATH + ":" + os.environ.get("PATH", "")))
    except FileNotFoundError:
        return None, NOT_INSTALLED
    if done.returncode != 0:
        return "", None  # "no crontab for USER"
    return done.stdout, None


def _in_text(text: str, project_dir: str, where: str) -> Optional[Job]:
    """The first line of a crontab that runs the project's job, with the
    PATH set before it."""
    path = CRON_PATH
    for line in text.splitlines():
        setting = re.match(r"^\s*PATH\s*=\s*(.*?)\s*$", line)
        if setting:
            path = setting.group(1).strip("'\"")
        elif runs_start(line, project_dir):
            return Job(where, line.strip(), path)
    return None


def find(project) -> Tuple[Optional[Job], Optional[str]]:
    """(the project's cron job, or None; why it cannot be told)."""
    text, unknown = user_crontab(project)
    job = _in_text(text or "", project.dir, "the crontab of %s" % owner_name(project.dir))
    if job:
        return job, None
    for place in SYSTEM_CRONTABS:
        files = sorted(glob.glob(os.path.join(place, "*"))) if os.path.isdir(place) else [place]
        for path in files:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    job = _in_text(f.read(), project.dir, path)
            except OSError:
                continue
            if job:
                if os.path.dirname(path) == place and not CRON_D_NAME.match(os.path.basename(path)):
                    return None, ("%s holds it, but cron skips a file of that name (letters, digits, "
                                  "- and _ only)" % path)
                return job, None
    return None, unknown


def daemon_runs() -> Optional[bool]:
    """Whether a cron daemon runs; None when the process list cannot be read."""
    try:
        pids = [name for name in os.listdir(PROC) if name.isdigit()]
    except OSError:
        return None
    if not pids:
        return None
    for pid in pids:
        try:
            with open(os.path.join(PROC, pid, "comm")) as f:
                if f.read().strip() in DAEMON_NAMES:
                    return True
        except OSError:
            continue
    return False


def report(project) -> str:
    """One line: where the cron job is and whether it would run, or the
    line to add. It comes after install's changes: a look-up that fails is
    said, and fails nothing."""
    try:
        return _report(project)
    except (OSError, KeyError, subprocess.SubprocessError) as e:
        return "cron: cannot tell whether cron runs this project's bin/start --cron: %s\n" % describe(e)


def _daemon_problem() -> Optional[str]:
    runs = daemon_runs()
    if runs is None:
        return "whether a cron daemon runs cannot be told here (%s lists no process)" % PROC
    if not runs:
        return "no cron daemon runs (%s)" % START_DAEMON
    return None


def _report(project) -> str:
    job, why = find(project)
    daemon = _daemon_problem()
    if job:
        broken = cannot_start(job.line, project.dir, job.path)
        if not broken and not daemon:
            return "cron: bin/start --cron runs from %s\n" % job.where
        problems = []
        if broken:
            problems.append("it would not start: %s%s" % (broken, "; use this line instead: %s" % with_interpreter(
                job.line, project.dir) if fixable(job.line, project.dir, job.path) else ""))
        if daemon:
            problems.append(daemon)
        return "cron: %s has this project's bin/start --cron, but %s\n" % (job.where, "; and ".join(problems))
    user = owner_name(project.dir)
    line = job_line(project)
    if why and why.startswith("cannot read"):
        return "cron: %s; it should hold this project's line: %s\n" % (why, line)
    add = "add this line to the crontab of %s (crontab -u %s -e): %s" % (user, user, line)
    return ("cron: %sno cron job runs this project's bin/start --cron, so its daemons are not restarted and its "
            "periodic jobs (measure, publish) never run; %s%s%s\n"
            % (why + ": " if why else "", "then " if why == NOT_INSTALLED else "",
               daemon + "; " if daemon and why != NOT_INSTALLED else "", add))

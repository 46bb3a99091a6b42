"""Whether cron runs the project's bin/start --cron, which restarts its
daemons and runs its periodic jobs (the task's measure and publish among
them). make_project writes the line to PROJECT.cronjob but adds it nowhere:
without it nothing periodic ever runs. Looked for in the project owner's
crontab, /etc/crontab and /etc/cron.d/."""

import glob
import os
import pwd
import re
import shlex
import subprocess
from typing import Optional, Tuple

from .errors import describe
from .project import SYSTEM_PATH

CRONTAB = "crontab"
NOT_INSTALLED = "cron is not installed (Debian: apt-get install cron)"
SYSTEM_CRONTABS = ["/etc/crontab", "/etc/cron.d"]
# Debian's cron reads only the files of /etc/cron.d named like this (run-parts).
CRON_D_NAME = re.compile(r"^[A-Za-z0-9_-]+$")
EVERY_FIVE_MINUTES = "0,5,10,15,20,25,30,35,40,45,50,55 * * * *"


def job_line(project) -> str:
    """make_project's line (its PROJECT.cronjob), or the same line made here."""
    for path in sorted(glob.glob(project.path("*.cronjob"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if runs_start(line, project.dir):
                    return line.strip()
    return "%s cd %s ; %s --cron" % (EVERY_FIVE_MINUTES, shlex.quote(project.dir),
                                    shlex.quote(project.path("bin", "start")))


def runs_start(line: str, project_dir: str) -> bool:
    """Whether a crontab line runs this project's bin/start --cron."""
    if line.lstrip().startswith("#"):
        return False
    words = re.split(r"[\s;&|]+", line)
    if "--cron" not in words:
        return False
    here = None
    project = os.path.realpath(project_dir)
    for i, word in enumerate(words):
        word = word.strip("'\"")
        if word == "cd" and i + 1 < len(words):
            here = words[i + 1].strip("'\"")
        elif word.endswith("bin/start"):
            path = word if os.path.isabs(word) else os.path.join(here or "/nonexistent", word)
            if os.path.realpath(os.path.dirname(os.path.dirname(path))) == project:
                return True
    return False


def owner(project) -> str:
    uid = os.stat(project.dir).st_uid
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def user_crontab(user: str) -> Tuple[Optional[str], Optional[str]]:
    """(the user's crontab text, or why it cannot be read)."""
    if os.geteuid() == 0:
        command = [CRONTAB, "-l", "-u", user]
    elif pwd.getpwuid(os.geteuid()).pw_name == user:
        command = [CRONTAB, "-l"]
    else:
        return None, "cannot read the crontab of %s (run as %s or root)" % (user, user)
    try:
        done = subprocess.run(command, capture_output=True, text=True,
                              env=dict(os.environ, PATH=SYSTEM_PATH + ":" + os.environ.get("PATH", "")))
    except FileNotFoundError:
        return None, NOT_INSTALLED
    if done.returncode != 0:
        return "", None  # "no crontab for USER"
    return done.stdout, None


def find(project) -> Tuple[Optional[str], Optional[str]]:
    """(where the project's cron job is, or None; why it cannot be told)."""
    user = owner(project)
    text, unknown = user_crontab(user)
    if text and any(runs_start(line, project.dir) for line in text.splitlines()):
        return "the crontab of %s" % user, None
    for place in SYSTEM_CRONTABS:
        files = sorted(glob.glob(os.path.join(place, "*"))) if os.path.isdir(place) else [place]
        for path in files:
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    found = any(runs_start(line, project.dir) for line in f)
            except OSError:
                continue
            if found:
                if os.path.dirname(path) == place and not CRON_D_NAME.match(os.path.basename(path)):
                    return None, ("%s holds it, but cron skips a file of that name (letters, digits, "
                                  "- and _ only)" % path)
                return path, None
    return None, unknown


def report(project) -> str:
    """One line: where the cron job is, or the line to add. It comes after
    install's changes: a look-up that fails is said, and fails nothing."""
    try:
        return _report(project)
    except (OSError, KeyError, subprocess.SubprocessError) as e:
        return "cron: cannot tell whether cron runs this project's bin/start --cron: %s\n" % describe(e)


def _report(project) -> str:
    where, why = find(project)
    if where:
        return "cron: bin/start --cron runs from %s\n" % where
    user = owner(project)
    line = job_line(project)
    if why and why.startswith("cannot read"):
        return "cron: %s; it should hold this project's line: %s\n" % (why, line)
    add = "add this line to the crontab of %s (crontab -u %s -e): %s" % (user, user, line)
    return ("cron: %sno cron job runs this project's bin/start --cron, so its daemons are not restarted and its "
            "periodic jobs (measure, publish) never run; %s%s\n"
            % (why + ": " if why else "", "then " if why == NOT_INSTALLED else "", add))

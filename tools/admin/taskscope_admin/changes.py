"""The changes a command makes to a project, gathered first and then either
shown (--dry-run: a unified diff of every file, the commands it would run)
or made. A changed file is written through a temporary file and a rename,
after a copy of the old one is kept beside it."""

import difflib
import os
import re
import shutil
import subprocess
import sys
import time
from typing import Dict, List, Optional, Tuple

from .errors import Failure
from .ownership import adopt, make_dirs


class Changes:
    def __init__(self, project_dir: str, dry_run: bool, out=sys.stdout, stamp: Optional[str] = None):
        self.dir = project_dir
        self.dry_run = dry_run
        self.out = out
        self.stamp = stamp or time.strftime("%Y%m%d-%H%M%S")
        self.files: Dict[str, Tuple[Optional[str], str, int]] = {}  # path -> (old, new, mode)
        self.copies: List[Tuple[str, str]] = []

    def write(self, path: str, new: str, mode: int = 0o644):
        """Write new as the file's text, when it differs from what is there."""
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old != new:
            self.files[path] = (old, new, mode)

    def copy(self, source: str, target: str):
        """A file copied into the project, when missing or different."""
        if os.path.exists(target) and _same(source, target):
            return
        self.copies.append((source, target))

    def empty(self) -> bool:
        return not self.files and not self.copies

    def show(self):
        for path, (old, new, mode) in sorted(self.files.items()):
            rel = os.path.relpath(path, self.dir)
            if mode & 0o077 == 0:
                self.out.write("write %s (mode %o; private, not shown)\n" % (rel, mode))
                continue
            diff = difflib.unified_diff((old or "").splitlines(True), new.splitlines(True),
                                        "a/" + rel if old is not None else "/dev/null", "b/" + rel)
            self.out.writelines(_hide_secrets(line if line.endswith("\n") else line + "\n") for line in diff)
        for source, target in self.copies:
            self.out.write("copy %s -> %s\n" % (source, os.path.relpath(target, self.dir)))

    def apply(self):
        if self.dry_run:
            self.show()
            return
        for source, target in self.copies:
            make_dirs(self.dir, os.path.dirname(target))
            tmp = target + ".taskscope-new"
            shutil.copy2(source, tmp)
            os.replace(tmp, target)
            adopt(self.dir, target)
        for path, (old, new, mode) in sorted(self.files.items()):
            if old is not None:
                backup = "%s.taskscope-%s" % (path, self.stamp)
                shutil.copy2(path, backup)
                adopt(self.dir, backup)
                mode = os.stat(path).st_mode & 0o7777
            else:
                make_dirs(self.dir, os.path.dirname(path))
            tmp = path + ".taskscope-new"
            fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                f.write(new)
            os.chmod(tmp, mode)
            if old is not None:
                st = os.stat(path)
                try:
                    os.chown(tmp, st.st_uid, st.st_gid)
                except PermissionError:
                    pass
            os.replace(tmp, path)
            adopt(self.dir, path)


class Runner:
    """BOINC's tools, called with argument lists in the project directory;
    with dry_run only shown."""

    def __init__(self, project_dir: str, env: dict, dry_run: bool, out=sys.stdout):
        self.dir = project_dir
        self.env = env
        self.dry_run = dry_run
        self.out = out

    def __call__(self, command: List[str], stdin: Optional[str] = None, cwd: Optional[str] = None) -> str:
        if self.dry_run:
            self.out.write("run: %s\n" % " ".join(command))
            return ""
        try:
            done = subprocess.run(command, cwd=cwd or self.dir, env=self.env, input=stdin, text=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except FileNotFoundError:
            hint = " (Debian: apt-get install php-cli php-mysql php-xml)" if command[0] == "php" else ""
            raise Failure("%s is not installed or not found%s" % (command[0], hint))
        if done.returncode != 0:
            last = ((done.stderr + done.stdout).strip().splitlines() or ["no output"])[-1]
            raise Failure("%s failed (exit status %d): %s" % (" ".join(command[:2]) if command[0] == "php"
                                                             else command[0], done.returncode, last))
        return done.stdout


# config.xml's database password may stand in a diff's context lines.
_SECRET = re.compile(r"(<db_passwd>).*?(</db_passwd>|$)")


def _hide_secrets(line: str) -> str:
    return _SECRET.sub(r"\1********\2", line.rstrip("\n")) + "\n"


def _same(a: str, b: str) -> bool:
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()

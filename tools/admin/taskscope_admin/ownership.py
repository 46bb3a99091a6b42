"""Files taskscope-admin makes in a project belong to the project's owner,
even when an administrator runs it as root: the daemons, the scheduler's
group and the periodic jobs from cron (the owner's) must read and replace
them. The project directory's owner and group are taken for them; what
was there before keeps its owner."""

import grp
import os
import pwd
import stat


def adopt(project_dir: str, path: str):
    """A file or folder made by this run, to the project's owner when
    running as root; nothing otherwise."""
    if os.geteuid() != 0 or not os.path.lexists(path):
        return
    owner = os.stat(project_dir)
    st = os.lstat(path)
    if (st.st_uid, st.st_gid) != (owner.st_uid, owner.st_gid):
        os.lchown(path, owner.st_uid, owner.st_gid)


def make_dirs(project_dir: str, path: str):
    """os.makedirs, the folders it makes adopted."""
    missing = []
    here = os.path.abspath(path)
    while not os.path.exists(here):
        missing.append(here)
        here = os.path.dirname(here)
    os.makedirs(path, exist_ok=True)
    for made in missing:
        adopt(project_dir, made)


def owner_name(project_dir: str) -> str:
    uid = os.stat(project_dir).st_uid
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def run_as(project_dir: str) -> str:
    """Who may run a command that reads or writes the project's files."""
    owner = owner_name(project_dir)
    return "run it as root" if owner == "root" else "run it as %s or root" % owner


def owner_may_write(project_dir: str, path: str) -> bool:
    """Whether the project's owner (the assimilator's user) may write path,
    whoever runs this."""
    owner = os.stat(project_dir)
    if owner.st_uid == 0:
        return True
    st = os.stat(path)
    if st.st_uid == owner.st_uid:
        return bool(st.st_mode & stat.S_IWUSR)
    try:
        name = pwd.getpwuid(owner.st_uid).pw_name
        groups = {owner.st_gid} | {g.gr_gid for g in grp.getgrall() if name in g.gr_mem}
    except KeyError:
        groups = {owner.st_gid}
    if st.st_gid in groups:
        return bool(st.st_mode & stat.S_IWGRP)
    return bool(st.st_mode & stat.S_IWOTH)

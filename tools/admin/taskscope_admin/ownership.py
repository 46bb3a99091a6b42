"""Files taskscope-admin makes in a project belong to the project's owner,
even when an administrator runs it as root: the daemons, the scheduler's
group and the periodic jobs from cron (the owner's) must read and replace
them. The project directory's owner and group are taken for them; what
was there before keeps its owner."""

import os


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

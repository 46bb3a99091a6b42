"""The scheduler runs as the web server's user and reads the project's
keys/upload_private when it sends a targeted job (sched_assign.cpp,
send_assigned_job), even with upload certificates turned off: without read
access no targeted job ever leaves. The web server's group is taken from
upload/, which the upload handler writes. The code-signing key is never
touched."""

import grp
import os
import stat
from typing import Optional


def upload_key(project) -> str:
    key_dir = project.option("key_dir") or project.path("keys")
    return os.path.join(key_dir, "upload_private")


def needed(project) -> Optional[str]:
    """The change to make, as words, or None when the scheduler can read
    the key already (or there is no web server group to give it to)."""
    key = upload_key(project)
    try:
        key_stat = os.stat(key)
        web_gid = os.stat(project.path("upload")).st_gid
    except OSError:
        return None
    if web_gid == 0 or (key_stat.st_gid == web_gid and key_stat.st_mode & stat.S_IRGRP):
        return None
    try:
        name = grp.getgrgid(web_gid).gr_name
    except KeyError:
        name = str(web_gid)
    return "keys/upload_private: group %s (the web server's, from upload/), mode 640" % name


def grant(project):
    key = upload_key(project)
    os.chown(key, -1, os.stat(project.path("upload")).st_gid)
    os.chmod(key, 0o640)

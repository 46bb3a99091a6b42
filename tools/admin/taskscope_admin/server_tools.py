"""The server package's programs that install copies into the project's
bin/, and their release. record_check refuses a line it does not know, so
an older validator fails every result of a newer task: install never puts
an older release's programs over a newer one's unless told to (--force).
The release is read from the package folder's name
(taskscope-server_VERSION_PLATFORM, as scripts/release.sh names it) and
kept in bin/ beside the copies."""

import os
import re
from typing import List, Optional

from .errors import AdminError

# Programs install puts into the project's bin/, from the server package.
SERVER_TOOLS = ["taskscope-report", "record_check", "taskscope_assimilate", "taskscope-admin"]
VERSION_FILE = "taskscope-server.version"
_PACKAGE_NAME = re.compile(r"^taskscope-server_(\d+)\.(\d+)_")
_VERSION = re.compile(r"^(\d+)\.(\d+)$")


def package_dir() -> str:
    """The folder this program was installed from: the server package, or
    a project's bin/."""
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def program_files(source: str) -> List[str]:
    """What install copies, relative to the package folder."""
    own = ["taskscope-admin"]
    pkg = os.path.join(source, "taskscope_admin")
    own += [os.path.join("taskscope_admin", n) for n in sorted(os.listdir(pkg)) if n.endswith(".py")]
    return SERVER_TOOLS[:-1] + own


def version_of(folder: str) -> Optional[int]:
    """The release of the programs in a folder (100 for 1.00), or None
    when it cannot be told."""
    found = _PACKAGE_NAME.match(os.path.basename(os.path.normpath(folder)))
    if not found:
        try:
            with open(os.path.join(folder, VERSION_FILE)) as f:
                found = _VERSION.match(f.readline().strip())
        except OSError:
            return None
    return int(found.group(1)) * 100 + int(found.group(2)) if found else None


def shown(version: int) -> str:
    return "%d.%02d" % (version // 100, version % 100)


def check_not_older(source: str, bin_dir: str, force: bool) -> Optional[str]:
    """AdminError when the package's programs are older than bin/'s and
    --force is not given; with --force, the line that says so."""
    new, old = version_of(source), version_of(bin_dir)
    if new is None or old is None or new >= old:
        return None
    if not force:
        raise AdminError("bin/ holds the server programs of %s, newer than this package's %s (an older record_check "
                         "fails every result of a newer task): run %s's taskscope-admin, or give --force to put "
                         "%s's in their place" % (shown(old), shown(new), shown(old), shown(new)))
    return "replacing the server programs of %s in bin/ with this package's older %s (--force)\n" % (
        shown(old), shown(new))


def version_text(source: str) -> Optional[str]:
    """bin/'s record of the programs' release, or None when unknown."""
    v = version_of(source)
    return shown(v) + "\n" if v is not None else None

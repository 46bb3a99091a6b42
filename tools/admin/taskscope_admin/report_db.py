"""The report database: where the assimilator's hook ingests to
(tools/deploy/taskscope_assimilate reads the project's taskscope_report_db),
whether a location given to install can be used, and where publish writes
the page. The database holds the volunteers' host data: a SQLite file is
the project owner's and group's only."""

import os
import re
import socket
import stat
from typing import Optional, Tuple
from urllib.parse import parse_qs, urlsplit

from .errors import AdminError
from .ownership import owner_may_write
from .project import Project

REPORT_DB_FILE = "taskscope_report_db"
DEFAULT_DB_NAME = "taskscope-report.sqlite"
DEFAULT_OUT = os.path.join("html", "ops", "taskscope")
PAGE = "index.html"
# Owner and group read it (publish, the assimilator); nobody else.
DB_MODE = 0o640
POSTGRESQL_SCHEMES = ("postgresql", "postgres")
POSTGRESQL_PORT = 5432
POSTGRESQL_SOCKETS = "/var/run/postgresql"
CONNECT_SECONDS = 5

_SCHEME = re.compile(r"^([A-Za-z][A-Za-z0-9+.-]*)://")


def default_location(project: Project) -> str:
    return project.path(DEFAULT_DB_NAME)


def report_db(project: Project) -> str:
    """The location the hook ingests to."""
    return kept_location(project) or default_location(project)


def kept_location(project: Project) -> Optional[str]:
    """What taskscope_report_db names, or None without one."""
    path = project.path(REPORT_DB_FILE)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.readline().strip() or None


def is_url(db: str) -> bool:
    return "://" in db


def shown(url: str) -> str:
    """A URL without its password."""
    return re.sub(r"^([^:/]+://[^:@/]*:)[^@/]*@", r"\1***@", url)


def checked(project: Project, given: str) -> str:
    """install --report-db: a SQLite file whose folder the project's owner
    may write (made absolute: the hook runs elsewhere), or a PostgreSQL URL
    whose server answers. AdminError otherwise, before any change."""
    scheme = _SCHEME.match(given)
    if scheme and scheme.group(1).lower() in POSTGRESQL_SCHEMES:
        _reachable(given)
        return given
    if scheme and scheme.group(1).lower() != "sqlite":
        raise AdminError("--report-db %s: unknown kind of database %s:// (give a SQLite file, or a "
                         "postgresql:// URL)" % (shown(given), scheme.group(1)))
    path = os.path.abspath(re.sub(r"^sqlite:(//)?", "", given))
    folder = os.path.dirname(path)
    if not os.path.isdir(folder):
        raise AdminError("--report-db %s: the folder %s does not exist" % (given, folder))
    if os.path.isdir(path):
        raise AdminError("--report-db %s is a folder; give the database file's name in it" % given)
    if not owner_may_write(project.dir, path if os.path.exists(path) else folder):
        raise AdminError("--report-db %s: the project's owner may not write %s, where the assimilator makes and "
                         "writes the database" % (given, path if os.path.exists(path) else folder))
    return path


def _reachable(url: str):
    """The PostgreSQL server the URL names accepts connections (the login
    is the first ingest's)."""
    where = _server(url)
    try:
        if isinstance(where, str):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(CONNECT_SECONDS)
                s.connect(where)
        else:
            socket.create_connection(where, timeout=CONNECT_SECONDS).close()
    except OSError as e:
        place = where if isinstance(where, str) else "%s port %d" % where
        raise AdminError("--report-db %s: cannot connect to %s: %s" % (shown(url), place, e.strerror or e))


def _server(url: str):
    """(host, port), or the path of the local socket when no host is named."""
    parts = urlsplit(url)
    query = parse_qs(parts.query)
    try:
        port = parts.port or int(query.get("port", [POSTGRESQL_PORT])[0])
    except ValueError:
        raise AdminError("--report-db %s: the port is not a number" % shown(url))
    host = parts.hostname or query.get("host", [""])[0]
    if not host or host.startswith("/"):
        return os.path.join(host or POSTGRESQL_SOCKETS, ".s.PGSQL.%d" % port)
    return host, port


def private_mode(project_dir: str, db: str):
    """A SQLite database this run made: the owner's and group's only."""
    for suffix in ("", "-wal", "-shm", "-journal"):
        path = db + suffix
        if os.path.exists(path) and stat.S_IMODE(os.stat(path).st_mode) & 0o007:
            os.chmod(path, DB_MODE)


def writable(db: str) -> Tuple[bool, str]:
    """(whether this user may read and write the SQLite database and make
    its journal beside it, what stops it)."""
    folder = os.path.dirname(os.path.abspath(db))
    for path, want in ((db, os.R_OK | os.W_OK), (folder, os.W_OK | os.X_OK)):
        if os.path.exists(path) and not os.access(path, want):
            return False, path
    return True, ""

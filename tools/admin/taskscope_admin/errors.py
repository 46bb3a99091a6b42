"""The failures the commands report, each as one line: bad input (exit
status 2, nothing changed) and a step that failed (exit status 1, the line
says what was changed before it)."""


class AdminError(Exception):
    """Bad input or a refused step, found before any change; its text is the
    whole message."""
    status = 2


class Failure(AdminError):
    """A step that failed: a tool, the database, the file system."""
    status = 1


def describe(e: BaseException) -> str:
    """One line for any error a step can meet, without a traceback."""
    if isinstance(e, AdminError):
        return str(e)
    module = type(e).__module__ or ""
    if module.startswith("MySQLdb") or module.startswith("_mysql"):
        detail = e.args[-1] if e.args else e
        return "the project's database: %s" % detail
    if isinstance(e, PermissionError):
        return "%s: permission denied (run as the project's owner)" % (e.filename or e)
    if isinstance(e, OSError):
        where = e.filename or ""
        return "%s%s" % (where + ": " if where else "", e.strerror or e)
    text = str(e).strip().splitlines()
    return "%s: %s" % (type(e).__name__, text[0] if text else "")

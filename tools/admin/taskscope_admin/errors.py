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


def describe(e: BaseException, who: str = "run it as the project's owner") -> str:
    """One line for any error a step can meet, without a traceback; who:
    whom to run it as instead, for a file this user may not touch."""
    if isinstance(e, AdminError):
        return str(e)
    module = type(e).__module__ or ""
    if module.startswith("MySQLdb") or module.startswith("_mysql"):
        detail = e.args[-1] if e.args else e
        return "the project's database: %s" % detail
    if isinstance(e, PermissionError):
        return "%s: permission denied (%s)" % (e.filename or e, who)
    if isinstance(e, OSError):
        where = e.filename or ""
        return "%s%s" % (where + ": " if where else "", e.strerror or e)
    text = str(e).strip().splitlines()
    return "%s: %s" % (type(e).__name__, text[0] if text else "")

"""The one kind of failure the commands report: a clear line, no change."""


class AdminError(Exception):
    """Bad input or a refused step; its text is the whole message."""

"""The commands' standard output. When its reader goes away (status | head)
the rest is dropped without a word, as Unix tools do, and a command that
changes the project still completes: stopping half way would leave it
half changed."""

import os


class Output:
    def __init__(self, stream):
        self.stream = stream
        self.closed_by_reader = False

    def write(self, text: str):
        if not self.closed_by_reader:
            self._guard(self.stream.write, text)

    def writelines(self, lines):
        for line in lines:
            self.write(line)

    def flush(self):
        if not self.closed_by_reader:
            self._guard(self.stream.flush)

    def _guard(self, call, *args):
        try:
            call(*args)
        except BrokenPipeError:
            self.closed_by_reader = True
            # What is still buffered would fail again when the interpreter
            # flushes at exit, with a message on stderr.
            try:
                devnull = os.open(os.devnull, os.O_WRONLY)
                os.dup2(devnull, self.stream.fileno())
                os.close(devnull)
            except (AttributeError, OSError, ValueError):
                pass

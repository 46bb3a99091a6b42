"""Code signatures for the files of new versions. With the project's
keys/code_sign_private present, install signs each file with
bin/sign_executable and writes FILE.sig beside it, so update_versions finds
the signatures and never asks; a project that keeps the key offline passes
the .sig files it made (--signatures DIR). Neither: install stops before any
change."""

import os
from typing import List, Optional

from .errors import AdminError
from .ownership import adopt


class Signer:
    def __init__(self, project, signatures_dir: Optional[str]):
        key_dir = project.option("key_dir") or project.path("keys")
        self.key = os.path.join(key_dir, "code_sign_private")
        self.signatures_dir = signatures_dir
        self.project = project

    def check(self, files: List[str]):
        """AdminError unless every file (a name) can be signed."""
        if self.signatures_dir:
            missing = [f for f in files if not os.path.isfile(os.path.join(self.signatures_dir, f + ".sig"))]
            if missing:
                raise AdminError("--signatures %s has no %s.sig (make it with sign_executable FILE KEY > FILE.sig)"
                                 % (self.signatures_dir, missing[0]))
        elif not os.path.isfile(self.key):
            raise AdminError("no code-signing key at %s: pass the signatures made offline with --signatures DIR"
                             % self.key)

    def source(self, name: str) -> Optional[str]:
        """A signature file made elsewhere, to copy beside the file."""
        return os.path.join(self.signatures_dir, name + ".sig") if self.signatures_dir else None

    def sign(self, run, path: str):
        """FILE.sig beside the file (a path under the project) from the key."""
        signature = run([self.project.path("bin", "sign_executable"), path, self.key])
        if not run.dry_run:
            with open(path + ".sig", "w") as f:
                f.write(signature)
            adopt(self.project.dir, path + ".sig")

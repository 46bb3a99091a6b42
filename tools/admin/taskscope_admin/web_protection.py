"""Whether a folder under the project's html/ops/ is behind the password
make_project sets up there: html/ops/.htaccess (make_project writes it)
naming a password file with at least one user in it (the administrator
makes it with htpasswd). The report page names hosts and the other
projects they run: it is for the project's administrators only."""

import os
import re
from typing import Optional

SETUP = ("set up the password make_project prepared: htpasswd -c {file} ADMIN_NAME "
         "(and keep AllowOverride AuthConfig for html/ in the web server)")


def ops_dir(project) -> str:
    return os.path.realpath(project.path("html", "ops"))


def under(path: str, folder: str) -> bool:
    return path == folder or path.startswith(folder + os.sep)


def missing_protection(project) -> Optional[str]:
    """None when html/ops/ asks for a password from a password file that
    has a user; otherwise what is missing, with how to set it up."""
    htaccess = os.path.join(ops_dir(project), ".htaccess")
    try:
        with open(htaccess, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return "html/ops/ has no .htaccess asking for a password (make_project writes one); " \
               + SETUP.format(file=project.path("html", "ops", ".htpasswd"))
    found = re.search(r"^\s*AuthUserFile\s+\"?([^\"\n]+?)\"?\s*$", text, re.M | re.I)
    if not found or not re.search(r"^\s*require\s+valid-user", text, re.M | re.I):
        return "html/ops/.htaccess asks for no password (no AuthUserFile and require valid-user); " \
               + SETUP.format(file=project.path("html", "ops", ".htpasswd"))
    password_file = found.group(1).strip()
    if not os.path.isabs(password_file):
        password_file = os.path.join(os.path.dirname(htaccess), password_file)
    try:
        with open(password_file, encoding="utf-8", errors="replace") as f:
            users = [line for line in f if ":" in line]
    except OSError:
        users = []
    if not users:
        return "html/ops/ is not protected: its password file %s is missing or empty; %s" % (
            password_file, SETUP.format(file=password_file))
    return None

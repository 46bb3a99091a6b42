"""The project server's own services, throw-away: a MariaDB server and an
Apache web server with PHP, each started on 127.0.0.1 with its files under
one directory, and stopped by the pid the harness got when it started them.
"""

import glob
import os
import signal
import subprocess
import time
from typing import Optional

from sandbox import _alive, wait_for


def run_logged(command, log_path: str, **kwargs) -> subprocess.CompletedProcess:
    """Runs a set-up command with its output appended to log_path; raises
    with the log's tail when it fails."""
    with open(log_path, "a") as log:
        log.write("$ %s\n" % " ".join(command))
        log.flush()
        done = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, **kwargs)
    if done.returncode != 0:
        with open(log_path) as f:
            tail = "".join(f.readlines()[-30:])
        raise RuntimeError("%s exited with %d:\n%s" % (command[0], done.returncode, tail))
    return done


def stop_pid(pid: int, first: int = signal.SIGTERM, timeout: float = 30):
    """Sends `first`, then SIGKILL after `timeout` seconds, to one process."""
    if not _alive(pid):
        return
    try:
        os.kill(pid, first)
        wait_for(lambda: not _alive(pid), timeout, "process %d to end" % pid)
    except ProcessLookupError:
        return
    except TimeoutError:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class MariaDB:
    """mariadbd on its own port and socket, in the foreground as a child."""

    def __init__(self, root: str, port: int, buffer_pool: str = "32M"):
        self.dir = os.path.join(root, "mariadb")
        self.data_dir = os.path.join(self.dir, "data")
        self.socket = os.path.join(self.dir, "mariadb.sock")
        self.port = port
        self.log = os.path.join(self.dir, "mariadb.log")
        self.buffer_pool = buffer_pool
        self.process: Optional[subprocess.Popen] = None

    def start(self):
        os.makedirs(self.data_dir)
        # Run as root: the harness's directories need not be reachable by
        # the mysql user. Root logs in through the socket (unix_socket).
        run_logged(["mariadb-install-db", "--no-defaults", "--user=root", "--datadir=" + self.data_dir,
                    "--auth-root-authentication-method=socket", "--skip-test-db"], self.log)
        with open(self.log, "a") as log:
            self.process = subprocess.Popen(
                ["mariadbd", "--no-defaults", "--user=root", "--datadir=" + self.data_dir,
                 "--socket=" + self.socket, "--port=%d" % self.port, "--bind-address=127.0.0.1",
                 "--pid-file=" + os.path.join(self.dir, "mariadbd.pid"), "--skip-name-resolve",
                 "--innodb-buffer-pool-size=" + self.buffer_pool, "--innodb-log-file-size=16M"],
                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        wait_for(lambda: self.process.poll() is not None or self.sql("SELECT 1", check=False).returncode == 0,
                 60, "MariaDB to accept connections")
        if self.process.poll() is not None:
            raise RuntimeError("mariadbd ended at start-up; see %s" % self.log)

    def sql(self, statement: str, database: str = "", check: bool = True) -> subprocess.CompletedProcess:
        """One statement as the database's root, over the socket; tab-separated rows."""
        command = ["mariadb", "--no-defaults", "--socket=" + self.socket, "-u", "root", "--batch", "--skip-column-names",
                   "-e", statement]
        if database:
            command.append(database)
        done = subprocess.run(command, capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError("SQL %r: %s" % (statement, done.stderr.strip()))
        return done

    def rows(self, statement: str, database: str):
        out = self.sql(statement, database).stdout
        return [line.split("\t") for line in out.splitlines()]

    def create_user(self, user: str, password: str, database: str):
        """A user of one database, from 127.0.0.1 only (make_project creates the database)."""
        self.sql("CREATE USER '%s'@'127.0.0.1' IDENTIFIED BY '%s'; GRANT ALL ON `%s`.* TO '%s'@'127.0.0.1'"
                 % (user, password, database, user))

    def stop(self):
        if self.process is None:
            return
        stop_pid(self.process.pid)
        self.process.wait(10)
        self.process = None


APACHE_MODULES = ["mpm_prefork", "authz_core", "authz_host", "authz_user", "authn_core", "authn_file", "auth_basic",
                  "mime", "alias", "dir", "cgi", "negotiation", "env"]


class Apache:
    """apache2 with its own configuration file: 127.0.0.1 port 80, the
    project's own httpd.conf included, PHP without errors on the page."""

    def __init__(self, root: str, project_conf: str, user: str = "www-data"):
        self.dir = os.path.join(root, "apache")
        self.conf = os.path.join(self.dir, "httpd.conf")
        self.pid_file = os.path.join(self.dir, "httpd.pid")
        self.project_conf = project_conf
        self.user = user
        self.pid: Optional[int] = None

    def write_conf(self):
        os.makedirs(self.dir, exist_ok=True)
        php = sorted(glob.glob("/usr/lib/apache2/modules/libphp*.so"))
        if not php:
            raise RuntimeError("no PHP module for Apache (install libapache2-mod-php)")
        lines = ["ServerRoot /etc/apache2", "ServerName 127.0.0.1", "Listen 127.0.0.1:80",
                 "PidFile " + self.pid_file, "DefaultRuntimeDir " + self.dir, "Mutex file:" + self.dir,
                 "ErrorLog " + os.path.join(self.dir, "error.log"), "LogLevel warn",
                 "User " + self.user, "Group " + self.user]
        lines += ["LoadModule %s_module /usr/lib/apache2/modules/mod_%s.so" % (m, m) for m in APACHE_MODULES]
        lines += ["LoadModule php_module " + php[-1],
                  'LogFormat "%h %t \\"%r\\" %>s %b" common',
                  "CustomLog " + os.path.join(self.dir, "access.log") + " common",
                  "TypesConfig /etc/mime.types", "DirectoryIndex index.php index.html",
                  "<FilesMatch \\.php$>", "  SetHandler application/x-httpd-php", "</FilesMatch>",
                  # PHP 8.2's deprecation notices would land inside XML replies.
                  "php_admin_flag display_errors off",
                  "php_admin_value error_log " + os.path.join(self.dir, "php.log"),
                  "Include " + self.project_conf]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self):
        self.write_conf()
        run_logged(["apache2", "-f", self.conf, "-k", "start"], os.path.join(self.dir, "start.log"),
                   env=dict(os.environ, APACHE_LOG_DIR=self.dir))
        self.pid = wait_for(self._read_pid, 30, "Apache's pid file")

    def _read_pid(self) -> Optional[int]:
        try:
            with open(self.pid_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def stop(self):
        """The parent stops its workers on SIGTERM; wait for it to be gone."""
        if self.pid is None:
            return
        stop_pid(self.pid)
        self.pid = None
        time.sleep(0.5)

"""The project's BOINC database, through MySQLdb with config.xml's
db_host/db_name/db_user/db_passwd. Every value is bound as a parameter;
the password is never shown."""

from typing import Dict, List, Optional, Sequence

from .errors import AdminError
from .project import APP

# db/boinc_db_types.h
RESULT_UNSENT = 2
RESULT_IN_PROGRESS = 4
RESULT_OVER = 5
OUTCOME_SUCCESS = 1
ASSIGN_HOST = 1
VALIDATE_VALID = 1
ASSIMILATE_DONE = 2


class Database:
    def __init__(self, project):
        try:
            import MySQLdb
        except ImportError:
            raise AdminError("python3's MySQLdb module is missing (Debian: apt-get install python3-mysqldb)")
        host, port, name, user, password = project.db_params()
        try:
            self.conn = MySQLdb.connect(host=host, port=port, user=user, passwd=password, db=name, charset="utf8")
        except MySQLdb.Error as e:
            raise AdminError("cannot reach the project's database %s on %s:%d as %s: %s"
                             % (name, host, port, user, e.args[-1] if e.args else e))
        self.conn.autocommit(True)

    def rows(self, sql: str, params: Sequence = ()) -> List[tuple]:
        cur = self.conn.cursor()
        cur.execute(sql, tuple(params))
        found = list(cur.fetchall())
        cur.close()
        return found

    def one(self, sql: str, params: Sequence = ()):
        found = self.rows(sql, params)
        return found[0][0] if found else None

    def execute(self, sql: str, params: Sequence = ()) -> int:
        cur = self.conn.cursor()
        count = cur.execute(sql, tuple(params))
        cur.close()
        return count

    # ---- the application and its versions ---------------------------------

    def app_id(self, name: str = APP) -> Optional[int]:
        return self.one("SELECT id FROM app WHERE name = %s", (name,))

    def non_cpu_intensive(self, name: str = APP) -> bool:
        return bool(self.one("SELECT non_cpu_intensive FROM app WHERE name = %s", (name,)))

    def set_non_cpu_intensive(self, name: str = APP):
        self.execute("UPDATE app SET non_cpu_intensive = 1 WHERE name = %s", (name,))

    def has_version(self, version_num: int, platform: str, plan_class: str) -> bool:
        return self.one("SELECT COUNT(*) FROM app_version v JOIN app a ON v.appid = a.id "
                        "JOIN platform p ON v.platformid = p.id WHERE a.name = %s AND v.version_num = %s "
                        "AND p.name = %s AND v.plan_class = %s", (APP, version_num, platform, plan_class)) > 0

    def deprecate_older(self, version_num: int, platform: str, plan_class: str) -> int:
        return self.execute("UPDATE app_version v JOIN app a ON v.appid = a.id JOIN platform p ON v.platformid = p.id "
                            "SET v.deprecated = 1 WHERE a.name = %s AND p.name = %s AND v.plan_class = %s "
                            "AND v.version_num < %s AND v.deprecated = 0", (APP, platform, plan_class, version_num))

    def deprecate_all(self) -> int:
        return self.execute("UPDATE app_version v JOIN app a ON v.appid = a.id SET v.deprecated = 1 "
                            "WHERE a.name = %s AND v.deprecated = 0", (APP,))

    def versions(self) -> List[tuple]:
        """(platform, plan class, version number, deprecated) of every version."""
        return self.rows("SELECT p.name, v.plan_class, v.version_num, v.deprecated FROM app_version v "
                         "JOIN app a ON v.appid = a.id JOIN platform p ON v.platformid = p.id "
                         "WHERE a.name = %s ORDER BY p.name, v.version_num", (APP,))

    # ---- hosts --------------------------------------------------------

    def all_hosts(self) -> List[int]:
        return [r[0] for r in self.rows("SELECT id FROM host WHERE userid <> 0 ORDER BY id")]

    def active_hosts(self, days: float, now: float) -> List[int]:
        return [r[0] for r in self.rows("SELECT id FROM host WHERE userid <> 0 AND rpc_time >= %s ORDER BY id",
                                        (int(now - days * 86400),))]

    def host(self, name: str) -> List[int]:
        """A host by id or by its domain name (several hosts may share one)."""
        if name.isdigit():
            return [r[0] for r in self.rows("SELECT id FROM host WHERE id = %s AND userid <> 0", (int(name),))]
        return [r[0] for r in self.rows("SELECT id FROM host WHERE domain_name = %s AND userid <> 0 ORDER BY id", (name,))]

    def user_hosts(self, name: str) -> Optional[List[int]]:
        """A user's hosts, by id, name or email address; None for no such user."""
        user = self.rows("SELECT id FROM user WHERE id = %s OR name = %s OR email_addr = %s ORDER BY id",
                         (int(name) if name.isdigit() else -1, name, name))
        if not user:
            return None
        return [r[0] for r in self.rows("SELECT id FROM host WHERE userid = %s ORDER BY id", (user[0][0],))]

    def team_hosts(self, name: str) -> Optional[List[int]]:
        team = self.rows("SELECT id FROM team WHERE id = %s OR name = %s ORDER BY id",
                         (int(name) if name.isdigit() else -1, name))
        if not team:
            return None
        return [r[0] for r in self.rows("SELECT h.id FROM host h JOIN user u ON h.userid = u.id "
                                        "WHERE u.teamid = %s ORDER BY h.id", (team[0][0],))]

    # ---- the task's work ------------------------------------------------

    def pending_hosts(self) -> Dict[int, str]:
        """Hosts that hold a task or have one coming: a result unsent, in
        progress or not yet reported, or a work unit assigned to them that
        no result has left for yet."""
        app = self.app_id()
        pending = {}
        for (hostid,) in self.rows("SELECT DISTINCT hostid FROM result WHERE appid = %s AND hostid <> 0 "
                                   "AND server_state IN (%s, %s)", (app, RESULT_UNSENT, RESULT_IN_PROGRESS)):
            pending[hostid] = "a task in progress"
        for (hostid,) in self.rows(
                "SELECT DISTINCT s.target_id FROM assignment s JOIN workunit w ON s.workunitid = w.id "
                "WHERE s.target_type = %s AND w.appid = %s AND w.error_mask = 0 AND NOT EXISTS "
                "(SELECT 1 FROM result r WHERE r.workunitid = w.id AND r.server_state IN (%s, %s))",
                (ASSIGN_HOST, app, RESULT_IN_PROGRESS, RESULT_OVER)):
            pending.setdefault(hostid, "a task waiting to be sent")
        return pending

    def last_assigned(self) -> Dict[int, int]:
        """Each host's newest task work unit assigned to it (creation time)."""
        return dict(self.rows("SELECT s.target_id, MAX(s.create_time) FROM assignment s "
                              "JOIN workunit w ON s.workunitid = w.id WHERE s.target_type = %s AND w.appid = %s "
                              "GROUP BY s.target_id", (ASSIGN_HOST, self.app_id())))

    def task_counts(self) -> Dict[str, int]:
        app = self.app_id()
        counts = dict(self.rows("SELECT CASE server_state WHEN %s THEN 'unsent' WHEN %s THEN 'in progress' "
                                "WHEN %s THEN 'returned' ELSE 'other' END AS s, COUNT(*) FROM result "
                                "WHERE appid = %s GROUP BY s", (RESULT_UNSENT, RESULT_IN_PROGRESS, RESULT_OVER, app)))
        counts["waiting to be sent"] = self.one(
            "SELECT COUNT(*) FROM assignment s JOIN workunit w ON s.workunitid = w.id WHERE s.target_type = %s "
            "AND w.appid = %s AND w.error_mask = 0 AND NOT EXISTS (SELECT 1 FROM result r WHERE r.workunitid = w.id "
            "AND r.server_state IN (%s, %s))", (ASSIGN_HOST, app, RESULT_IN_PROGRESS, RESULT_OVER))
        counts["valid"] = self.one("SELECT COUNT(*) FROM result WHERE appid = %s AND validate_state = %s",
                                   (app, VALIDATE_VALID))
        return counts

    def hosts_measured(self, since: float) -> int:
        return self.one("SELECT COUNT(DISTINCT hostid) FROM result WHERE appid = %s AND server_state = %s "
                        "AND outcome = %s AND received_time >= %s",
                        (self.app_id(), RESULT_OVER, OUTCOME_SUCCESS, int(since)))

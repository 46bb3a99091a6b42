"""The project's BOINC database, through MySQLdb with config.xml's
db_host/db_name/db_user/db_passwd. Every value is bound as a parameter;
the password is never shown."""

import os
from typing import Dict, List, Optional, Sequence, Set

from .errors import AdminError, Failure
from .hosts import HostFacts
from .project import APP

# db/boinc_db_types.h
RESULT_UNSENT = 2
RESULT_IN_PROGRESS = 4
RESULT_OVER = 5
OUTCOME_SUCCESS = 1
ASSIGN_HOST = 1
VALIDATE_VALID = 1
ASSIMILATE_DONE = 2
OUTCOME_DIDNT_NEED = 5
WU_ERROR_CANCELLED = 16

# The program's own tables and index in the project's database, named
# taskscope_ to stand apart from BOINC's; uninstall drops them.
HOST_TABLE = "taskscope_host"
STATE_TABLE = "taskscope_state"
ASSIGNMENT_INDEX = "taskscope_assignment_wu"
BATCH = 1000
DEBIAN_PYTHON = "/usr/bin/python3"
DEBIAN_MYSQLDB = "/usr/lib/python3/dist-packages/MySQLdb"
# host_app_version numbers an anonymous platform's versions from
# appid * 1000000 up (sched_util.h, generalized_app_version_id).
ANONYMOUS_VERSIONS = 1000000


def _chunks(items: list, size: int = BATCH):
    for i in range(0, len(items), size):
        yield list(items[i:i + size])


def _text(value) -> str:
    """MySQLdb gives BLOB columns (project_prefs) as bytes."""
    if value is None:
        return ""
    return value.decode("utf-8", "replace") if isinstance(value, (bytes, bytearray)) else str(value)


class Database:
    def __init__(self, project):
        host, port, name, user, password = project.db_params()
        try:
            import MySQLdb
        except ImportError:
            raise AdminError(missing_mysqldb())
        try:
            self.conn = MySQLdb.connect(host=host, port=port, user=user, passwd=password, db=name, charset="utf8",
                                        connect_timeout=20)
        except MySQLdb.Error as e:
            raise Failure("cannot reach the project's database %s on %s:%d as %s: %s"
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

    def make_current(self, version_num: int, platform: str, plan_class: str) -> int:
        return self.execute("UPDATE app_version v JOIN app a ON v.appid = a.id JOIN platform p ON v.platformid = p.id "
                            "SET v.deprecated = 0 WHERE a.name = %s AND p.name = %s AND v.plan_class = %s "
                            "AND v.version_num = %s", (APP, platform, plan_class, version_num))

    def deprecate_all(self) -> int:
        return self.execute("UPDATE app_version v JOIN app a ON v.appid = a.id SET v.deprecated = 1 "
                            "WHERE a.name = %s AND v.deprecated = 0", (APP,))

    def versions(self) -> List[tuple]:
        """(platform, plan class, version number, deprecated, app_version id) of every version."""
        return self.rows("SELECT p.name, v.plan_class, v.version_num, v.deprecated, v.id FROM app_version v "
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

    def host_facts(self, ids: Sequence[int]) -> List[HostFacts]:
        """What BOINC keeps of each host that tells its platforms and its
        volunteer's choice of applications. Only preferences that choose
        applications are read."""
        facts: Dict[int, HostFacts] = {}
        for chunk in _chunks(sorted(set(ids))):
            marks = ",".join(["%s"] * len(chunk))
            for hid, os_name, os_version, vendor, model, venue, prefs, rpc_time in self.rows(
                    "SELECT h.id, h.os_name, h.os_version, h.p_vendor, h.p_model, h.venue, "
                    "IF(LOCATE('<app_id>', u.project_prefs) > 0, u.project_prefs, ''), h.rpc_time "
                    "FROM host h JOIN user u ON u.id = h.userid WHERE h.id IN (%s)" % marks, chunk):
                facts[hid] = HostFacts(hid, _text(os_name), _text(os_version), _text(vendor), _text(model),
                                       _text(venue), _text(prefs), int(rpc_time or 0))
            for hid, platform in self.rows(
                    "SELECT DISTINCT hav.host_id, p.name FROM host_app_version hav "
                    "JOIN app_version v ON v.id = hav.app_version_id JOIN platform p ON p.id = v.platformid "
                    "WHERE hav.host_id IN (%s) AND hav.app_version_id < %d" % (marks, ANONYMOUS_VERSIONS), chunk):
                if hid in facts:
                    facts[hid].seen_platforms.add(_text(platform))
        return [facts[h] for h in sorted(facts)]

    def current_platforms(self) -> Set[str]:
        """Platforms with a version of the task that is not deprecated."""
        return {_text(r[0]) for r in self.rows(
            "SELECT DISTINCT p.name FROM app_version v JOIN app a ON v.appid = a.id "
            "JOIN platform p ON v.platformid = p.id WHERE a.name = %s AND v.deprecated = 0", (APP,))}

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

    def expire_unsent(self, now: float) -> List[int]:
        """Cancels, as BOINC's cancel_jobs does, each task work unit that no
        host took by its deadline (created more than its delay bound ago,
        no result made): its host can be chosen again and db_purge can
        remove it. Returns the hosts whose task was cancelled."""
        found = self.rows(
            "SELECT w.id, s.target_id FROM workunit w JOIN assignment s ON s.workunitid = w.id "
            "WHERE w.appid = %s AND s.target_type = %s AND w.error_mask = 0 AND w.create_time + w.delay_bound < %s "
            "AND NOT EXISTS (SELECT 1 FROM result r WHERE r.workunitid = w.id)",
            (self.app_id(), ASSIGN_HOST, int(now)))
        for chunk in _chunks([wu for wu, _ in found]):
            marks = ",".join(["%s"] * len(chunk))
            self.execute("UPDATE result SET server_state = %%s, outcome = %%s WHERE server_state <= %%s "
                         "AND workunitid IN (%s)" % marks, [RESULT_OVER, OUTCOME_DIDNT_NEED, RESULT_UNSENT] + chunk)
            self.execute("UPDATE workunit SET error_mask = error_mask | %%s, transition_time = %%s "
                         "WHERE id IN (%s)" % marks, [WU_ERROR_CANCELLED, int(now)] + chunk)
        return sorted({host for _, host in found})

    def delete_finished_assignments(self) -> int:
        """Deletes, in batches, the host assignment rows of task work units
        that are over: reported, timed out or cancelled. The scheduler reads
        every assignment row of a host at each of its requests."""
        ids = [r[0] for r in self.rows(
            "SELECT s.id FROM assignment s JOIN workunit w ON w.id = s.workunitid "
            "WHERE s.target_type = %s AND s.multi = 0 AND w.appid = %s AND (w.error_mask <> 0 "
            "OR w.canonical_resultid <> 0 OR EXISTS (SELECT 1 FROM result r WHERE r.workunitid = w.id "
            "AND r.server_state = %s))", (ASSIGN_HOST, self.app_id(), RESULT_OVER))]
        for chunk in _chunks(ids):
            self.execute("DELETE FROM assignment WHERE id IN (%s)" % ",".join(["%s"] * len(chunk)), chunk)
        return len(ids)

    # ---- the program's own bookkeeping ------------------------------------

    def prepare(self):
        """The tables that remember each host's last task and the sample's
        cycles, and the index db_purge's deletes of assignment rows need.
        A table made again (after an uninstall) reads each host's last task
        back from the project's results, so that the next periodic round
        does not send the task again to hosts measured days ago."""
        fresh = not self._tables(HOST_TABLE)
        self.execute("CREATE TABLE IF NOT EXISTS %s (host_id INTEGER NOT NULL PRIMARY KEY, "
                     "last_sent INTEGER NOT NULL, expired TINYINT NOT NULL DEFAULT 0) ENGINE=InnoDB" % HOST_TABLE)
        self.execute("CREATE TABLE IF NOT EXISTS %s (name VARCHAR(100) NOT NULL PRIMARY KEY, "
                     "value TEXT NOT NULL) ENGINE=InnoDB" % STATE_TABLE)
        if fresh and self.app_id() is not None:
            self.execute("INSERT INTO %s (host_id, last_sent) SELECT r.hostid, MAX(w.create_time) FROM result r "
                         "JOIN workunit w ON w.id = r.workunitid WHERE r.appid = %%s AND r.hostid <> 0 "
                         "GROUP BY r.hostid" % HOST_TABLE, (self.app_id(),))
        if not self._workunit_indexed():
            self.execute("CREATE INDEX %s ON assignment (workunitid)" % ASSIGNMENT_INDEX)

    def prepared(self) -> bool:
        return self._tables(HOST_TABLE, STATE_TABLE) == 2 and self._workunit_indexed()

    def _tables(self, *names: str) -> int:
        """How many of these tables the project's database has."""
        return self.one("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                        "AND table_name IN (%s)" % ",".join(["%s"] * len(names)), names)

    def _workunit_indexed(self) -> bool:
        """Whether an index of assignment starts with workunitid (ours or the project's)."""
        return bool(self.rows("SELECT 1 FROM information_schema.statistics WHERE table_schema = DATABASE() "
                              "AND table_name = 'assignment' AND column_name = 'workunitid' AND seq_in_index = 1"))

    def drop_own(self):
        """What prepare made: uninstall leaves the project's schema as it was."""
        if self.rows("SELECT 1 FROM information_schema.statistics WHERE table_schema = DATABASE() "
                     "AND table_name = 'assignment' AND index_name = %s", (ASSIGNMENT_INDEX,)):
            self.execute("DROP INDEX %s ON assignment" % ASSIGNMENT_INDEX)
        self.execute("DROP TABLE IF EXISTS %s, %s" % (HOST_TABLE, STATE_TABLE))

    def last_sent(self) -> Dict[int, int]:
        return dict(self.rows("SELECT host_id, last_sent FROM %s" % HOST_TABLE))

    def expired_hosts(self) -> Set[int]:
        """Hosts whose last task expired unsent."""
        return {r[0] for r in self.rows("SELECT host_id FROM %s WHERE expired = 1" % HOST_TABLE)}

    def record_sent(self, sent: Dict[int, int]):
        """Each host's time of its new task."""
        for chunk in _chunks(sorted(sent.items())):
            cur = self.conn.cursor()
            cur.executemany("INSERT INTO %s (host_id, last_sent) VALUES (%%s, %%s) "
                            "ON DUPLICATE KEY UPDATE last_sent = VALUES(last_sent), expired = 0" % HOST_TABLE, chunk)
            cur.close()

    def mark_expired(self, hosts: Sequence[int]):
        """Hosts whose task expired unsent: not measured after all, and away
        since their task was made."""
        for chunk in _chunks(list(hosts)):
            self.execute("UPDATE %s SET expired = 1 WHERE host_id IN (%s)" % (HOST_TABLE, ",".join(["%s"] * len(chunk))),
                         chunk)

    def state(self, name: str) -> Optional[str]:
        if not self._tables(STATE_TABLE):
            return None
        return self.one("SELECT value FROM %s WHERE name = %%s" % STATE_TABLE, (name,))

    def set_state(self, name: str, value: str):
        self.execute("INSERT INTO %s (name, value) VALUES (%%s, %%s) ON DUPLICATE KEY UPDATE value = VALUES(value)"
                     % STATE_TABLE, (name, value))

    def task_counts(self) -> Dict[str, int]:
        """The task's work by where it stands (status explains each)."""
        app = self.app_id()
        counts = dict(self.rows(
            "SELECT CASE WHEN server_state = %s THEN 'in progress' WHEN server_state = %s AND outcome = %s "
            "THEN 'reported' WHEN server_state = %s AND outcome <> %s THEN 'failed' ELSE 'other' END AS s, "
            "COUNT(*) FROM result WHERE appid = %s GROUP BY s",
            (RESULT_IN_PROGRESS, RESULT_OVER, OUTCOME_SUCCESS, RESULT_OVER, OUTCOME_DIDNT_NEED, app)))
        # A targeted job's result is made when its host asks for work: until
        # then the work unit and its assignment row are all there is.
        counts["waiting"] = self.one(
            "SELECT COUNT(*) FROM assignment s JOIN workunit w ON s.workunitid = w.id WHERE s.target_type = %s "
            "AND w.appid = %s AND w.error_mask = 0 AND NOT EXISTS (SELECT 1 FROM result r WHERE r.workunitid = w.id "
            "AND r.server_state IN (%s, %s))", (ASSIGN_HOST, app, RESULT_IN_PROGRESS, RESULT_OVER))
        counts["valid"] = self.one("SELECT COUNT(*) FROM result WHERE appid = %s AND validate_state = %s",
                                   (app, VALIDATE_VALID))
        counts["cancelled"] = self.one(
            "SELECT COUNT(*) FROM workunit w WHERE w.appid = %s AND w.error_mask & %s <> 0 "
            "AND NOT EXISTS (SELECT 1 FROM result r WHERE r.workunitid = w.id)", (app, WU_ERROR_CANCELLED))
        return counts

    def hosts_measured(self, since: float) -> int:
        return self.one("SELECT COUNT(DISTINCT hostid) FROM result WHERE appid = %s AND server_state = %s "
                        "AND outcome = %s AND received_time >= %s",
                        (self.app_id(), RESULT_OVER, OUTCOME_SUCCESS, int(since)))


def missing_mysqldb() -> str:
    """The interpreter named: Debian's python3-mysqldb serves /usr/bin/python3
    only, and another python3 may come first on PATH."""
    import sys
    text = "the MySQLdb module is missing for %s" % sys.executable
    if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON) and os.path.isdir(DEBIAN_MYSQLDB):
        return text + (" (Debian's python3-mysqldb is installed for %s: run taskscope-admin with it, "
                       "or put /usr/bin first on PATH)" % DEBIAN_PYTHON)
    return text + " (Debian: apt-get install python3-mysqldb)"

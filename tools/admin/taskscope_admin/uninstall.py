"""uninstall: the daemons and periodic jobs install added leave config.xml
(and the running daemons stop), the versions are deprecated, and the
program's own tables and index leave the database; the report database,
the uploaded files and the application's history (work units, results)
stay."""

from . import config_edit
from .changes import Changes
from .daemons import running_daemons, stop_daemons, touch_reread
from .project import Project


def run(project: Project, args, db, out) -> int:
    changes = Changes(project.dir, args.dry_run, out)
    changes.write(project.path("config.xml"), config_edit.remove_ours(project.config_text))
    if changes.empty() and not running_daemons(project) and not db.current_platforms() and not db.prepared():
        out.write("nothing to uninstall: no daemon or periodic job of the task in config.xml, no current "
                  "version, none of its tables\n")
        return 0
    if args.dry_run:
        changes.apply()
        for pid, _ in running_daemons(project):
            out.write("stop: pid %d\n" % pid)
        out.write("database: deprecate every taskscope version; drop taskscope_host, taskscope_state "
                  "and the index taskscope_assignment_wu\n")
        return 0
    changes.apply()
    stop_daemons(project)
    db.deprecate_all()
    db.drop_own()
    touch_reread(project, out)
    out.write("uninstalled: daemons and periodic jobs removed, versions deprecated; "
              "report database and uploads kept\n")
    return 0

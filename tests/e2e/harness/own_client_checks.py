"""Checks of the runs where the task must find and keep to its own client:
two clients on one host, and a run bounded by its result's deadline."""

from typing import List

from checks import Run

# Left before the computation deadline for the upload (the task's margin).
UPLOAD_MARGIN = 3600


def port_found(run: Run) -> List[str]:
    """Without -p the task says which port it took and where from."""
    port, origin = run.expected_port
    line = "port GUI RPC %d (%s)" % (port, origin)
    return [] if line in run.stderr else ["no '%s' on the task's standard error" % line]


def own_client_observed(run: Run) -> List[str]:
    """The task observed its own client's results and nothing of the other
    client: none of its projects or results in any record."""
    problems = []
    for name in run.other_client_names:
        lines = [line for line in run.output.lines if name in line]
        if lines:
            problems.append("the other client's %s in %d records, first: %s" % (name, len(lines), lines[0]))
    followed = {f[2] for f in run.output.records("resources")}
    for name in run.own_client_results:
        if name not in followed:
            problems.append("own client's result %s not followed (followed: %s)" % (name, sorted(followed)))
    if run.output.records("fin"):
        problems.append("the run ended early: %s" % run.output.records("fin"))
    return problems


def other_client_refused(run: Run) -> List[str]:
    """Another client on the port: the task says so, records nothing of that
    client, and ends after its first cycle line."""
    problems = []
    fin = run.output.records("fin")
    if [f[2:] for f in fin] != [["autre_client", str(run.expected_port[0])]]:
        problems.append("fin records %s, not one autre_client;%d" % (fin, run.expected_port[0]))
    if run.output.cycles != [1]:
        problems.append("cycles %s, not only the first" % run.output.cycles)
    observed = [line for line in run.output.lines if line.split(";")[0] not in ("Longueur_wu", "Credit_cycle")
                and " method 3;" not in line and " cycle" not in line and ";fin;" not in line]
    if observed:
        problems.append("records of the other client: %s" % observed[:3])
    if "n'a pas lance cette tache" not in run.stderr:
        problems.append("no message about the other client on the task's standard error")
    return problems


def ended_before_deadline(run: Run) -> List[str]:
    """With the network kept suspended, the run was extended while there was
    time, then ended to leave the upload margin before the deadline, said
    why, and wrote its closing records."""
    problems = []
    deadline = float(run.init_data.findtext("computation_deadline"))
    fin = run.output.records("fin")
    if [f[2:] for f in fin] != [["echeance", "reseau_suspendu"]]:
        problems.append("fin records %s, not one echeance;reseau_suspendu" % fin)
    cycles = run.output.cycles
    if not cycles or cycles[-1] <= run.cycles:
        problems.append("no extension past the %d planned cycles: %s" % (run.cycles, cycles))
    # The last extension was granted while it left the whole margin; its
    # cycle, the closing records and the client's noticing may take longer
    # than planned on a loaded machine, which the slack allows for.
    slack = run.seconds + 15
    if run.task_ended_at is None or run.task_ended_at > deadline - UPLOAD_MARGIN + slack:
        problems.append("the task ended at %s, past the deadline %.0f less the margin and %d s"
                        % (run.task_ended_at, deadline, slack))
    if fin:
        after = run.output.lines[next(i for i, line in enumerate(run.output.lines) if ";fin;" in line) + 1:]
        if not any(line.startswith("Activetask\t") or ";New_wu;" in line for line in after):
            problems.append("no closing records after the fin record")
    if "Fin avant l'echeance (reseau_suspendu)" not in run.stderr:
        problems.append("no 'Fin avant l'echeance' on the task's standard error")
    return problems

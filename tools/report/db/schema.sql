-- The report database, the same for SQLite and PostgreSQL. @ID@ stands for
-- each database's own generated key column. Times are seconds since the
-- epoch as the task wrote them; sizes are bytes unless the name says KiB.
-- A host is the project's host id; results are keyed by host and work unit
-- (the records of a finish group name the work unit, not always the result).

CREATE TABLE IF NOT EXISTS files (
  file_id          @ID@,
  path             TEXT NOT NULL UNIQUE,    -- as given on the command line, made absolute
  ingested_bytes   BIGINT NOT NULL DEFAULT 0,  -- the prefix taken so far; a grown file resumes here
  head_hash        TEXT NOT NULL DEFAULT '',   -- of the first 4 KiB: tells a replaced file from a grown one
  host_id          BIGINT,                  -- the last host id the file stated
  p_model          TEXT,                    -- the last processor model it stated: where its descriptors' first text ends
  processes        INTEGER NOT NULL DEFAULT 0, -- task processes that wrote to it (header blocks)
  cycles           INTEGER NOT NULL DEFAULT 0,
  lines            BIGINT NOT NULL DEFAULT 0,
  records          BIGINT NOT NULL DEFAULT 0,  -- lines that fit a record kind
  bad_lines        BIGINT NOT NULL DEFAULT 0,  -- lines that fit no kind
  first_bad        TEXT,                    -- 'line N: reason: text' of the first of them
  duplicate_groups INTEGER NOT NULL DEFAULT 0, -- finish groups written again after a kill, dropped
  held_bytes       BIGINT NOT NULL DEFAULT 0,  -- tail not taken yet (no line feed, or a group not closed)
  problem          TEXT,                    -- why the file was not taken as a whole, if it was not
  ingested_at      BIGINT NOT NULL DEFAULT 0
);
-- The report lists the few files with a problem or bad lines, not every file.
CREATE INDEX IF NOT EXISTS files_with_problem ON files (path) WHERE problem IS NOT NULL;
CREATE INDEX IF NOT EXISTS files_with_bad_lines ON files (bad_lines) WHERE bad_lines > 0;

CREATE TABLE IF NOT EXISTS hosts (
  host_id      BIGINT PRIMARY KEY,
  p_model      TEXT,      -- processor model
  p_ncpus      INTEGER,   -- processors the client uses
  system_ncpus INTEGER,   -- processors the system has
  last_file_id BIGINT
);

CREATE TABLE IF NOT EXISTS display_adapters (
  host_id       BIGINT NOT NULL,
  device_id     TEXT NOT NULL,
  device_string TEXT NOT NULL,
  PRIMARY KEY (host_id, device_id, device_string)
);

CREATE TABLE IF NOT EXISTS gpus (
  host_id       BIGINT NOT NULL,
  vendor        TEXT NOT NULL,
  gpu_index     INTEGER NOT NULL,  -- number within the vendor's family
  name          TEXT NOT NULL,
  chip_family   INTEGER,           -- -1 where the vendor gives none
  compute_units INTEGER,
  clock_mhz     INTEGER,
  PRIMARY KEY (host_id, vendor, gpu_index, name)
);

-- One row per result a task followed on a host.
CREATE TABLE IF NOT EXISTS results (
  result_id       @ID@,
  host_id         BIGINT NOT NULL,
  workunit        TEXT NOT NULL,
  result_name     TEXT,              -- once a resources or run record named it
  project         TEXT,
  app_name        TEXT,
  app_friendly    TEXT,
  platform        TEXT,
  plan_class      TEXT,
  p_model         TEXT,
  received        BIGINT,            -- when the client received it
  deadline        BIGINT,            -- its report deadline
  first_seen      BIGINT,            -- cycle start of its first record
  last_seen       BIGINT,
  resources       TEXT,              -- the client's text, e.g. '1 CPUs', '0.5 CPUs + 1 NVIDIA GPU'
  claimed_cpus    DOUBLE PRECISION,  -- the processors of that text
  run_cycles      INTEGER,           -- cycles seen executing, weighted by the correction factor
  input_bytes     DOUBLE PRECISION,
  output_bytes    DOUBLE PRECISION,
  final_cpu_time  DOUBLE PRECISION,  -- seconds
  final_elapsed   DOUBLE PRECISION,  -- seconds
  finished        INTEGER NOT NULL DEFAULT 0,  -- 1 once its finish group is stored
  finished_at     BIGINT,            -- cycle start of its finish group
  samples         INTEGER NOT NULL DEFAULT 0,
  version_num     INTEGER,           -- the application version's number (101 for 1.01), once a version record named it
  own             INTEGER,           -- 1: the task's own result, whose output file this is
  -- The largest of its usage samples, stored with them when it first
  -- finished: the summaries read these, not every sample.
  peak_working_set BIGINT,
  peak_slot_kib    DOUBLE PRECISION,
  -- 1: one of the task's own results, finished with the figures the project's
  -- server holds of it (taskscope-report own-result); a finish group from
  -- the records replaces them.
  server_finish    INTEGER,
  -- Its limits record (NULL: unknown, as in files written before it): its
  -- work unit's rsc_fpops_est, rsc_fpops_bound, rsc_memory_bound (bytes),
  -- rsc_disk_bound (bytes), and the flops the client assumes for its version.
  fpops_est        DOUBLE PRECISION,
  fpops_bound      DOUBLE PRECISION,
  memory_bound     DOUBLE PRECISION,
  disk_bound       DOUBLE PRECISION,
  flops            DOUBLE PRECISION,
  -- Its failure record, for a result that ended in error or was aborted:
  -- the client's exit status and result state (3 error, 6 aborted), the
  -- CPU and elapsed seconds it ran.
  exit_status      BIGINT,
  failure_state    INTEGER,
  failure_cpu      DOUBLE PRECISION,
  failure_elapsed  DOUBLE PRECISION,
  UNIQUE (host_id, workunit)
);

-- The usage samples of a finished result, in the order they were taken
-- (at most one per cycle, further apart for results estimated long).
CREATE TABLE IF NOT EXISTS usage_samples (
  result_id           BIGINT NOT NULL,
  sample_no           INTEGER NOT NULL,  -- 0, 1, ...
  working_set_bytes   BIGINT,
  cpu_time            BIGINT,            -- seconds
  checkpoint_cpu_time BIGINT,            -- CPU seconds at its last checkpoint
  slot_kib            DOUBLE PRECISION,  -- slot directory size
  PRIMARY KEY (result_id, sample_no)
);

-- A project first seen executing in a task (once per project and task).
CREATE TABLE IF NOT EXISTS active_projects (
  file_id         BIGINT NOT NULL,
  line_offset     BIGINT NOT NULL,
  host_id         BIGINT,   -- the host id of the task's own project, as in hosts
  seen_at         BIGINT NOT NULL,
  project         TEXT NOT NULL,
  p_model         TEXT,
  p_ncpus         INTEGER,
  cpu_mhz         INTEGER,  -- processor clock measured then
  project_host_id BIGINT,   -- the id this project gave the host (NULL when unknown)
  PRIMARY KEY (file_id, line_offset)
);

CREATE TABLE IF NOT EXISTS projects (
  project_url TEXT PRIMARY KEY,
  project     TEXT NOT NULL
);

-- New work units the client received in a counting period, closed at closed_at.
CREATE TABLE IF NOT EXISTS new_work (
  file_id      BIGINT NOT NULL,
  line_offset  BIGINT NOT NULL,
  host_id      BIGINT,
  closed_at    BIGINT NOT NULL,
  project      TEXT NOT NULL,
  app_name     TEXT NOT NULL,
  app_friendly TEXT NOT NULL,
  work_units   INTEGER NOT NULL,
  PRIMARY KEY (file_id, line_offset)
);

-- Application sizes on disk, reported at the end of a task.
CREATE TABLE IF NOT EXISTS app_sizes (
  file_id      BIGINT NOT NULL,
  line_offset  BIGINT NOT NULL,
  host_id      BIGINT,
  reported_at  BIGINT NOT NULL,
  project      TEXT NOT NULL,
  app_name     TEXT NOT NULL,
  app_friendly TEXT NOT NULL,
  size_bytes   DOUBLE PRECISION,
  PRIMARY KEY (file_id, line_offset)
);

-- Summaries, kept up to date by every ingest in the same transaction as
-- the records, so that the report reads these and never every result. A
-- result's part is taken out before its row changes and put back after,
-- so they always equal a recomputation from the results. Values are
-- counted in log-scale buckets (see summary_sql.cpp), fine enough for
-- percentiles within 1 %; claimed processors by their exact value. A row
-- whose count fell to 0 may stay. Text keys are '' where the records named
-- nothing, version_num -1.

-- Per application version (project, application, version number, platform, plan class):
-- 'followed', 'finished', 'late' (bucket 0), and the distributions
-- 'elapsed', 'cpu_time' (s), 'used_cpus', 'claimed_cpus', 'working_set',
-- 'slot_size' (bytes, peaks), 'slack' (s, deadline - finish, negative
-- when late) and 'turnaround' (s, received to finished); 'claimed_cpus'
-- counts millionths of a processor, not buckets.
CREATE TABLE IF NOT EXISTS sum_versions (
  project     TEXT NOT NULL,
  app_name    TEXT NOT NULL,
  version_num INTEGER NOT NULL,
  platform    TEXT NOT NULL,
  plan_class  TEXT NOT NULL,
  metric      TEXT NOT NULL,
  bucket      INTEGER NOT NULL,
  n           BIGINT NOT NULL,
  PRIMARY KEY (project, app_name, version_num, platform, plan_class, metric, bucket)
);

-- The results that ended in error or were aborted, per application version
-- and exit status: n results, cpu_ms the CPU time they ran (milliseconds,
-- so that parts add and subtract exactly).
CREATE TABLE IF NOT EXISTS sum_failures (
  project     TEXT NOT NULL,
  app_name    TEXT NOT NULL,
  version_num INTEGER NOT NULL,
  platform    TEXT NOT NULL,
  plan_class  TEXT NOT NULL,
  exit_status BIGINT NOT NULL,
  n           BIGINT NOT NULL,
  cpu_ms      BIGINT NOT NULL,
  PRIMARY KEY (project, app_name, version_num, platform, plan_class, exit_status)
);

-- Per host and application version; elapsed_buckets sums the elapsed
-- time's bucket of the `timed` results (a geometric mean, in integers).
CREATE TABLE IF NOT EXISTS sum_hosts (
  host_id         BIGINT NOT NULL,
  project         TEXT NOT NULL,
  app_name        TEXT NOT NULL,
  version_num     INTEGER NOT NULL,
  platform        TEXT NOT NULL,
  plan_class      TEXT NOT NULL,
  followed        BIGINT NOT NULL,
  finished        BIGINT NOT NULL,
  late            BIGINT NOT NULL,
  timed           BIGINT NOT NULL,
  elapsed_buckets BIGINT NOT NULL,
  PRIMARY KEY (host_id, project, app_name, version_num, platform, plan_class)
);
-- The hosts of one application version: the report reads the figures
-- themselves of the versions with few results through their hosts' results
-- (an index on results would cost every ingest more than this one).
CREATE INDEX IF NOT EXISTS sum_hosts_by_version ON sum_hosts (project, app_name, version_num, platform, plan_class);

-- Per UTC day (seconds / 86400) and application: 'followed' (day first
-- seen), 'finished', 'late' (day finished) and 'elapsed' buckets.
CREATE TABLE IF NOT EXISTS sum_days (
  day      BIGINT NOT NULL,
  project  TEXT NOT NULL,
  app_name TEXT NOT NULL,
  metric   TEXT NOT NULL,
  bucket   INTEGER NOT NULL,
  n        BIGINT NOT NULL,
  PRIMARY KEY (day, project, app_name, metric, bucket)
);

-- Hosts reporting per day: results first seen or finished that day, per
-- application (so that the measurement's own can be left out).
CREATE TABLE IF NOT EXISTS sum_host_days (
  day      BIGINT NOT NULL,
  host_id  BIGINT NOT NULL,
  project  TEXT NOT NULL,
  app_name TEXT NOT NULL,
  n        BIGINT NOT NULL,
  PRIMARY KEY (day, host_id, project, app_name)
);

-- Per host, over every application version: what "hosts in trouble" reads
-- through the partial indexes below, not by grouping sum_hosts.
CREATE TABLE IF NOT EXISTS sum_host_totals (
  host_id  BIGINT PRIMARY KEY,
  followed BIGINT NOT NULL,
  finished BIGINT NOT NULL,
  late     BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS sum_host_totals_late ON sum_host_totals (late) WHERE late > 0;
CREATE INDEX IF NOT EXISTS sum_host_totals_unfinished ON sum_host_totals (host_id)
  WHERE followed >= 2 AND finished = 0;
-- A host's mean elapsed bucket on a version, read as a range above the fleet's.
CREATE INDEX IF NOT EXISTS sum_hosts_speed ON sum_hosts
  (project, app_name, version_num, platform, plan_class, (CAST(elapsed_buckets AS DOUBLE PRECISION) / timed)) WHERE timed > 0;

-- New work units per UTC day (closed_at / 86400) and application: new_work
-- only grows, so each ingest adds its own rows' sums.
CREATE TABLE IF NOT EXISTS sum_new_work (
  day        BIGINT NOT NULL,
  project    TEXT NOT NULL,
  app_name   TEXT NOT NULL,
  work_units BIGINT NOT NULL,
  PRIMARY KEY (day, project, app_name)
);

-- Hosts with a result followed: scope 'app' (key1 project, key2
-- application), 'platform' (key1 platform) and 'all' (keys ''). Kept by
-- taking out a touched host's part before its sum_hosts rows change and
-- putting it back after, as the other summaries.
CREATE TABLE IF NOT EXISTS sum_host_counts (
  scope TEXT NOT NULL,
  key1  TEXT NOT NULL,
  key2  TEXT NOT NULL,
  hosts BIGINT NOT NULL,
  PRIMARY KEY (scope, key1, key2)
);

-- The fleet's shape, per host description (kept by taking a touched host's
-- part out before its rows change and putting it back after): scope
-- 'hosts' (keys ''), 'cpu' (key1 processor model, key2 processors),
-- 'gpu' (key1 vendor, key2 model; n counts the GPUs), 'gpu_hosts' and
-- 'display' (key1 adapter). A known value is stored as '=' and the value,
-- an unknown one as ''. `hosts` counts hosts; n the rows behind them.
CREATE TABLE IF NOT EXISTS sum_fleet (
  scope TEXT NOT NULL,
  key1  TEXT NOT NULL,
  key2  TEXT NOT NULL,
  hosts BIGINT NOT NULL,
  n     BIGINT NOT NULL,
  PRIMARY KEY (scope, key1, key2)
);
-- The largest GPU of a model, read for the few models shown.
CREATE INDEX IF NOT EXISTS gpus_units ON gpus (vendor, name, compute_units);
CREATE INDEX IF NOT EXISTS gpus_clock ON gpus (vendor, name, clock_mhz);

-- The friendly names an application's results carry, n results each: a
-- later record may name a result otherwise, so a name can go out of use.
-- (It replaced sum_app_names, which counted nothing and is dropped when
-- the summaries are made anew.)
CREATE TABLE IF NOT EXISTS sum_friendly_names (
  project      TEXT NOT NULL,
  app_name     TEXT NOT NULL,
  app_friendly TEXT NOT NULL,
  n            BIGINT NOT NULL,
  PRIMARY KEY (project, app_name, app_friendly)
);

-- The task's own results per application (a result whose name the output
-- file's own name carries, see ingest): an application with one is the
-- measurement itself, which the report shows apart from those observed.
-- The last table made: a database without it gets its summaries made
-- anew (their keys and buckets changed with it).
CREATE TABLE IF NOT EXISTS sum_own_apps (
  project  TEXT NOT NULL,
  app_name TEXT NOT NULL,
  n        BIGINT NOT NULL,
  PRIMARY KEY (project, app_name)
);

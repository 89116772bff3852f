/*
 * Builds and upgrades the PostgreSQL job queue, in which sweeps own jobs and one counter row per
 * sweep and city sums up their states. MakeLedgerSchema runs the base statements and then the
 * upgrade, whose triggers from then on keep the counters in step with each insert, delete,
 * truncate and counted state change, so no C++ code here touches them. CanReadJobCounters tells a
 * caller whether those sums can be queried on its connection. TidyLedgerAfterPlan refreshes the
 * planner's statistics and names the counters table, so it belongs after the schema has been made.
 */
#include "search/PgLedgerSchema.h"

#include "results/PgConnection.h"

namespace {

// The tables as the first builds made them; kept as they were, so both kinds of build can
// share one queue.
const char* const Tables[] = {
    "SELECT pg_advisory_xact_lock(hashtext('quillon ledger'))",
    R"(CREATE TABLE IF NOT EXISTS quillon_sweeps(
  id bigserial PRIMARY KEY,
  definition text NOT NULL,
  province text NOT NULL,
  pages integer NOT NULL,
  skip_known boolean NOT NULL DEFAULT false,
  state text NOT NULL DEFAULT 'open',
  planned timestamptz NOT NULL DEFAULT now(),
  updated timestamptz NOT NULL DEFAULT now()))",
    R"(CREATE TABLE IF NOT EXISTS quillon_jobs(
  id bigserial PRIMARY KEY,
  sweep bigint NOT NULL REFERENCES quillon_sweeps(id) ON DELETE CASCADE,
  city_index integer NOT NULL,
  city text NOT NULL,
  page integer NOT NULL,
  state text NOT NULL DEFAULT 'waiting',
  worker text,
  lease_until timestamptz,
  claims integer NOT NULL DEFAULT 0,
  claimed_at timestamptz,
  failures integer NOT NULL DEFAULT 0,
  error text,
  row_count integer NOT NULL DEFAULT 0,
  rowid_before bigint,
  pending text,
  finished timestamptz,
  UNIQUE (sweep, city_index, page)))",
    "CREATE INDEX IF NOT EXISTS quillon_jobs_queue ON quillon_jobs (state, sweep, city_index, "
    "page)",
};

// What a queue at scale needs, added once; the counters table marks a queue that has it.
// The trigger is made before the counters are filled: from then on no job changes until
// this transaction ends, so the fill and the trigger count every job once.
const char* const Upgrade = R"SQL(DO $upgrade$
BEGIN
  IF to_regclass('quillon_sweep_cities') IS NOT NULL THEN
    RETURN;
  END IF;
  LOCK TABLE quillon_jobs IN SHARE ROW EXCLUSIVE MODE;

  -- A claim takes the first entry of one of these: waiting jobs in queue order, claimed
  -- ones in the order their leases end. Only the jobs in that state are in each.
  CREATE INDEX IF NOT EXISTS quillon_jobs_waiting ON quillon_jobs (sweep, city_index, page)
    WHERE state = 'waiting';
  CREATE INDEX IF NOT EXISTS quillon_jobs_leased ON quillon_jobs (sweep, lease_until)
    WHERE state = 'claimed';
  -- The pace: the jobs of a sweep ended lately.
  CREATE INDEX IF NOT EXISTS quillon_jobs_ended ON quillon_jobs (sweep, finished)
    WHERE state IN ('done', 'failed');
  CREATE INDEX IF NOT EXISTS quillon_sweeps_open ON quillon_sweeps (id) WHERE state = 'open';

  CREATE TABLE quillon_sweep_cities(
    sweep bigint NOT NULL REFERENCES quillon_sweeps(id) ON DELETE CASCADE,
    city_index integer NOT NULL,
    city text NOT NULL,
    jobs integer NOT NULL DEFAULT 0,
    done integer NOT NULL DEFAULT 0,
    failed integer NOT NULL DEFAULT 0,
    storing integer NOT NULL DEFAULT 0,
    row_count bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (sweep, city_index));

  -- Jobs planned, deleted or cleared: counted per statement, a plan's thousands of jobs at
  -- once.
  CREATE OR REPLACE FUNCTION quillon_count_jobs() RETURNS trigger LANGUAGE plpgsql AS $fn$
  BEGIN
    IF TG_OP = 'INSERT' THEN
      INSERT INTO quillon_sweep_cities AS c
        (sweep, city_index, city, jobs, done, failed, storing, row_count)
      SELECT sweep, city_index, min(city), count(*),
             count(*) FILTER (WHERE state = 'done'), count(*) FILTER (WHERE state = 'failed'),
             count(*) FILTER (WHERE state = 'storing'),
             coalesce(sum(row_count) FILTER (WHERE state = 'done'), 0)
      FROM quillon_new_jobs GROUP BY sweep, city_index
      ON CONFLICT (sweep, city_index) DO UPDATE SET jobs = c.jobs + excluded.jobs,
        done = c.done + excluded.done, failed = c.failed + excluded.failed,
        storing = c.storing + excluded.storing, row_count = c.row_count + excluded.row_count;
    ELSIF TG_OP = 'DELETE' THEN
      UPDATE quillon_sweep_cities c SET jobs = c.jobs - o.jobs, done = c.done - o.done,
        failed = c.failed - o.failed, storing = c.storing - o.storing,
        row_count = c.row_count - o.row_count
      FROM (SELECT sweep, city_index, count(*) AS jobs,
                   count(*) FILTER (WHERE state = 'done') AS done,
                   count(*) FILTER (WHERE state = 'failed') AS failed,
                   count(*) FILTER (WHERE state = 'storing') AS storing,
                   coalesce(sum(row_count) FILTER (WHERE state = 'done'), 0) AS row_count
            FROM quillon_old_jobs GROUP BY sweep, city_index) o
      WHERE c.sweep = o.sweep AND c.city_index = o.city_index;
    ELSE
      DELETE FROM quillon_sweep_cities;
    END IF;
    RETURN NULL;
  END $fn$;

  -- One job changed: its share of the counters moves. Claims, releases and renewals change
  -- nothing counted and never get here (see the trigger's condition), so they never wait
  -- for a counter row.
  CREATE OR REPLACE FUNCTION quillon_count_job() RETURNS trigger LANGUAGE plpgsql AS $fn$
  BEGIN
    IF OLD.sweep = NEW.sweep AND OLD.city_index = NEW.city_index THEN
      UPDATE quillon_sweep_cities SET
        done = done + (NEW.state = 'done')::integer - (OLD.state = 'done')::integer,
        failed = failed + (NEW.state = 'failed')::integer - (OLD.state = 'failed')::integer,
        storing = storing + (NEW.state = 'storing')::integer - (OLD.state = 'storing')::integer,
        row_count = row_count + CASE WHEN NEW.state = 'done' THEN NEW.row_count ELSE 0 END
                              - CASE WHEN OLD.state = 'done' THEN OLD.row_count ELSE 0 END
      WHERE sweep = NEW.sweep AND city_index = NEW.city_index;
    ELSE
      UPDATE quillon_sweep_cities SET jobs = jobs - 1,
        done = done - (OLD.state = 'done')::integer,
        failed = failed - (OLD.state = 'failed')::integer,
        storing = storing - (OLD.state = 'storing')::integer,
        row_count = row_count - CASE WHEN OLD.state = 'done' THEN OLD.row_count ELSE 0 END
      WHERE sweep = OLD.sweep AND city_index = OLD.city_index;
      INSERT INTO quillon_sweep_cities AS c
        (sweep, city_index, city, jobs, done, failed, storing, row_count)
      VALUES (NEW.sweep, NEW.city_index, NEW.city, 1, (NEW.state = 'done')::integer,
              (NEW.state = 'failed')::integer, (NEW.state = 'storing')::integer,
              CASE WHEN NEW.state = 'done' THEN NEW.row_count ELSE 0 END)
      ON CONFLICT (sweep, city_index) DO UPDATE SET jobs = c.jobs + 1,
        done = c.done + excluded.done, failed = c.failed + excluded.failed,
        storing = c.storing + excluded.storing, row_count = c.row_count + excluded.row_count;
    END IF;
    RETURN NULL;
  END $fn$;

  DROP TRIGGER IF EXISTS quillon_jobs_planned ON quillon_jobs;
  DROP TRIGGER IF EXISTS quillon_jobs_changed ON quillon_jobs;
  DROP TRIGGER IF EXISTS quillon_jobs_deleted ON quillon_jobs;
  DROP TRIGGER IF EXISTS quillon_jobs_cleared ON quillon_jobs;
  CREATE TRIGGER quillon_jobs_planned AFTER INSERT ON quillon_jobs
    REFERENCING NEW TABLE AS quillon_new_jobs
    FOR EACH STATEMENT EXECUTE FUNCTION quillon_count_jobs();
  CREATE TRIGGER quillon_jobs_changed AFTER UPDATE ON quillon_jobs FOR EACH ROW
    WHEN (OLD.state IS DISTINCT FROM NEW.state
          AND (OLD.state IN ('done', 'failed', 'storing')
               OR NEW.state IN ('done', 'failed', 'storing'))
          OR OLD.row_count IS DISTINCT FROM NEW.row_count AND NEW.state = 'done'
          OR OLD.sweep IS DISTINCT FROM NEW.sweep
          OR OLD.city_index IS DISTINCT FROM NEW.city_index)
    EXECUTE FUNCTION quillon_count_job();
  CREATE TRIGGER quillon_jobs_deleted AFTER DELETE ON quillon_jobs
    REFERENCING OLD TABLE AS quillon_old_jobs
    FOR EACH STATEMENT EXECUTE FUNCTION quillon_count_jobs();
  CREATE TRIGGER quillon_jobs_cleared AFTER TRUNCATE ON quillon_jobs
    FOR EACH STATEMENT EXECUTE FUNCTION quillon_count_jobs();

  INSERT INTO quillon_sweep_cities
    (sweep, city_index, city, jobs, done, failed, storing, row_count)
  SELECT sweep, city_index, min(city), count(*),
         count(*) FILTER (WHERE state = 'done'), count(*) FILTER (WHERE state = 'failed'),
         count(*) FILTER (WHERE state = 'storing'),
         coalesce(sum(row_count) FILTER (WHERE state = 'done'), 0)
  FROM quillon_jobs GROUP BY sweep, city_index;
END
$upgrade$)SQL";

// Turns one of the fixed SQL literals into the QString handed to Exec. The text is passed on
// whole, with no values filled in, so each statement has to be complete as written and end in a
// NUL.
QString Q(const char* sql) {
    return QString::fromUtf8(sql);
}

} // namespace

// Can be run again on a queue that exists: the base statements skip what is there by name alone,
// and the upgrade returns at once when it finds the counters table. So a column added to a CREATE
// TABLE text here does not reach a queue made earlier; that takes an ALTER of its own.
void MakeLedgerSchema(TPgConnection& connection) {
    // One transaction around everything, because the advisory lock taken by the first statement
    // lasts until the transaction ends. Two workers starting together thus go one after the other:
    // the second waits, then finds the tables and the counters in place. Outside a transaction the
    // lock would be gone after its own statement, and two concurrent CREATE ... IF NOT EXISTS can
    // still collide.
    connection.Transaction([&] {
        // The array order matters: the lock comes first, quillon_sweeps before quillon_jobs, whose
        // foreign key refers to it, and the index after the table it covers.
        for (const char* statement : Tables)
            connection.Exec(Q(statement));
        // Comes last because it locks, indexes and reads quillon_jobs. On the first run, writers
        // of jobs wait until commit. Say a city has three jobs, two done with 10 and 5 rows and
        // one waiting: the fill writes jobs 3, done 2, row_count 15. When the third later goes
        // from claimed to done with 4 rows, the row trigger makes that done 3, row_count 19; its
        // earlier step from waiting to claimed fired nothing. Since the table's presence ends the
        // script early, an edit to a trigger function here does not reach queues already upgraded.
        connection.Exec(Q(Upgrade));
    });
}

// False covers two cases alike: the counters table does not exist, or this role may not SELECT
// from it. to_regclass gives NULL for an unknown name instead of raising an error,
// has_table_privilege passes the NULL on, and coalesce makes it false.
bool CanReadJobCounters(TPgConnection& connection) {
    // The query has no FROM, so it yields exactly one row and cell (0, 0) is there to read;
    // PostgreSQL writes a true boolean as "t" in text form.
    return connection
               .Exec(Q("SELECT coalesce(has_table_privilege("
                       "to_regclass('quillon_sweep_cities'), 'SELECT'), false)"))
               .Text(0, 0) == QStringLiteral("t");
}

// Must be called outside a transaction, since PostgreSQL refuses VACUUM inside one; it cannot move
// into the block of MakeLedgerSchema. A plan may add thousands of jobs at once, and until
// statistics are renewed the planner would choose its indexes by the table's earlier size.
void TidyLedgerAfterPlan(TPgConnection& connection) {
    // A role that does not own the tables gets a warning, not an error. Pages vacuumed
    // before are skipped: each plan pays for its own jobs.
    connection.Exec(Q("VACUUM (ANALYZE) quillon_jobs"));
    // A statement of its own: sent in one string with the VACUUM, both would share an implicit
    // transaction and the VACUUM would fail. Both tables have to exist, or ANALYZE raises an
    // error.
    connection.Exec(Q("ANALYZE quillon_sweeps, quillon_sweep_cities"));
}

#include "search/PgSweepLedger.h"

#include "refdata/PublicUnit.h"
#include "results/PgConnection.h"
#include "results/PgResultStore.h"
#include "search/PgLedgerSchema.h"
#include "search/PgQueueStatements.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

const QString UsernameColumn = QStringLiteral("Username");

QString Number(qint64 value) {
    return QString::number(value);
}

QString Q(const char* sql) {
    return QString::fromUtf8(sql);
}

// Thrown inside a page's transaction to roll it back when the job was taken over.
struct TLeaseLost {};

} // namespace

TPgSweepLedger::TPgSweepLedger(const QString& uri, TLedgerAccess access)
    : FConnection(std::make_shared<TPgConnection>(uri)),
      FStore(std::make_unique<TPgResultStore>(FConnection)) {
    if (access == TLedgerAccess::Read) {
        // Nothing made, nothing changed: a role that may only read sees the queue as it is.
        FConnection->SetUp(Q("SET default_transaction_read_only = on"));
        FHasTables = FConnection
                         ->Exec(Q("SELECT to_regclass('quillon_sweeps') IS NOT NULL "
                                  "AND to_regclass('quillon_jobs') IS NOT NULL"))
                         .Text(0, 0) == QStringLiteral("t");
        FCounted = FHasTables && CanReadJobCounters(*FConnection);
        return;
    }
    MakeLedgerSchema(*FConnection);
}

void TPgSweepLedger::RideOutOutages(TPgRecovery recovery) {
    FConnection->RideOutOutages(std::move(recovery));
}

TPgSweepLedger::~TPgSweepLedger() = default;

qint64 TPgSweepLedger::InsertSweep(const TSweepDefinition& sweep, bool skipKnown) {
    const qint64 id =
        FConnection
            ->Exec(Q("INSERT INTO quillon_sweeps(definition, province, pages, skip_known) "
                     "VALUES ($1, $2, $3::integer, $4::boolean) RETURNING id"),
                   {SweepDefinitionText(sweep), sweep.Province, Number(sweep.PageCount),
                    skipKnown ? QStringLiteral("true") : QStringLiteral("false")})
            .Int(0, 0);
    const QString cities =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sweep.Cities)).toJson());
    FConnection->Exec(Q("INSERT INTO quillon_jobs(sweep, city_index, city, page) "
                        "SELECT $1::bigint, c.ord - 1, c.city, p "
                        "FROM json_array_elements_text($2::json) WITH ORDINALITY AS c(city, ord), "
                        "generate_series(1, $3::integer) AS p ORDER BY c.ord, p"),
                      {Number(id), cities, Number(std::max(1, sweep.PageCount))});
    return id;
}

qint64 TPgSweepLedger::Plan(const TSweepDefinition& sweep, bool skipKnown) {
    qint64 id = 0;
    FConnection->Transaction([&] {
        id = InsertSweep(sweep, skipKnown);
        for (const QString& city : sweep.Cities) {
            CreateUserTable(*FStore, city);
            if (skipKnown)
                FStore->CreateIndex(city, UsernameColumn);
        }
    });
    // Without statistics the planner takes the fresh jobs for a handful; and autovacuum,
    // left to find the new jobs itself, would halve the first minute's claims.
    TidyLedgerAfterPlan(*FConnection);
    return id;
}

std::optional<TSharedSweep> TPgSweepLedger::FindSweep(qint64 id) {
    std::optional<TSharedSweep> found;
    if (!FHasTables)
        return found;
    FConnection->Retrying([&] {
        const TPgResult r = FConnection->Exec(
            Q("SELECT definition, skip_known FROM quillon_sweeps WHERE id = $1::bigint"),
            {Number(id)});
        if (r.RowCount() > 0)
            found = TSharedSweep{id, SweepDefinitionFromText(r.Text(0, 0)),
                                 r.Text(0, 1) == QStringLiteral("t")};
    });
    return found;
}

namespace {

TSweepJob JobOf(const TPgResult& r) {
    return TSweepJob{r.Int(0, 0), r.Int(0, 1), static_cast<int>(r.Int(0, 2)), r.Text(0, 3),
                     static_cast<int>(r.Int(0, 4))};
}

// A job claimed under this worker's name that it does not know it holds: the answer to its
// claim was lost. Its lease starts again; it was claimed once.
const char* const ClaimMine = R"SQL(UPDATE quillon_jobs j
SET lease_until = now() + make_interval(secs => $2::integer)
FROM (SELECT q.id FROM quillon_jobs q JOIN quillon_sweeps s ON s.id = q.sweep
      WHERE q.state = 'claimed' AND q.worker = $1 AND q.id <> ALL ($4::bigint[])
        AND s.state = 'open' AND ($3::bigint = 0 OR q.sweep = $3::bigint)
      ORDER BY q.sweep, q.city_index, q.page LIMIT 1 FOR UPDATE OF q SKIP LOCKED) mine
WHERE j.id = mine.id RETURNING j.id, j.sweep, j.city_index, j.city, j.page)SQL";

} // namespace

// The next job walks two indexes in order and locks one row, whatever the queue's length:
// per open sweep in order, a job whose lease ran out (the longest out first), else its first
// waiting job by city and page. A job of a worker that went away goes on before the rest
// of its sweep. The walk steps from sweep to sweep by min(id), so nothing is sorted, and
// it ends at the first sweep with a job. (FOR UPDATE is refused in UNION arms; coalesce
// runs the second subquery only when the first found nothing.)
const char* const PgClaimNextJob = R"SQL(WITH RECURSIVE walk(sweep, job) AS (
  SELECT 0::bigint, NULL::bigint
  UNION ALL
  SELECT s.id, coalesce(
    (SELECT q.id FROM quillon_jobs q
     WHERE q.sweep = s.id AND q.state = 'claimed' AND q.lease_until < now()
       AND q.id <> ALL ($4::bigint[])
     ORDER BY q.lease_until LIMIT 1 FOR UPDATE OF q SKIP LOCKED),
    (SELECT q.id FROM quillon_jobs q
     WHERE q.sweep = s.id AND q.state = 'waiting' AND q.id <> ALL ($4::bigint[])
     ORDER BY q.city_index, q.page LIMIT 1 FOR UPDATE OF q SKIP LOCKED))
  FROM walk w CROSS JOIN LATERAL (
    SELECT min(id) AS id FROM quillon_sweeps
    WHERE state = 'open' AND id > w.sweep AND ($3::bigint = 0 OR id = $3::bigint)) s
  WHERE w.job IS NULL AND s.id IS NOT NULL)
UPDATE quillon_jobs j SET state = 'claimed', worker = $1,
  claims = j.claims + CASE WHEN j.state = 'claimed' AND j.worker = $1 THEN 0 ELSE 1 END,
  claimed_at = CASE WHEN j.state = 'claimed' AND j.worker = $1 THEN j.claimed_at ELSE now() END,
  lease_until = now() + make_interval(secs => $2::integer)
FROM (SELECT job FROM walk WHERE job IS NOT NULL LIMIT 1) next
WHERE j.id = next.job RETURNING j.id, j.sweep, j.city_index, j.city, j.page)SQL";

std::optional<TSweepJob> TPgSweepLedger::Claim(const QString& worker, qint64 sweep,
                                               int leaseSeconds, const QList<qint64>& held) {
    // Asked again after a lost connection, a job the worker holds already comes first: a
    // claim whose answer was lost on the way is taken up, not left to wait out its lease.
    // The jobs the worker knows it holds are never that job.
    QStringList heldIds;
    for (const qint64 id : held)
        heldIds << Number(id);
    const QString heldArray = QLatin1Char('{') + heldIds.join(QLatin1Char(',')) + QLatin1Char('}');
    const QStringList values{worker, Number(leaseSeconds), Number(sweep), heldArray};
    std::optional<TSweepJob> job;
    bool again = false;
    FConnection->Retrying([&] {
        job.reset();
        if (again) {
            const TPgResult mine = FConnection->Exec(Q(ClaimMine), values);
            if (mine.RowCount() > 0) {
                job = JobOf(mine);
                return;
            }
        }
        again = true;
        const TPgResult r = FConnection->Exec(Q(PgClaimNextJob), values);
        if (r.RowCount() > 0)
            job = JobOf(r);
    });
    return job;
}

bool TPgSweepLedger::Renew(const TSweepJob& job, const QString& worker, int leaseSeconds) {
    bool mine = false;
    FConnection->Retrying([&] {
        mine = FConnection
                   ->Exec(Q("UPDATE quillon_jobs SET lease_until = now() + "
                            "make_interval(secs => $3::integer) "
                            "WHERE id = $1::bigint AND worker = $2 AND state = 'claimed'"),
                          {Number(job.Id), worker, Number(leaseSeconds)})
                   .Affected() == 1;
    });
    return mine;
}

std::optional<TStoredPage> TPgSweepLedger::StorePage(const TSweepJob& job, const QString& worker,
                                                     const QList<QStringList>& rows,
                                                     bool skipKnown) {
    TStoredPage stored;
    try {
        // Run again after a lost connection, unless its commit is found to have gone through.
        FConnection->Transaction([&] {
            stored = {};
            // With known members skipped the city's writers take turns: a member looked for
            // here cannot be stored by another worker before this page is committed.
            if (skipKnown)
                FStore->LockTable(job.City);
            // The job is held from here to the commit; its done mark comes last, so the
            // sweep's counter row, which every worker of the city changes, is held only for
            // the commit.
            const TPgResult mine = FConnection->Exec(
                Q("SELECT id FROM quillon_jobs WHERE id = $1::bigint AND worker = $2 "
                  "AND state = 'claimed' FOR UPDATE"),
                {Number(job.Id), worker});
            if (mine.RowCount() == 0)
                throw TLeaseLost{};
            CreateUserTable(*FStore, job.City);
            QList<QStringList> fresh;
            QSet<QString> names;
            for (const QStringList& row : rows) {
                if (skipKnown && (names.contains(row.value(0)) ||
                                  FStore->Contains(job.City, UsernameColumn, row.value(0)))) {
                    ++stored.Skipped;
                    continue;
                }
                names.insert(row.value(0));
                fresh << row;
            }
            FStore->InsertRows(job.City, fresh);
            stored.Rows = static_cast<int>(fresh.size());
            FConnection->Exec(Q("UPDATE quillon_jobs SET state = 'done', finished = now(), "
                                "lease_until = NULL, error = NULL, row_count = $2::integer "
                                "WHERE id = $1::bigint"),
                              {Number(job.Id), Number(stored.Rows)});
        });
    } catch (const TLeaseLost&) {
        return std::nullopt;
    }
    MarkFinishedWhenDone(job.Sweep);
    return stored;
}

bool TPgSweepLedger::FailPage(const TSweepJob& job, const QString& worker, const QString& error) {
    bool failed = false;
    FConnection->Transaction([&] {
        const TPgResult r = FConnection->Exec(
            Q("UPDATE quillon_jobs SET failures = failures + 1, error = $3, worker = NULL, "
              "lease_until = NULL, "
              "state = CASE WHEN failures + 1 >= 3 THEN 'failed' ELSE 'waiting' END, "
              "finished = CASE WHEN failures + 1 >= 3 THEN now() END "
              "WHERE id = $1::bigint AND worker = $2 AND state = 'claimed' RETURNING state"),
            {Number(job.Id), worker, error});
        failed = r.RowCount() == 1 && r.Text(0, 0) == QStringLiteral("failed");
    });
    if (failed)
        MarkFinishedWhenDone(job.Sweep);
    return failed;
}

void TPgSweepLedger::Release(const TSweepJob& job, const QString& worker) {
    FConnection->Retrying([&] {
        FConnection->Exec(Q("UPDATE quillon_jobs SET state = 'waiting', worker = NULL, "
                            "lease_until = NULL WHERE id = $1::bigint AND worker = $2 "
                            "AND state = 'claimed'"),
                          {Number(job.Id), worker});
    });
}

// Run after the page's own commit: of two workers ending the last two jobs at once, the
// later one sees both done (the counters of one city are changed one transaction at a time).
void TPgSweepLedger::MarkFinishedWhenDone(qint64 sweep) {
    FConnection->Retrying([&] {
        FConnection->Exec(Q("UPDATE quillon_sweeps SET state = 'finished', updated = now() "
                            "WHERE id = $1::bigint AND state = 'open' AND NOT EXISTS "
                            "(SELECT 1 FROM quillon_sweep_cities WHERE sweep = $1::bigint "
                            "AND done + failed < jobs)"),
                          {Number(sweep)});
    });
}

bool TPgSweepLedger::HasOpenJobs(qint64 sweep) {
    bool open = false;
    FConnection->Retrying([&] {
        open = FConnection
                   ->Exec(Q("SELECT EXISTS (SELECT 1 FROM quillon_sweeps s "
                            "JOIN quillon_sweep_cities c ON c.sweep = s.id "
                            "WHERE s.state = 'open' AND ($1::bigint = 0 OR s.id = $1::bigint) "
                            "AND c.done + c.failed + c.storing < c.jobs)"),
                          {Number(sweep)})
                   .Text(0, 0) == QStringLiteral("t");
    });
    return open;
}

QList<TSweepStatus> TPgSweepLedger::Status(qint64 sweep, bool perCity) {
    QList<TSweepStatus> sweeps;
    if (FHasTables)
        FConnection->Retrying([&] { sweeps = ReadStatus(sweep, perCity); });
    return sweeps;
}

namespace {

// Per sweep and city: id, province, pages, city index, city, done, failed, waiting, under
// way, rows.
const char* const CountedStatus = R"SQL(SELECT s.id, s.province, s.pages, c.city_index, c.city,
  c.done, c.failed, c.jobs - c.done - c.failed - c.storing - coalesce(l.jobs, 0),
  c.storing + coalesce(l.jobs, 0), c.row_count
FROM quillon_sweeps s JOIN quillon_sweep_cities c ON c.sweep = s.id
LEFT JOIN (SELECT sweep, city_index, count(*) AS jobs FROM quillon_jobs
           WHERE state = 'claimed' AND ($1::bigint = 0 OR sweep = $1::bigint)
           GROUP BY sweep, city_index) l ON l.sweep = c.sweep AND l.city_index = c.city_index
WHERE ($1::bigint = 0 OR s.id = $1::bigint) AND c.jobs > 0
ORDER BY s.id, c.city_index)SQL";

const char* const RecountedStatus = R"SQL(SELECT s.id, s.province, s.pages, q.city_index, q.city,
  count(*) FILTER (WHERE q.state = 'done'), count(*) FILTER (WHERE q.state = 'failed'),
  count(*) FILTER (WHERE q.state = 'waiting'),
  count(*) FILTER (WHERE q.state NOT IN ('done', 'failed', 'waiting')),
  coalesce(sum(q.row_count) FILTER (WHERE q.state = 'done'), 0)
FROM quillon_sweeps s JOIN quillon_jobs q ON q.sweep = s.id
WHERE $1::bigint = 0 OR s.id = $1::bigint
GROUP BY s.id, q.city_index, q.city ORDER BY s.id, q.city_index)SQL";

} // namespace

QList<TSweepStatus> TPgSweepLedger::ReadStatus(qint64 sweep, bool perCity) {
    const QString filter = Number(sweep);
    // From the counters, with the jobs under a lease counted in their small index; a queue
    // without readable counters is counted job by job.
    const TPgResult jobs =
        FConnection->Exec(FCounted ? Q(CountedStatus) : Q(RecountedStatus), {filter});
    QList<TSweepStatus> sweeps;
    for (int i = 0; i < jobs.RowCount(); ++i) {
        if (sweeps.isEmpty() || sweeps.last().Id != jobs.Int(i, 0)) {
            TSweepStatus s;
            s.Id = jobs.Int(i, 0);
            s.Province = jobs.Text(i, 1);
            s.PageCount = static_cast<int>(jobs.Int(i, 2));
            sweeps << s;
        }
        TSweepStatus& s = sweeps.last();
        TCityJobs city;
        city.City = jobs.Text(i, 4);
        city.Jobs.Done = static_cast<int>(jobs.Int(i, 5));
        city.Jobs.Failed = static_cast<int>(jobs.Int(i, 6));
        city.Jobs.Waiting = static_cast<int>(jobs.Int(i, 7));
        city.Jobs.Claimed = static_cast<int>(jobs.Int(i, 8));
        city.Jobs.Rows = jobs.Int(i, 9);
        ++s.CityCount;
        s.Jobs.Done += city.Jobs.Done;
        s.Jobs.Failed += city.Jobs.Failed;
        s.Jobs.Waiting += city.Jobs.Waiting;
        s.Jobs.Claimed += city.Jobs.Claimed;
        s.Jobs.Rows += city.Jobs.Rows;
        if (perCity)
            s.Cities << city;
    }
    // The pace: jobs ended in the last ten minutes over the time since the first of them
    // was claimed (at most those ten minutes).
    const TPgResult pace = FConnection->Exec(
        Q("SELECT sweep, count(*), extract(epoch FROM now() - greatest(min(claimed_at), "
          "now() - interval '10 minutes')) FROM quillon_jobs "
          "WHERE state IN ('done', 'failed') AND finished > now() - interval '10 minutes' "
          "AND ($1::bigint = 0 OR sweep = $1::bigint) GROUP BY sweep"),
        {filter});
    for (int i = 0; i < pace.RowCount(); ++i) {
        const double seconds = pace.Text(i, 2).toDouble();
        for (TSweepStatus& s : sweeps) {
            if (s.Id != pace.Int(i, 0) || seconds <= 0)
                continue;
            s.PagesPerMinute = static_cast<double>(pace.Int(i, 1)) * 60.0 / seconds;
            s.SecondsLeft = static_cast<int>(std::lround(s.Jobs.Open() * 60.0 / s.PagesPerMinute));
        }
    }
    // A job claimed a while ago and not done yet may belong to a worker that is gone: it
    // comes free only when its lease runs out, so the sweep cannot end before then.
    const TPgResult leases = FConnection->Exec(
        Q("SELECT sweep, extract(epoch FROM max(lease_until) - now()) FROM quillon_jobs "
          "WHERE state = 'claimed' AND lease_until > now() AND claimed_at < now() - "
          "make_interval(secs => $2::integer) AND ($1::bigint = 0 OR sweep = $1::bigint) "
          "GROUP BY sweep"),
        {filter, Number(LongClaimSeconds)});
    for (int i = 0; i < leases.RowCount(); ++i)
        for (TSweepStatus& s : sweeps)
            if (s.Id == leases.Int(i, 0))
                s.SecondsLeft = std::max(s.SecondsLeft,
                                         static_cast<int>(std::ceil(leases.Text(i, 1).toDouble())));
    for (TSweepStatus& s : sweeps)
        if (s.Jobs.Open() == 0)
            s.SecondsLeft = 0;
    return sweeps;
}

QStringList TPgSweepLedger::Failures(qint64 sweep) {
    QStringList lines;
    if (!FHasTables)
        return lines;
    FConnection->Retrying([&] {
        const TPgResult r = FConnection->Exec(
            Q("SELECT city, page, error FROM quillon_jobs WHERE state = 'failed' "
              "AND ($1::bigint = 0 OR sweep = $1::bigint) ORDER BY sweep, city_index, page"),
            {Number(sweep)});
        lines.clear();
        for (int i = 0; i < r.RowCount(); ++i)
            lines
                << QStringLiteral("%1 第 %2 页: %3").arg(r.Text(i, 0), r.Text(i, 1), r.Text(i, 2));
    });
    return lines;
}

// The one-machine protocol of the interface, on the same tables: a run that notes its
// pages here resumes as it would with the ledger file.

std::optional<TUnfinishedSweep> TPgSweepLedger::FindUnfinished(const TSweepDefinition& sweep) {
    const TPgResult found =
        FConnection->Exec(Q("SELECT id FROM quillon_sweeps WHERE definition = $1 "
                            "AND state = 'open' ORDER BY id DESC LIMIT 1"),
                          {SweepDefinitionText(sweep)});
    if (found.RowCount() == 0)
        return std::nullopt;
    TUnfinishedSweep open;
    open.Id = found.Int(0, 0);
    const TPgResult next = FConnection->Exec(
        Q("SELECT city_index, page, (SELECT coalesce(sum(row_count), 0) FROM quillon_jobs "
          "WHERE sweep = $1::bigint AND state = 'done') FROM quillon_jobs "
          "WHERE sweep = $1::bigint AND state <> 'done' ORDER BY city_index, page LIMIT 1"),
        {Number(open.Id)});
    if (next.RowCount() == 0)
        return std::nullopt;
    open.CityIndex = static_cast<int>(next.Int(0, 0));
    open.City = sweep.Cities.value(open.CityIndex);
    open.Page = static_cast<int>(next.Int(0, 1));
    open.Rows = next.Int(0, 2);
    return open;
}

qint64 TPgSweepLedger::BeginSweep(const TSweepDefinition& sweep) {
    qint64 id = 0;
    FConnection->Transaction([&] {
        FConnection->Exec(Q("DELETE FROM quillon_sweeps WHERE definition = $1 AND state = 'open'"),
                          {SweepDefinitionText(sweep)});
        id = InsertSweep(sweep, false);
    });
    return id;
}

QSet<TPageKey> TPgSweepLedger::DonePages(qint64 sweep) {
    const TPgResult r = FConnection->Exec(
        Q("SELECT city_index, page FROM quillon_jobs WHERE sweep = $1::bigint AND state = 'done'"),
        {Number(sweep)});
    QSet<TPageKey> done;
    for (int i = 0; i < r.RowCount(); ++i)
        done.insert({static_cast<int>(r.Int(i, 0)), static_cast<int>(r.Int(i, 1))});
    return done;
}

QList<TPageUnderWay> TPgSweepLedger::PagesUnderWay(qint64 sweep) {
    const TPgResult r = FConnection->Exec(
        Q("SELECT city_index, page, rowid_before, pending FROM quillon_jobs "
          "WHERE sweep = $1::bigint AND state = 'storing' ORDER BY city_index, page"),
        {Number(sweep)});
    QList<TPageUnderWay> pages;
    for (int i = 0; i < r.RowCount(); ++i) {
        TPageUnderWay page;
        page.CityIndex = static_cast<int>(r.Int(i, 0));
        page.Page = static_cast<int>(r.Int(i, 1));
        page.RowIdBefore = r.Int(i, 2);
        page.Rows = PendingRowsFromText(r.Text(i, 3).toUtf8());
        pages << page;
    }
    return pages;
}

void TPgSweepLedger::BeginPage(qint64 sweep, const QString& city, const TPageUnderWay& page) {
    FConnection->Exec(
        Q("INSERT INTO quillon_jobs(sweep, city_index, city, page, state, row_count, "
          "rowid_before, pending) VALUES ($1::bigint, $2::integer, $3, $4::integer, 'storing', "
          "$5::integer, $6::bigint, $7) ON CONFLICT (sweep, city_index, page) DO UPDATE SET "
          "state = 'storing', row_count = EXCLUDED.row_count, "
          "rowid_before = EXCLUDED.rowid_before, pending = EXCLUDED.pending"),
        {Number(sweep), Number(page.CityIndex), city, Number(page.Page), Number(page.Rows.size()),
         Number(page.RowIdBefore), PendingRowsText(page.Rows)});
}

void TPgSweepLedger::EndPage(qint64 sweep, const QString& city, int cityIndex, int page, int rows) {
    FConnection->Transaction([&] {
        FConnection->Exec(
            Q("INSERT INTO quillon_jobs(sweep, city_index, city, page, state, row_count, "
              "finished) VALUES ($1::bigint, $2::integer, $3, $4::integer, 'done', $5::integer, "
              "now()) ON CONFLICT (sweep, city_index, page) DO UPDATE SET state = 'done', "
              "row_count = EXCLUDED.row_count, finished = now(), rowid_before = NULL, "
              "pending = NULL"),
            {Number(sweep), Number(cityIndex), city, Number(page), Number(rows)});
        FConnection->Exec(Q("UPDATE quillon_sweeps SET updated = now() WHERE id = $1::bigint"),
                          {Number(sweep)});
    });
}

void TPgSweepLedger::FinishSweep(qint64 sweep) {
    FConnection->Exec(Q("UPDATE quillon_sweeps SET state = 'finished', updated = now() "
                        "WHERE id = $1::bigint"),
                      {Number(sweep)});
}

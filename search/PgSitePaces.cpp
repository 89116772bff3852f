/*
 * Keeps the pace of each site in PostgreSQL so that workers on separate machines share one rate. A
 * writing connection first makes its tables; a reading one only looks whether they are there, and
 * its queries then answer empty if not. Sync does the main work: for each reported site it stamps
 * the worker's heartbeat, locks the site's row, lets NextFleetRow work out the new rate and writes
 * it back. Learned and Status read the same rows without locking them, and the sweep caps live in
 * the ledger's own quillon_sweeps table.
 */
#include "search/PgSitePaces.h"

#include "results/PgConnection.h"

#include <algorithm>

namespace {

QString Q(const char* sql) {
    return QString::fromUtf8(sql);
}

// Seventeen significant digits bring a double back unchanged, so a rate does not drift by being
// written and read at every sync.
QString Real(double value) {
    return QString::number(value, 'g', 17);
}

// Run in this order inside one transaction. The advisory lock comes first and is held until the
// commit, so workers starting together make the tables one after another. The last statement needs
// quillon_sweeps to exist already: the cast to regclass raises an error for a missing table, which
// would undo the whole set.
const char* const Schema[] = {
    "SELECT pg_advisory_xact_lock(hashtext('quillon sites'))",
    R"(CREATE TABLE IF NOT EXISTS quillon_sites(
  site text PRIMARY KEY,
  rate double precision NOT NULL DEFAULT 0,
  in_flight integer NOT NULL DEFAULT 0,
  hold_until timestamptz,
  updated timestamptz NOT NULL DEFAULT now()))",
    R"(CREATE TABLE IF NOT EXISTS quillon_site_workers(
  site text NOT NULL,
  worker text NOT NULL,
  seen timestamptz NOT NULL DEFAULT now(),
  accepted double precision NOT NULL DEFAULT 0,
  PRIMARY KEY (site, worker)))",
    // The fleet's cuts, for queues made before they were kept.
    R"(DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = 'quillon_sites'::regclass
                 AND attname = 'epoch' AND NOT attisdropped) THEN
    ALTER TABLE quillon_sites ADD COLUMN epoch bigint NOT NULL DEFAULT 0,
      ADD COLUMN cut_at timestamptz, ADD COLUMN grown_at timestamptz,
      ADD COLUMN level double precision NOT NULL DEFAULT 0;
  END IF;
END $$)",
    // Looked for first: the ALTER would lock the sweeps against every worker's claims.
    R"(DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = 'quillon_sweeps'::regclass
                 AND attname = 'max_rate' AND NOT attisdropped) THEN
    ALTER TABLE quillon_sweeps ADD COLUMN max_rate double precision NOT NULL DEFAULT 0;
  END IF;
END $$)",
};

} // namespace

TPgSitePaces::TPgSitePaces(const QString& uri, bool read)
    : FConnection(std::make_unique<TPgConnection>(uri)) {
    if (read) {
        FConnection->SetUp(Q("SET default_transaction_read_only = on"));
        // to_regclass gives null for a missing table where a plain query would fail, so a reader
        // can open a queue that has no paces yet.
        FHasTables = FConnection
                         ->Exec(Q("SELECT to_regclass('quillon_sites') IS NOT NULL "
                                  "AND to_regclass('quillon_site_workers') IS NOT NULL"))
                         .Text(0, 0) == QStringLiteral("t");
        return;
    }
    FConnection->Transaction([this] {
        for (const char* statement : Schema)
            FConnection->Exec(Q(statement));
    });
}

TPgSitePaces::~TPgSitePaces() = default;

// Divides by the workers seen within ActiveSeconds, but by one at least: a rate of 12 with three
// active gives 4 each, and with none active the whole 12. Sites for which no window above zero was
// ever reported are left out.
QHash<QString, TLearnedPace> TPgSitePaces::Learned() {
    QHash<QString, TLearnedPace> paces;
    if (!FHasTables)
        return paces;
    const TPgResult r = FConnection->Exec(
        Q("SELECT s.site, s.rate / greatest(1, (SELECT count(*) FROM quillon_site_workers w "
          "WHERE w.site = s.site AND w.seen > now() - make_interval(secs => $1::integer))), "
          "s.in_flight FROM quillon_sites s WHERE s.in_flight > 0"),
        {QString::number(ActiveSeconds)});
    for (int i = 0; i < r.RowCount(); ++i)
        paces.insert(r.Text(i, 0),
                     TLearnedPace{r.Text(i, 1).toDouble(), static_cast<int>(r.Int(i, 2))});
    return paces;
}

QHash<QString, TFleetSite> TPgSitePaces::Sync(const QString& worker,
                                              const QHash<QString, TSiteReport>& reports) {
    // Rows are locked in one order by every worker, so two syncs never wait on each other.
    QStringList sites = reports.keys();
    // QHash gives its keys in no fixed order, so the sort is what makes the order the same for
    // all.
    sites.sort();
    QHash<QString, TFleetSite> fleet;
    FConnection->Transaction([&] {
        // The block may run again after a lost connection; what an earlier try gathered must not
        // stay.
        fleet.clear();
        for (const QString& site : std::as_const(sites)) {
            const TSiteReport& report = reports[site];
            // The heartbeat goes in before the count below, so this worker is among the active
            // ones and its accepted rate is in the sum.
            FConnection->Exec(Q("INSERT INTO quillon_site_workers(site, worker, accepted) "
                                "VALUES ($1, $2, $3::double precision) "
                                "ON CONFLICT (site, worker) DO UPDATE SET seen = now(), "
                                "accepted = EXCLUDED.accepted"),
                              {site, worker, Real(report.Accepted)});
            FConnection->Exec(Q("INSERT INTO quillon_sites(site) VALUES ($1) "
                                "ON CONFLICT (site) DO NOTHING"),
                              {site});
            // The site's row stays locked from this read to the commit, so no other worker's
            // change falls between reading the rate and writing the next one. A null cut_at or
            // grown_at is read as 0, and the update turns 0 back into null.
            const TPgResult r = FConnection->Exec(
                Q("SELECT s.rate, s.epoch, coalesce(extract(epoch FROM s.cut_at), 0), "
                  "coalesce(extract(epoch FROM s.grown_at), 0), s.level, "
                  "extract(epoch FROM now()), a.workers, a.taken "
                  "FROM quillon_sites s, LATERAL (SELECT count(*) AS workers, "
                  "coalesce(sum(w.accepted), 0) AS taken FROM quillon_site_workers w "
                  "WHERE w.site = s.site "
                  "AND w.seen > now() - make_interval(secs => $2::integer)) a "
                  "WHERE s.site = $1 FOR UPDATE OF s"),
                {site, QString::number(ActiveSeconds)});
            TFleetRow row{r.Text(0, 0).toDouble(), r.Int(0, 1), r.Text(0, 2).toDouble(),
                          r.Text(0, 3).toDouble(), r.Text(0, 4).toDouble()};
            const double now = r.Text(0, 5).toDouble();
            const int workers = std::max<int>(1, static_cast<int>(r.Int(0, 6)));
            // The step is given what all active workers had accepted together, not this worker's
            // part alone.
            row = NextFleetRow(
                row, TFleetReport{report.Cut, report.EpochSeen, r.Text(0, 7).toDouble()}, now);
            // The window kept is the largest ever reported: 8 followed by 5 stays 8. A hold is
            // only ever lengthened: with 30 seconds left, a report of 10 changes nothing and one
            // of 60 makes it 60. Without a reported hold the old one stands.
            const TPgResult u = FConnection->Exec(
                Q("UPDATE quillon_sites s SET rate = $2::double precision, epoch = $3::bigint, "
                  "cut_at = CASE WHEN $4::double precision > 0 THEN to_timestamp($4) END, "
                  "grown_at = CASE WHEN $5::double precision > 0 THEN to_timestamp($5) END, "
                  "level = $6::double precision, "
                  "in_flight = greatest(s.in_flight, $7::integer), "
                  "hold_until = CASE WHEN $8::double precision IS NULL THEN s.hold_until "
                  "ELSE greatest(coalesce(s.hold_until, now()), "
                  "now() + make_interval(secs => $8::double precision)) END, "
                  "updated = now() WHERE s.site = $1 "
                  "RETURNING greatest(0, extract(epoch FROM s.hold_until - now()))"),
                {site, Real(row.Rate), QString::number(row.Epoch), Real(row.CutAt),
                 Real(row.GrownAt), Real(row.Level), QString::number(report.InFlight),
                 report.HoldSeconds ? Real(*report.HoldSeconds) : QString()});
            TFleetSite f;
            f.Workers = workers;
            // A rate of 12 over three workers gives 4; a rate of 0 stays 0, which means no cap.
            f.Share = row.Rate / workers;
            f.HeldSeconds = u.IsNull(0, 0) ? 0 : u.Text(0, 0).toDouble();
            f.Epoch = row.Epoch;
            fleet.insert(site, f);
        }
    });
    return fleet;
}

// Without this the worker would count until ActiveSeconds had passed, keeping the others' shares
// small. The site's row stays, so the learned rate outlives its workers.
void TPgSitePaces::Leave(const QString& worker) {
    FConnection->Exec(Q("DELETE FROM quillon_site_workers WHERE worker = $1"), {worker});
}

void TPgSitePaces::SetSweepCap(qint64 sweep, double rate) {
    FConnection->Exec(
        Q("UPDATE quillon_sweeps SET max_rate = $2::double precision WHERE id = $1::bigint"),
        {QString::number(sweep), Real(rate)});
}

// A sweep absent from the answer has no cap or is no longer open; a cap set to 0 drops out here.
QHash<qint64, double> TPgSitePaces::SweepCaps() {
    QHash<qint64, double> caps;
    if (!FHasTables)
        return caps;
    const TPgResult r = FConnection->Exec(
        Q("SELECT id, max_rate FROM quillon_sweeps WHERE state = 'open' AND max_rate > 0"));
    for (int i = 0; i < r.RowCount(); ++i)
        caps.insert(r.Int(i, 0), r.Text(i, 1).toDouble());
    return caps;
}

// Unlike Learned, this gives the undivided rate and lists idle sites too, so the worker count can
// be 0. A hold already past shows as 0 seconds.
QList<TSiteStatus> TPgSitePaces::Status() {
    QList<TSiteStatus> sites;
    if (!FHasTables)
        return sites;
    const TPgResult r =
        FConnection->Exec(Q("SELECT s.site, s.rate, s.in_flight, "
                            "greatest(0, coalesce(extract(epoch FROM s.hold_until - now()), 0)), "
                            "(SELECT count(*) FROM quillon_site_workers w WHERE w.site = s.site "
                            "AND w.seen > now() - make_interval(secs => $1::integer)) "
                            "FROM quillon_sites s ORDER BY s.site"),
                          {QString::number(ActiveSeconds)});
    for (int i = 0; i < r.RowCount(); ++i)
        sites << TSiteStatus{r.Text(i, 0), r.Text(i, 1).toDouble(), static_cast<int>(r.Int(i, 2)),
                             r.Text(i, 3).toDouble(), static_cast<int>(r.Int(i, 4))};
    return sites;
}

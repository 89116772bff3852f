#pragma once

#include "search/FleetPace.h"
#include "search/PaceController.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class TPgConnection;

// What one worker tells the fleet of a site it reads.
struct TSiteReport {
    double Accepted = 0;               // the requests a second the site took from it lately
    bool Cut = false;                  // the site turned a request away since the last report
    qint64 EpochSeen = 0;              // the fleet's last cut it knew of when it was turned away
    int InFlight = 0;                  // its window
    std::optional<double> HoldSeconds; // a Retry-After it was given since the last report
};

// What the fleet tells a worker of the site: its share of the site's rate (0: no cap), how
// long every request to the site is held yet, and how many workers read it.
struct TFleetSite {
    double Share = 0;
    double HeldSeconds = 0;
    int Workers = 1;
    qint64 Epoch = 0; // the fleet's cuts so far
};

struct TSiteStatus {
    QString Site;
    double Rate = 0;
    int InFlight = 0;
    double HeldSeconds = 0;
    int Workers = 0; // seen in the last few seconds
};

// The paces of the sites the workers of a queue read, in the queue database: a row per site
// (the rate the fleet learned, its cuts, a hold) and a heartbeat per worker and site. A worker
// syncs at most twice a second; the fleet's rate moves as TFleetRow says (cut once per overshoot
// to just under what the site took from all of them, grown with time as the fleet takes it);
// each worker takes its share, the rate over the workers active on the site. Times are the
// server's. A fleet cap (plan --max-rate) is the sweep's.
class TPgSitePaces {
public:
    // Connects and makes the tables when missing (unless only reading); throws EResultStore.
    explicit TPgSitePaces(const QString& uri, bool read = false);
    ~TPgSitePaces();
    TPgSitePaces(const TPgSitePaces&) = delete;
    TPgSitePaces& operator=(const TPgSitePaces&) = delete;

    // The last pace of every site, each worker's share of it: to start from.
    QHash<QString, TLearnedPace> Learned();
    // Tells the fleet what this worker's paces did and reads the fleet's back.
    QHash<QString, TFleetSite> Sync(const QString& worker,
                                    const QHash<QString, TSiteReport>& reports);
    // The worker reads the sites no more.
    void Leave(const QString& worker);
    // Caps the fleet's requests per second for the sweep (0: no cap), and the caps of the
    // open sweeps.
    void SetSweepCap(qint64 sweep, double rate);
    QHash<qint64, double> SweepCaps();
    QList<TSiteStatus> Status();

    // How long a worker counts as active on a site after its last sync.
    static constexpr int ActiveSeconds = 5;

private:
    std::unique_ptr<TPgConnection> FConnection;
    bool FHasTables = true;
};

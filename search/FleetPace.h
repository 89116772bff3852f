#pragma once

#include <QtGlobal>

// The pace of one site shared by a fleet of workers, as the queue database keeps it. The
// fleet probes as one: the rate grows with the time that passes while the fleet takes it,
// whoever reports, and a cut applies once per overshoot, so no worker's old figure can undo
// it. Times are seconds on the server's clock.
struct TFleetRow {
    double Rate = 0;    // requests a second for the whole fleet; 0: the site never said no
    qint64 Epoch = 0;   // cuts so far: a report that has not seen the last one is stale
    double CutAt = 0;   // when the last cut was made
    double GrownAt = 0; // when the rate last grew (or was cut)
    double Level = 0;   // what the fleet took when a cut last came after a steady pace; 0: none
};

// What one worker's sync brings: whether the site turned it away since its last sync, the
// cut it last saw, and what the site took from the whole fleet lately (the workers' latest
// figures added up, this one's fresh).
struct TFleetReport {
    bool Cut = false;
    qint64 EpochSeen = 0;
    double FleetTaken = 0;
};

TFleetRow NextFleetRow(TFleetRow row, const TFleetReport& report, double now);

#include "search/FleetPace.h"

#include "search/PaceController.h"

#include <algorithm>
#include <cmath>

namespace {

// A cut aims just under what the site took. The first, which ends the workers' climb, aims as
// high as a later one: the other workers' figures it adds up are up to a sync old, so lower
// than what they were sending when the site said no.
constexpr double kCutShare = 0.95;
// The growth a second, as a share of the rate: back quickly to near the level the site
// last took, slowly past it, faster the longer the site takes more.
constexpr double kProbePerSecond = 0.004;
constexpr double kProbeSpeedUpSeconds = 10;
constexpr double kRegainBelow = 0.9;
constexpr double kRegainSpeed = 10;
constexpr double kFirstRegainPerSecond = 0.1;
// Growth only while the fleet uses most of its rate: a rate nobody reaches says nothing.
constexpr double kBusyShare = 0.8;
// A sync after a long quiet spell grows the rate by no more than this many seconds' worth.
constexpr double kLongestStep = 2;
// Workers turned away in the round that overshot report within this time of the first;
// their figures are fresher than the first report's view of them.
constexpr double kSameOvershootSeconds = 1;

} // namespace

TFleetRow NextFleetRow(TFleetRow row, const TFleetReport& report, double now) {
    const double taken = std::max(0.0, report.FleetTaken);
    if (report.Cut && report.EpochSeen == row.Epoch) {
        double rate = row.Rate > 0 ? row.Rate * kCutShare : taken * kCutShare;
        // Never below half the rate at once: workers that collided at a site without a burst
        // allowance report little taken, which says nothing of the site's rate.
        if (row.Rate > 0 && taken > 0)
            rate = std::max(std::min(rate, taken * kCutShare), row.Rate / 2);
        row.Level = row.Rate > 0 ? taken : 0;
        row.Rate = rate > 0
                       ? std::clamp(rate, TPaceController::LowestRate, TPaceController::HighestRate)
                       : 0;
        ++row.Epoch;
        row.CutAt = row.GrownAt = now;
        return row;
    }
    if (report.Cut && row.Epoch == 1 && row.Level == 0 && report.EpochSeen == 0 &&
        now - row.CutAt < kSameOvershootSeconds) {
        // The first overshoot, told again by a worker that saw more of it.
        row.Rate = std::min(TPaceController::HighestRate, std::max(row.Rate, taken * kCutShare));
        return row;
    }
    if (row.Rate <= 0)
        return row;
    const double step = std::clamp(now - row.GrownAt, 0.0, kLongestStep);
    row.GrownAt = now;
    if (taken < kBusyShare * row.Rate)
        return row;
    double growth = kProbePerSecond * (1 + std::pow((now - row.CutAt) / kProbeSpeedUpSeconds, 2));
    // After a first cut, whose figures came from a climb, there is no level yet: the rate
    // regains quickly until the site says no again. Later, back quickly to near the level last
    // taken and slowly past it.
    if (row.Level == 0)
        growth = kFirstRegainPerSecond;
    else if (row.Rate < kRegainBelow * row.Level)
        growth = kProbePerSecond * kRegainSpeed;
    else if (row.Rate < row.Level)
        growth = kProbePerSecond;
    row.Rate = std::min(TPaceController::HighestRate, row.Rate * (1 + growth * step));
    return row;
}

#pragma once

#include "search/HttpMulti.h"
#include "search/PaceController.h"
#include "search/PagePacing.h"
#include "search/PageSource.h"

#include <QHash>
#include <QList>

#include <chrono>
#include <map>
#include <optional>

// Several pages in flight, each site at its own pace (TPaceController): the pages the loop
// will want next are already on their way, in plan order, as many as the site's window
// allows. A page read but not yet handed on still counts against its site's window, so a
// page that stalls holds back at most a window's worth of later pages (the page the loop
// waits for may always go), and at most a few when pages are huge. A site that answers nothing is
// asked for one page at a time, its first page due; answers to requests sent before it fell silent,
// or before a busy answer cut its pace, are asked again without counting as an attempt of their
// page.
class TInFlightPageSource final : public IPageSource {
public:
    // limit: pages in flight per site at most; maxRate: requests per second per site, 0 for
    // no cap. status: retry countdowns; pace: the pace text, refreshed while a page waits.
    TInFlightPageSource(int limit, double maxRate, bool retryBusy, TStatusText status,
                        TStatusText pace = {},
                        std::chrono::seconds idleTimeout = std::chrono::seconds(30));

    void Plan(const QList<TPlannedPage>& pages) override;
    QStringList Read(const TPlannedPage& page, const std::atomic<bool>& stop) override;
    std::optional<TPageAnswer> ReadAny(const std::atomic<bool>& stop) override;
    void Clear() override;
    QString PaceText() const override;
    QHash<QString, TLearnedPace> Learned() const override;
    void Seed(const QString& site, const TLearnedPace& pace) override;

    // The site's pace, made when first asked for; the sites asked for so far.
    TPaceController& Pace(const QString& site);
    // One of a fleet: every site's pace spreads the starts after a hold (the fleet's holds
    // end at the same instant for every worker).
    void SpreadHolds() { FSpreadHolds = true; }
    QStringList Sites() const;
    // Called on every look at the transfers while the loop waits (a few times a second).
    std::function<void()> OnWait;
    // Pages read and not yet handed on, and pages in flight: what the window bounds.
    int Outstanding() const;
    int InFlight() const { return FMulti.InFlight(); }

private:
    using TClock = std::chrono::steady_clock;
    struct TPage {
        TPlannedPage Planned;
        QString Site;
        int Retries = 0;
        bool Running = false;
        TPaceController::TTicket Ticket;
        std::optional<TClock::time_point> RetryAt;
        std::optional<TFetched> Ended;
    };
    struct TTransfer {
        TPageId Id;
        QString Site;
        TPaceController::TTicket Ticket;
    };
    // Pages in flight or read and not handed on, per site, and the bytes they hold.
    struct TLoad {
        QHash<QString, int> BySite;
        qint64 Bytes = 0;
    };
    void StartWhatMay(const std::optional<TPageId>& wanted);
    std::optional<TClock::time_point> DueAt(const TPageId& id, const QString& site,
                                            bool firstOfSite, const std::optional<TPageId>& wanted,
                                            const TLoad& load);
    TLoad Load() const;
    void Take(TFetched fetched);
    void Wait(const std::optional<TPageId>& wanted);
    int WaitMs(const std::optional<TPageId>& wanted);
    void ShowWaits(const std::optional<TPageId>& wanted);
    TPageAnswer HandOn(const TPageId& id);

    THttpMulti FMulti;
    int FLimit;
    double FMaxRate;
    bool FRetryBusy;
    TStatusText FStatus;
    TStatusText FPaceText;
    std::map<QString, TPaceController> FPaces;
    bool FSpreadHolds = false;
    QList<TPlannedPage> FPlan;       // in order
    QStringList FSites;              // of the planned pages, in the same order
    QHash<TPageId, TPage> FPages;    // started at least once, not handed on
    QHash<quint64, TTransfer> FKeys; // in flight, by transfer key
    quint64 FNextKey = 0;
    qsizetype FLargestBody = 0; // of the pages read so far
    int FShownSeconds = -1;
    TClock::time_point FPaceShownAt{};
};

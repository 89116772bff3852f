#pragma once

#include "search/HttpCli.h"
#include "search/PagePacing.h"
#include "search/PageSource.h"

#include <chrono>
#include <optional>

// One page at a time, each request made with the page loop's own HTTP client; with a cap
// on requests per second, every request (a retry included) waits for its turn.
class TSerialPageSource final : public IPageSource {
public:
    TSerialPageSource(IHttpGetter& http, bool retryBusy, double maxRate, TStatusText status);

    void Plan(const QList<TPlannedPage>& pages) override { FPlan = pages; }
    QStringList Read(const TPlannedPage& page, const std::atomic<bool>& stop) override;
    std::optional<TPageAnswer> ReadAny(const std::atomic<bool>& stop) override;
    void Clear() override { FPlan.clear(); }
    QString PaceText() const override { return {}; }
    QHash<QString, TLearnedPace> Learned() const override { return {}; }
    void Seed(const QString&, const TLearnedPace&) override {}

private:
    class TSpacedGetter final : public IHttpGetter {
    public:
        TSpacedGetter(IHttpGetter& http, double maxRate) : FHttp(http), FMaxRate(maxRate) {}
        using IHttpGetter::Get;
        THttpResponse Get(const QString& url, const std::atomic<bool>* stop) override;

    private:
        IHttpGetter& FHttp;
        double FMaxRate;
        std::optional<std::chrono::steady_clock::time_point> FLast;
    };
    TSpacedGetter FHttp;
    bool FRetryBusy;
    TStatusText FStatus;
    QList<TPlannedPage> FPlan;
};

#include "search/RunPageSource.h"

#include "search/InFlightPageSource.h"
#include "search/PagePacing.h"
#include "search/SearchView.h"
#include "search/SerialPageSource.h"

std::unique_ptr<IPageSource> MakeRunPageSource(const TRunSwitches& switches, IHttpGetter& http,
                                               ISearchView& view,
                                               std::chrono::seconds idleTimeout) {
    const TStatusText status = [&view](const QString& text) { view.SetStatusText(text); };
    if (switches.Parallel > 1 && !switches.Sleep)
        return std::make_unique<TInFlightPageSource>(
            switches.Parallel, switches.MaxRate, switches.RetryBusy, status,
            [&view](const QString& pace) { view.SetPace(pace); }, idleTimeout);
    return std::make_unique<TSerialPageSource>(http, switches.RetryBusy, switches.MaxRate, status);
}

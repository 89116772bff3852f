#include "search/RunPageSource.h"

#include "search/InFlightPageSource.h"
#include "search/PagePacing.h"
#include "search/SearchView.h"
#include "search/SerialPageSource.h"

TRunPageSource MakeRunPageSource(const TPageSourceSettings& settings, IHttpGetter& http,
                                 ISearchView& view) {
    const TStatusText status = [&view](const QString& text) { view.SetStatusText(text); };
    TRunPageSource made;
    if (settings.Parallel > 1 && !settings.Sleep) {
        auto inFlight = std::make_unique<TInFlightPageSource>(
            settings.Parallel, settings.MaxRate, settings.RetryBusy, status,
            [&view](const QString& pace) { view.SetPace(pace); }, settings.IdleTimeout);
        made.InFlight = inFlight.get();
        made.Source = std::move(inFlight);
    } else {
        made.Source =
            std::make_unique<TSerialPageSource>(http, settings.RetryBusy, settings.MaxRate, status);
    }
    return made;
}

#pragma once

#include <chrono>
#include <memory>

class IHttpGetter;
class IPageSource;
class ISearchView;
class TInFlightPageSource;

// How a search run or a worker reads its pages.
struct TPageSourceSettings {
    int Parallel = 1;
    bool Sleep = false; // a random pause between pages keeps them one at a time
    double MaxRate = 0;
    bool RetryBusy = true;
    std::chrono::seconds IdleTimeout{30};
};

struct TRunPageSource {
    std::unique_ptr<IPageSource> Source;
    TInFlightPageSource* InFlight = nullptr; // Source, when it keeps pages in flight
};

// Several pages in flight when the settings ask for that and no pause is kept between pages,
// else one at a time; waits and paces are told to view.
TRunPageSource MakeRunPageSource(const TPageSourceSettings& settings, IHttpGetter& http,
                                 ISearchView& view);

#pragma once

#include <chrono>
#include <memory>

class IHttpGetter;
class IPageSource;
class ISearchView;
struct TRunSwitches;

// Where a search run reads its pages: several in flight when the switches ask for that and
// no pause is kept between pages, else one at a time; waits and paces are told to view.
std::unique_ptr<IPageSource> MakeRunPageSource(const TRunSwitches& switches, IHttpGetter& http,
                                               ISearchView& view, std::chrono::seconds idleTimeout);

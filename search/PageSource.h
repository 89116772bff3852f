#pragma once

#include "search/PaceController.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <optional>

// One page of one sweep: the sweep (0 for a run without one), the city's place in the
// sweep's city list and the page number.
struct TPageId {
    qint64 Sweep = 0;
    int City = 0;
    int Page = 0;
    bool operator==(const TPageId&) const = default;
};

inline size_t qHash(const TPageId& id, size_t seed = 0) {
    return qHashMulti(seed, id.Sweep, id.City, id.Page);
}

struct TPlannedPage {
    TPageId Id;
    QString Url;
};

// A page read to its end: its member entries, or what its last attempt failed with.
struct TPageAnswer {
    TPlannedPage Page;
    QStringList Entries;
    std::exception_ptr Error; // null: read
};

// Where a page loop gets its pages: it says which pages it will want, in order, and asks
// for them one by one (a search, in page order) or takes whichever is read first (a worker,
// whose jobs do not depend on each other). Busy answers and dropped connections are asked
// again under the retry rule, so the loop only sees a page's final answer or failure. One
// form reads one page at a time; the other keeps several in flight at each site's pace.
class IPageSource {
public:
    virtual ~IPageSource() = default;

    // The pages the loop will want next, in order; what is not among them is dropped.
    virtual void Plan(const QList<TPlannedPage>& pages) = 0;
    // The page's member entries. Throws what its last attempt threw, and EHttpAborted once
    // stop is raised (within a second, also in the middle of a wait).
    virtual QStringList Read(const TPlannedPage& page, const std::atomic<bool>& stop) = 0;
    // The first planned page read to its end, whichever it is; the page is then out of the
    // plan. Throws EHttpAborted once stop is raised; none when nothing is planned.
    virtual std::optional<TPageAnswer> ReadAny(const std::atomic<bool>& stop) = 0;
    // Drops every page in flight or waiting.
    virtual void Clear() = 0;

    // "并发 8 | 每分钟 960 页", or empty when the source keeps no pages in flight.
    virtual QString PaceText() const = 0;
    // What each site's pace learned (by site, see SiteOf), and a start from it.
    virtual QHash<QString, TLearnedPace> Learned() const = 0;
    virtual void Seed(const QString& site, const TLearnedPace& pace) = 0;
};

// A page address's site, whose pace its pages share: scheme, host and port
// ("http://127.0.0.1:8080"); the default port is written out.
QString SiteOf(const QString& url);

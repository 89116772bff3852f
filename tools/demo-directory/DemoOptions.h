#pragma once

#include "tools/demo-directory/DemoRateLimit.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <utility>

// Pages a misbehaviour switch applies to: a set of page indexes, or every page.
struct DemoPageSet {
    bool all = false;
    QSet<int> pages;

    bool contains(int index) const { return all || pages.contains(index); }
};

// "all", or page indexes separated by commas ("2,5,9"); throws std::invalid_argument.
DemoPageSet ParseDemoPageSet(const QString& text);

// "N=CODE" (page N answers with status CODE, 200..599); throws std::invalid_argument.
std::pair<int, int> ParseDemoStatusPage(const QString& text);

// A page whose first requests are refused as "busy", with or without Retry-After.
struct DemoBusyPage {
    enum class RetryAfter { None, Seconds, Date };

    int status = 503;                         // 429 or 503
    RetryAfter retryAfter = RetryAfter::None; // Date: an IMF-fixdate
    int seconds = 0; // the delay, or how far after the answer the date lies

    bool operator==(const DemoBusyPage&) const = default;
};

// "N=CODE", "N=CODE:S" or "N=CODE:date:S" (CODE 429 or 503; S whole seconds, at least 0
// as a delay, negative allowed for a date already past); throws std::invalid_argument.
std::pair<int, DemoBusyPage> ParseDemoBusyPage(const QString& text);

// How the demo directory answers. The first busyTimes requests of a reset or busy page
// (counted per query) go wrong, reset first; after that, and when one page is named by
// several other switches, the first of stall, fail, status, empty, garbage, no-list, huge
// wins. A page body (not an empty or garbage one) is nested on a nested page and UTF-8 on
// a UTF-8 page whichever of them names it too; a truncated page sends only the first half
// of whatever body it has.
struct DemoOptions {
    int membersPerPage = 50;
    int pagesPerCity = 0; // 0: 20..40, picked per city or name from its hash
    DemoPageSet failPages;
    QMap<int, int> statusPages;
    QMap<int, DemoBusyPage> busyPages;
    DemoPageSet resetPages;
    int busyTimes = 1;
    DemoPageSet stallPages;
    DemoPageSet tricklePages;
    int trickleMs = 1000; // between two body bytes of a trickle page
    int redirects = 0;
    DemoPageSet redirectPages{true, {}}; // the pages the redirect chain applies to
    DemoPageSet emptyPages;
    DemoPageSet garbagePages;
    DemoPageSet truncatedPages;
    int truncatedTimes = 0; // the first requests (per query) of a truncated page; 0: all
    DemoPageSet utf8Pages;
    // Where a UTF-8 page says so: "both" the Content-Type and a <meta charset>, only the
    // "header", only the "meta", or "none" (the Content-Type names no charset then).
    QString utf8Label = QStringLiteral("both");
    DemoPageSet noListPages;
    DemoPageSet hugePages;
    int hugeMb = 4;
    DemoPageSet nestedPages;
    int nestedDepth = 100000;
    int delayMs = 0;
    QString logRequests; // empty: no log
    QString logTimes;    // empty: no log
    DemoRateLimitSetting rateLimit;
};

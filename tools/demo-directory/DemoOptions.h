#pragma once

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

// How the demo directory answers. When one page is named by several switches, the
// first of stall, fail, status, empty, no-list, huge wins; a nested page's body is
// nested whichever of them names it too.
struct DemoOptions {
    int membersPerPage = 50;
    int pagesPerCity = 0; // 0: 20..40, picked per city or name from its hash
    DemoPageSet failPages;
    QMap<int, int> statusPages;
    DemoPageSet stallPages;
    DemoPageSet tricklePages;
    int redirects = 0;
    DemoPageSet emptyPages;
    DemoPageSet noListPages;
    DemoPageSet hugePages;
    int hugeMb = 4;
    DemoPageSet nestedPages;
    int nestedDepth = 100000;
    int delayMs = 0;
    QString logRequests; // empty: no log
};

#pragma once

#include <QByteArray>
#include <QHash>

// How often each page has been asked for so far, keyed by its whole query, so that a
// page can go wrong on its first requests only.
class DemoRequestTally {
public:
    // Counts one more request under key; returns how many came before it.
    int count(const QByteArray& key) { return seen_[key]++; }

private:
    QHash<QByteArray, int> seen_;
};

#pragma once

// Tests against the program's throwaway cluster; each test gets a database of its own.

#include "PgCluster.h"

#include "results/PgResultStore.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

class PgTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString whyNot;
        cluster = PgCluster::Shared(&whyNot);
        if (!cluster)
            GTEST_SKIP() << whyNot.toStdString();
        uri = cluster->NewDatabase();
    }

    PgCluster* cluster = nullptr;
    QString uri;
};

// Every row of the table in the server's order, the four columns of a city table.
inline QList<QStringList> StoredRows(const QString& uri, const QString& table) {
    TPgResultStore store;
    store.OpenForReading(uri);
    QList<QStringList> rows;
    store.ReadRows(table,
                   {QStringLiteral("Username"), QStringLiteral("Nick"), QStringLiteral("URL"),
                    QStringLiteral("EMail")},
                   [&rows](const QStringList& row) { rows << row; });
    return rows;
}

// Rows in a fixed order, for comparing what the server keeps in an order of its own.
inline QList<QStringList> Sorted(QList<QStringList> rows) {
    std::sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
        return a.join(u'\x1f') < b.join(u'\x1f');
    });
    return rows;
}

// The request lines the demo directory logged, in order.
inline QList<QByteArray> Requests(const QString& log) {
    QFile f(log);
    QList<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("GET "))
            lines << line.trimmed();
    return lines;
}

// Waits (up to 30 s) until the demo directory has logged `count` requests.
inline void WaitForRequests(const QString& log, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Requests(log).size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

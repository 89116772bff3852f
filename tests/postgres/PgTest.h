#pragma once

// Tests against the program's throwaway cluster; each test gets a database of its own.

#include "PgCluster.h"

#include "results/PgResultStore.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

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

#pragma once

// Tests against the program's throwaway cluster; each test gets a database of its own.

#include "PgCluster.h"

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

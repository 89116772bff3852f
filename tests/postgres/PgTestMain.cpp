#include "PgCluster.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The program's cluster goes when the tests are over.
class ClusterEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { PgCluster::StopShared(); }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);
    return RUN_ALL_TESTS();
}

#include "results/PgConnection.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskedUri, HidesThePasswordWhereverTheUriCarriesIt) {
    const struct {
        const char* uri;
        const char* shown;
    } cases[] = {
        {"postgresql://user:secret@db.example:5432/harvest",
         "postgresql://user:***@db.example:5432/harvest"},
        {"postgres://user:p%40ss:w@host/db", "postgres://user:***@host/db"},
        {"postgresql://user:a@b@host/db?sslmode=require",
         "postgresql://user:***@host/db?sslmode=require"},
        {"postgresql://user@host/db?password=secret&sslmode=require",
         "postgresql://user@host/db?password=***&sslmode=require"},
        {"postgresql://host/db?sslmode=require&PASSWORD=secret",
         "postgresql://host/db?sslmode=require&PASSWORD=***"},
        {"postgresql://user@host:5432/db", "postgresql://user@host:5432/db"},
        {"postgresql://host", "postgresql://host"},
        {"postgresql:///db?host=/tmp/sock", "postgresql:///db?host=/tmp/sock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskedUri(QString::fromUtf8(c.uri)), QString::fromUtf8(c.shown)) << c.uri;
}

TEST(DatabaseUri, OnlyPostgresSchemesNameADatabaseServer) {
    for (const char* uri : {"postgresql://h/db", "postgres://h/db", "PostgreSQL://h/db"})
        EXPECT_TRUE(IsDatabaseUri(QString::fromUtf8(uri))) << uri;
    for (const char* path :
         {"Data/Data.db3", "/tmp/postgresql/x.db3", "postgresql:x", "", "mysql://h/db"})
        EXPECT_FALSE(IsDatabaseUri(QString::fromUtf8(path))) << path;
}

} // namespace

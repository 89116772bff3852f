#include "results/PgConnection.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The password as libpq reads it is hidden, wherever and however the URI carries it; what
// libpq cannot read is hidden where a password would stand.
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
         "postgresql://user:***@host/db?sslmode=require"},
        {"postgresql://host/db?sslmode=require&PASSWORD=secret",
         "postgresql://host/db?sslmode=require&PASSWORD=***"},
        {"postgresql://user@host:5432/db", "postgresql://user@host:5432/db"},
        {"postgresql://host", "postgresql://host"},
        {"postgresql:///db?host=/tmp/sock", "postgresql:///db?host=/tmp/sock"},
        {"postgresql://u:pa?ss#x=1@127.0.0.1:5432/db", "postgresql://u:***@127.0.0.1:5432/db"},
        {"postgresql://u:a%2Fb%40c%25d%23e%3Af@h/db", "postgresql://u:***@h/db"},
        {"postgresql://u:p:w@h/db?application_name=a%20b",
         "postgresql://u:***@h/db?application_name=a%20b"},
        {"postgresql://u:pa%zzSECRET@h/db", "postgresql://u:***@h/db"},
        {"postgresql://u@h/db?password=pa%zzSECRET", "postgresql://u@h/db?password=***"},
        {"postgresql://u:a/bSECRET@h/db", "postgresql://u:***@h/db"},
        {"postgresql://u:pw@h1:5432,h2:5433/db",
         "postgresql://u:***@/db?host=h1,h2&port=5432,5433"},
        {"postgresql://u:pw@[::1]:5432/db", "postgresql://u:***@[::1]:5432/db"},
        {"harvest.db3", "harvest.db3"},
        {"postgresql://u:pw@h/a%40b?user=x%40y", "postgresql://x%40y:***@h/a%40b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskedUri(QString::fromUtf8(c.uri)), QString::fromUtf8(c.shown)) << c.uri;
}

TEST(MaskedUri, KeepsNoPasswordToStoreAndScrubsEveryFormOfItFromTexts) {
    const TPgUri uri(QStringLiteral("postgresql://u:s%3Fx%40SECRET@h:5/db?sslmode=disable"));
    EXPECT_EQ(uri.WithoutPassword(), QStringLiteral("postgresql://u@h:5/db?sslmode=disable"));
    EXPECT_EQ(uri.Scrubbed(QStringLiteral("a s?x@SECRET b s%3Fx%40SECRET c")),
              QStringLiteral("a *** b *** c"));

    const TPgUri broken(QStringLiteral("postgresql://u:pa%zzSECRET@h/db"));
    EXPECT_FALSE(broken.Parsed());
    EXPECT_EQ(broken.ParseError(), QStringLiteral("invalid percent-encoded token: \"***\""));

    const TPgUri keywords(QStringLiteral("host=h password='a b SECRET' dbname=d"));
    EXPECT_FALSE(keywords.Masked().contains(QStringLiteral("SECRET")));
    EXPECT_FALSE(keywords.WithoutPassword().contains(QStringLiteral("SECRET")));
}

TEST(DatabaseUri, OnlyPostgresSchemesNameADatabaseServer) {
    for (const char* uri : {"postgresql://h/db", "postgres://h/db", "PostgreSQL://h/db"})
        EXPECT_TRUE(IsDatabaseUri(QString::fromUtf8(uri))) << uri;
    for (const char* path :
         {"Data/Data.db3", "/tmp/postgresql/x.db3", "postgresql:x", "", "mysql://h/db"})
        EXPECT_FALSE(IsDatabaseUri(QString::fromUtf8(path))) << path;
}

// The waits before reconnecting: doubling from a second up to half a minute.
TEST(ReconnectDelay, DoublesUpToThirtySeconds) {
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int failures = 0; failures < 8; ++failures)
        EXPECT_EQ(ReconnectDelay(failures), expected[failures]) << failures;
}

} // namespace

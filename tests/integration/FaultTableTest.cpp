// Every way the demo directory can misbehave, each on page 2 of a three-page run that
// writes to the database: what becomes of that page, and that the rows of the pages
// around it are all stored exactly once.

#include "ComponentPack/ZoCodePage.h"
#include "search/SQLiteSweepLedger.h"
#include "tests/integration/SearchRunFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

const QString FailedPageText = U("上次执行网络可能异常或者缓慢,您可以重新尝试.");
const QString City = U("东城区");
constexpr int MembersPerPage = 10; // room for every hard nickname, and quick to trickle

enum class Outcome {
    Read,        // its rows stored
    ReadAsGbk,   // read, its bytes taken for GBK as nothing says otherwise
    Empty,       // read, nobody listed
    Failed,      // counted as a failed page, nothing stored
    RetriedRead, // asked again after a wait, then its rows stored
};

const char* Describe(Outcome o) {
    switch (o) {
    case Outcome::Read:
        return "read";
    case Outcome::ReadAsGbk:
        return "read as GBK";
    case Outcome::Empty:
        return "empty";
    case Outcome::Failed:
        return "failed";
    case Outcome::RetriedRead:
        return "retried and read";
    }
    return "?";
}

struct FaultCase {
    const char* fault;
    QStringList args; // demo directory switches that make page 2 misbehave
    Outcome page2;
    int asked;            // requests of page 2 the server saw, redirect hops included
    const char* waitText; // how the status text that counts down a wait begins; none: no wait
};

QStringList Args(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args)
        list << U(a);
    return list;
}

QList<QStringList> Values(const QList<TUserRecord>& records) {
    QList<QStringList> rows;
    for (const TUserRecord& r : records)
        rows << r.Values();
    return rows;
}

class FaultTableTest : public SearchRunFixture {
protected:
    explicit FaultTableTest(std::chrono::seconds idleTimeout = std::chrono::seconds(30))
        : SearchRunFixture(idleTimeout) {}

    void SetUp() override {
        SearchRunFixture::SetUp();
        view.WriteDb = true;
        view.FixedSwitches.PageCount = 3;
        view.FixedSwitches.Sleep = false;
    }

    void ForgetEverything() {
        run.reset();
        server.reset();
        QFile::remove(dbFile);
        QFile::remove(TSQLiteSweepLedger::FileBeside(dbFile));
        QFile::remove(log);
        view.StatusTexts.clear();
        view.Item3.clear();
        view.Rows.clear();
    }

    void StartFaultyServer(const QStringList& args) {
        StartServer(Args({"--members-per-page", "10"}) + args);
    }

    QList<QStringList> PageRows(int page) { return ExpectedRows(City, page, MembersPerPage); }

    // Page 2's rows when its UTF-8 bytes are read as GBK: account names, blog and mail
    // addresses come through (the tokens are ASCII), nicknames as those bytes decode.
    QList<QStringList> Page2RowsReadAsGbk() {
        DemoQuery query;
        query.province = view.FixedConditions.Province;
        query.city = City;
        query.index = 2;
        QList<QStringList> rows;
        for (DemoMember m : DemoDirectory(MembersPerPage).members(query)) {
            if (!m.linked)
                continue;
            m.nick = Zo::FromGbk(m.nick.toUtf8());
            rows << MakeUserRecord(m.account, ExpectedNick(m), server->baseUrl(), U("example.com"))
                        .Values();
        }
        return rows;
    }

    // The first page the sweep of this run has not done; none when it is finished.
    std::optional<int> OpenPage() {
        const TSweepDefinition d = SingleCitySweep(City, view.FixedSwitches.PageCount);
        const std::optional<TUnfinishedSweep> open =
            TSQLiteSweepLedger(TSQLiteSweepLedger::FileBeside(dbFile)).FindUnfinished(d);
        return open ? std::optional<int>(open->Page) : std::nullopt;
    }

    // Runs each case on a fresh server and database and checks page 2's outcome and the
    // rows of the pages around it.
    void CheckCases(const std::vector<FaultCase>& cases) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(std::string(c.fault) + ": " + Describe(c.page2));
            ForgetEverything();
            StartFaultyServer(c.args);
            QElapsedTimer timer;
            timer.start();
            ASSERT_TRUE(RunToEnd());
            std::printf("[ fault    ] %-28s %-17s %5lld ms\n", c.fault, Describe(c.page2),
                        static_cast<long long>(timer.elapsed()));

            QList<Request> asked{{City, 1}};
            for (int i = 0; i < c.asked; ++i)
                asked << Request{City, 2};
            asked << Request{City, 3};
            EXPECT_EQ(LoggedRequests(log), asked);

            const bool read = c.page2 != Outcome::Failed;
            QList<QStringList> page2;
            if (c.page2 == Outcome::Read || c.page2 == Outcome::RetriedRead)
                page2 = PageRows(2);
            else if (c.page2 == Outcome::ReadAsGbk)
                page2 = Page2RowsReadAsGbk();
            const QList<QStringList> expected = PageRows(1) + page2 + PageRows(3);
            EXPECT_EQ(StoredRows(dbFile, City), expected);
            EXPECT_EQ(Values(view.Get(view.Rows)), expected);

            const QStringList status = view.Get(view.StatusTexts);
            EXPECT_EQ(status.count(FailedPageText), read ? 0 : 1)
                << status.join(u'\n').toStdString();
            const QString wait = U(c.waitText ? c.waitText : "服务器繁忙, 等待 ");
            EXPECT_EQ(std::any_of(status.begin(), status.end(),
                                  [&](const QString& t) { return t.startsWith(wait); }),
                      c.waitText != nullptr)
                << status.join(u'\n').toStdString();
            EXPECT_EQ(view.Get(view.Item3), read ? QStringList({U("1"), U("2"), U("3"), U("0")})
                                                 : QStringList({U("1"), U("3"), U("0")}));
            EXPECT_EQ(status.last(), U("搜索已停止."));
            EXPECT_FALSE(run->EndedByFailures());
            EXPECT_TRUE(run->RunError().isEmpty());
            // A failed page stays open in the sweep, so starting the search again can fetch it.
            EXPECT_EQ(OpenPage(), read ? std::nullopt : std::optional<int>(2));
        }
    }
};

// Short idle time-out, so that a stalled page costs two seconds and a trickled one is
// slower in all than the time-out; pages too big to build at once are left to the others.
class ShortTimeoutFaultTableTest : public FaultTableTest {
protected:
    ShortTimeoutFaultTableTest() : FaultTableTest(std::chrono::seconds(2)) {}
};

TEST_F(FaultTableTest, EachMisbehaviourOfPage2HasItsOutcomeAndNoOtherRowIsLostOrDoubled) {
    CheckCases({
        {"404", Args({"--status-page", "2=404"}), Outcome::Failed, 1, nullptr},
        {"500", Args({"--fail-pages", "2"}), Outcome::Failed, 1, nullptr},
        {"429, Retry-After: 1", Args({"--busy-page", "2=429:1"}), Outcome::RetriedRead, 2,
         "服务器繁忙, 等待 1 秒后重试 (第 1 次)"},
        {"503, Retry-After a date", Args({"--busy-page", "2=503:date:2"}), Outcome::RetriedRead, 2,
         "服务器繁忙, 等待 "},
        // Retry-After: 0 asks again at once, so no wait shows.
        {"503 four times in a row", Args({"--busy-page", "2=503:0", "--busy-times", "4"}),
         Outcome::Failed, 4, nullptr},
        {"5 redirects", Args({"--redirects", "5", "--redirect-pages", "2"}), Outcome::Read, 6,
         nullptr},
        {"6 redirects", Args({"--redirects", "6", "--redirect-pages", "2"}), Outcome::Failed, 6,
         nullptr},
        {"empty body", Args({"--empty-pages", "2"}), Outcome::Empty, 1, nullptr},
        {"no member list", Args({"--no-list-pages", "2"}), Outcome::Failed, 1, nullptr},
        {"4 MB page", Args({"--huge-pages", "2", "--huge-mb", "4"}), Outcome::Read, 1, nullptr},
        {"65 MB page", Args({"--huge-pages", "2", "--huge-mb", "65"}), Outcome::Failed, 1, nullptr},
        {"nested 100 000 deep", Args({"--nested-pages", "2"}), Outcome::Failed, 1, nullptr},
        {"nested 400 deep", Args({"--nested-pages", "2", "--nested-depth", "400"}), Outcome::Read,
         1, nullptr},
        {"garbage bytes", Args({"--garbage-pages", "2"}), Outcome::Failed, 1, nullptr},
        // Closed before its Content-Length: waited out and asked again, like a reset.
        {"truncated body, once", Args({"--truncated-pages", "2", "--truncated-times", "1"}),
         Outcome::RetriedRead, 2, "服务器繁忙, 等待 5 秒后重试 (第 1 次)"},
        {"UTF-8 body", Args({"--utf8-pages", "2"}), Outcome::Read, 1, nullptr},
        {"UTF-8, said by the header", Args({"--utf8-pages", "2", "--utf8-label", "header"}),
         Outcome::Read, 1, nullptr},
        {"UTF-8, said by <meta>", Args({"--utf8-pages", "2", "--utf8-label", "meta"}),
         Outcome::Read, 1, nullptr},
        {"UTF-8, said nowhere", Args({"--utf8-pages", "2", "--utf8-label", "none"}),
         Outcome::ReadAsGbk, 1, nullptr},
    });
}

// With retrying off, a dropped connection fails its page at once.
class NoRetryFaultTableTest : public FaultTableTest {
protected:
    void SetUp() override {
        FaultTableTest::SetUp();
        view.FixedSwitches.RetryBusy = false;
    }
};

TEST_F(NoRetryFaultTableTest, ADroppedConnectionFailsThePageAtOnce) {
    CheckCases({
        {"truncated body", Args({"--truncated-pages", "2"}), Outcome::Failed, 1, nullptr},
        {"reset", Args({"--reset-pages", "2"}), Outcome::Failed, 1, nullptr},
    });
}

TEST_F(ShortTimeoutFaultTableTest, AStalledPageFailsAndATrickledOneIsRead) {
    CheckCases({
        {"stall after the head", Args({"--stall-pages", "2"}), Outcome::Failed, 1, nullptr},
        // A byte every millisecond: slower in all than the idle time-out, never idle that long.
        {"trickle", Args({"--trickle-pages", "2", "--trickle-ms", "1"}), Outcome::Read, 1, nullptr},
    });
}

// No server at all: every page is refused, the third failure ends the run.
TEST_F(FaultTableTest, WithoutAServerEveryPageFailsAndTheThirdEndsTheRun) {
    StartFaultyServer({});
    server->stop();
    view.FixedSwitches.RetryBusy = false; // with it, 65 s of waiting per page
    view.FixedSwitches.PageCount = 5;
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(run->EndedByFailures());
    EXPECT_EQ(view.Get(view.StatusTexts).count(FailedPageText), 3);
    EXPECT_EQ(view.Get(view.Item3), QStringList({U("0")}));
    EXPECT_TRUE(Tables(dbFile).contains(City));
    EXPECT_TRUE(StoredRows(dbFile, City).isEmpty());
    EXPECT_TRUE(view.Get(view.Rows).isEmpty());
    EXPECT_EQ(OpenPage(), 1);
}

// A refused connection is waited out like a busy answer: the server that comes back in
// the meantime is asked again, and the run goes on as if nothing had happened.
TEST_F(FaultTableTest, ARefusedPageIsAskedAgainWhenTheServerIsBack) {
    StartFaultyServer({});
    const QString port = QString::number(server->port());
    server->stop();
    QElapsedTimer timer;
    timer.start();
    run->Btn_StartClick();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const QString waiting = U("服务器繁忙, 等待 5 秒后重试 (第 1 次)");
    while (!view.Get(view.StatusTexts).contains(waiting) &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(view.Get(view.StatusTexts).contains(waiting));
    server = std::make_unique<DemoDirectoryProcess>(
        Args({"--members-per-page", "10", "--port"}) +
        QStringList{port, QStringLiteral("--log-requests"), log});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_GE(timer.elapsed(), 5000);

    EXPECT_EQ(LoggedRequests(log), QList<Request>({{City, 1}, {City, 2}, {City, 3}}));
    const QList<QStringList> expected = PageRows(1) + PageRows(2) + PageRows(3);
    EXPECT_EQ(StoredRows(dbFile, City), expected);
    EXPECT_EQ(Values(view.Get(view.Rows)), expected);
    EXPECT_FALSE(view.Get(view.StatusTexts).contains(FailedPageText));
    EXPECT_FALSE(run->EndedByFailures());
    EXPECT_EQ(OpenPage(), std::nullopt);
}

} // namespace

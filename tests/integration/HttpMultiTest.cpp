/*
 * Sends batches of page requests through one THttpMulti to a demo server process and checks that
 * each ends as a request sent alone would. A test starts requests under distinct keys, then
 * FetchAll polls until none is in flight and files the results by key, so no check depends on the
 * order of answers. The server's faults, delays and logs are chosen by its arguments. The last
 * test polls by hand instead, because its requests must still be unfinished when they are dropped.
 */
#include "search/HttpMulti.h"
#include "search/HttpCli.h"
#include "search/ResultPageReader.h"
#include "search/SearchConditions.h"
#include "tests/QtPrinters.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/LoggedArrivals.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

QStringList Args(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args)
        list << U(a);
    return list;
}

// The province and city are fixed, so for one server the URLs of a test differ only in their page.
QString PageUrl(const QString& base, int page) {
    TSearchConditions c;
    c.Province = U("北京市");
    c.City = U("东城区");
    return GetSearchUrl(base, c, page);
}

// Polls until every request has ended; keyed by the key each was started under.
QMap<quint64, TFetched> FetchAll(THttpMulti& multi) {
    QMap<quint64, TFetched> ended;
    // The limit on rounds keeps a request that never ends from hanging the test: the map then
    // comes back short and the caller's check on it fails.
    for (int rounds = 0; multi.InFlight() > 0 && rounds < 600; ++rounds)
        for (TFetched& f : multi.Poll(100))
            ended.insert(f.Key, std::move(f));
    return ended;
}

// The raw requests of a --log-requests file, each from its request line to its blank line.
QStringList Requests(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The split takes the blank line off each request, and the one after the last request leaves
    // an empty string, removed below.
    QStringList requests = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n\r\n"));
    requests.removeAll(QString());
    // Requests in flight together may be logged in any order, so both logs are sorted before they
    // are compared. Duplicates stay, and a page asked for twice would show.
    std::sort(requests.begin(), requests.end());
    return requests;
}

std::string ErrorText(const TFetched& f) {
    try {
        // An exception pointer gives its text only once rethrown. Without an error nothing is
        // thrown and the result is empty.
        if (f.Error)
            std::rethrow_exception(f.Error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(HttpMulti, PagesInFlightSendTheSameBytesAndReadTheSameAsOneAtATime) {
    QTemporaryDir dir;
    const QString oneLog = dir.filePath(QStringLiteral("one.log"));
    const QString manyLog = dir.filePath(QStringLiteral("many.log"));
    DemoDirectoryProcess one(Args({"--log-requests"}) << oneLog << U("--port") << U("0"));
    THttpCli http;
    QList<QByteArray> bodies;
    for (int page = 1; page <= 12; ++page)
        bodies << http.Get(PageUrl(one.baseUrl(), page)).Body;
    const quint16 port = one.port();
    // Stopped before the second server starts, since both cannot listen on one port at the same
    // time.
    one.stop();

    // The same port, so the Host lines match too.
    DemoDirectoryProcess many(Args({"--log-requests"})
                              << manyLog << U("--port") << QString::number(port));
    THttpMulti multi;
    for (int page = 1; page <= 12; ++page)
        multi.Start(static_cast<quint64>(page), PageUrl(many.baseUrl(), page));
    // A request counts as in flight from Start on, before the first Poll.
    EXPECT_EQ(multi.InFlight(), 12);
    const QMap<quint64, TFetched> ended = FetchAll(multi);
    ASSERT_EQ(ended.size(), 12);
    for (int page = 1; page <= 12; ++page) {
        const TFetched& f = ended[static_cast<quint64>(page)];
        ASSERT_TRUE(f.Response) << "page " << page << ": " << ErrorText(f);
        EXPECT_EQ(f.Response->Status, 200);
        // Pages count from 1 and the list from 0, so page 12 is compared with bodies[11].
        EXPECT_EQ(f.Response->Body, bodies[page - 1]) << "page " << page;
        EXPECT_EQ(ReadResultPageBytes(f.Response->Body, f.Response->ContentType).size(),
                  ReadResultPageBytes(bodies[page - 1]).size());
    }
    EXPECT_EQ(Requests(manyLog), Requests(oneLog));
    EXPECT_EQ(multi.InFlight(), 0);
}

TEST(HttpMulti, EachServerBehaviourEndsAsItDoesOneAtATime) {
    struct Case {
        const char* what;
        QStringList args;
        bool answered;
        bool busySign;
        const char* message; // part of the error, or of nothing for an answer
    };
    // In each case page 1 gets the fault, if any, while page 2 is asked for beside it. In
    // "1=429:7" the 7 after the status is the Retry-After value the next test reads back.
    const Case cases[] = {
        {"404 fails, not busy", Args({"--status-page", "1=404"}), false, false, "404"},
        {"429 is a busy sign", Args({"--busy-page", "1=429:7"}), false, true, "429"},
        {"503 is a busy sign", Args({"--busy-page", "1=503"}), false, true, "503"},
        {"a reset is a busy sign", Args({"--reset-pages", "1"}), false, true, ""},
        {"a short body is a busy sign", Args({"--truncated-pages", "1"}), false, true, ""},
        {"5 redirects are followed", Args({"--redirects", "5"}), true, false, ""},
        {"401 is an answer", Args({"--status-page", "1=401"}), true, false, ""},
    };
    for (const Case& c : cases) {
        // A new server for each case, so no fault carries over to the next.
        DemoDirectoryProcess server(c.args);
        THttpMulti multi;
        multi.Start(1, PageUrl(server.baseUrl(), 1));
        multi.Start(2, PageUrl(server.baseUrl(), 2));
        const QMap<quint64, TFetched> ended = FetchAll(multi);
        // A failed request is handed back by Poll like an answered one, so both keys must be
        // there.
        ASSERT_EQ(ended.size(), 2) << c.what;
        const TFetched& first = ended[1];
        EXPECT_EQ(bool(first.Response), c.answered) << c.what << ": " << ErrorText(first);
        EXPECT_EQ(first.BusySign, c.busySign) << c.what;
        // Searching for an empty text finds it at position 0 of any string, so cases with "" leave
        // the wording of the error open.
        EXPECT_NE(ErrorText(first).find(c.message), std::string::npos) << c.what;
        // The other page is unharmed by its neighbour's fault.
        ASSERT_TRUE(ended[2].Response) << c.what << ": " << ErrorText(ended[2]);
        EXPECT_EQ(ReadResultPageBytes(ended[2].Response->Body).size(), 50) << c.what;
    }
}

TEST(HttpMulti, ABusyAnswerCarriesItsRetryAfter) {
    DemoDirectoryProcess server(Args({"--busy-page", "1=429:7"}));
    THttpMulti multi;
    multi.Start(1, PageUrl(server.baseUrl(), 1));
    const QMap<quint64, TFetched> ended = FetchAll(multi);
    ASSERT_EQ(ended.size(), 1);
    // Only EHttpError is caught: an error of another type leaves the test body and fails the test.
    try {
        std::rethrow_exception(ended[1].Error);
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Status(), 429);
        // Retry-After is compared as text, just as the server sent it.
        EXPECT_EQ(e.RetryAfter(), "7");
        EXPECT_EQ(e.Failure(), THttpFailure::Busy);
    }
}

TEST(HttpMulti, NoServerIsABusySignForEveryPage) {
    quint16 port = 0;
    {
        // Started only to learn a port. The block ends it before any request starts, so nothing
        // answers there.
        DemoDirectoryProcess gone;
        port = gone.port();
    }
    THttpMulti multi;
    for (quint64 key = 1; key <= 3; ++key)
        multi.Start(
            key, QStringLiteral("http://127.0.0.1:%1/findFriend.do?index=%2").arg(port).arg(key));
    const QMap<quint64, TFetched> ended = FetchAll(multi);
    ASSERT_EQ(ended.size(), 3);
    for (const TFetched& f : ended) {
        EXPECT_FALSE(f.Response);
        EXPECT_TRUE(f.BusySign) << ErrorText(f);
    }
}

TEST(HttpMulti, SixteenSlowPagesAreAllAskedBeforeTheFirstIsAnswered) {
    QTemporaryDir dir;
    const QString times = dir.filePath(QStringLiteral("times.log"));
    DemoDirectoryProcess server(Args({"--delay-ms", "1500", "--log-times"}) << times);
    THttpMulti multi;
    for (int page = 1; page <= 16; ++page)
        multi.Start(static_cast<quint64>(page), PageUrl(server.baseUrl(), page));
    const QMap<quint64, TFetched> ended = FetchAll(multi);
    ASSERT_EQ(ended.size(), 16);
    const QList<LoggedArrival> arrivals = LoggedArrivals(times);
    ASSERT_EQ(arrivals.size(), 16);
    // The earliest and latest arrival are searched for, so the result does not rest on the order
    // of the log.
    double first = arrivals[0].seconds;
    double last = first;
    for (const LoggedArrival& a : arrivals) {
        first = std::min(first, a.seconds);
        last = std::max(last, a.seconds);
    }
    // One at a time, the second request could only come after the first answer, 1.5 s on.
    EXPECT_LT(last - first, 1.5);
}

TEST(HttpMulti, ClearDropsEveryRequestInFlight) {
    // With every page stalled no request can end by itself, so all four are still open when Clear
    // is called.
    DemoDirectoryProcess server(Args({"--stall-pages", "all"}));
    THttpMulti multi;
    for (quint64 key = 1; key <= 4; ++key)
        multi.Start(key, PageUrl(server.baseUrl(), static_cast<int>(key)));
    EXPECT_TRUE(multi.Poll(200).isEmpty());
    multi.Clear();
    EXPECT_EQ(multi.InFlight(), 0);
    // Dropped requests must not turn up later as results either.
    EXPECT_TRUE(multi.Poll(100).isEmpty());
    // The handles are used again for later requests.
    DemoDirectoryProcess fresh;
    // Key 9 was not used before, so a leftover of keys 1 to 4 could not pass for this answer.
    multi.Start(9, PageUrl(fresh.baseUrl(), 1));
    const QMap<quint64, TFetched> ended = FetchAll(multi);
    // value() gives a default TFetched for a missing key, so a request that never ended fails here
    // too.
    ASSERT_TRUE(ended.value(9).Response);
}

} // namespace

/*
 * Starts the demo directory server as a real process and checks its answers over plain TCP. The
 * tests send hand-written HTTP requests, read until the server closes the connection, and compare
 * the body byte for byte with the page the same library code builds inside the test. A test that
 * changes the server's page settings has to build its expected page with the same settings.
 * Further tests switch on faults, delays, rate limits and logs through command-line options, and
 * bound the elapsed time or read the log files back. Each test starts its own server on a free
 * port, so try counts, rate tokens and logs are not shared between tests.
 */
#include "ComponentPack/ZoCodePage.h"
#include "search/RetryPolicy.h"
#include "tests/QtPrinters.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/LoggedArrivals.h"
#include "tools/demo-directory/DemoMembers.h"
#include "tools/demo-directory/DemoPage.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Gives back a QStringList so that an argument known only at run time, such as a log path in a
// temporary directory, can be appended with <<.
QStringList Args(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return list;
}

// The percent-encoded UTF-8 bytes of the province and city that AreaQuery() sets. The two must
// name the same place, or no served page matches its expected one.
const QByteArray kBeijingDongcheng =
    "province=%E5%8C%97%E4%BA%AC%E5%B8%82&city=%E4%B8%9C%E5%9F%8E%E5%8C%BA";

// A request the way the program writes it.
QByteArray Get(const QByteArray& target, quint16 port) {
    // The blank line at the end completes the request head. Tests compare the request log with
    // exactly these bytes.
    return "GET " + target +
           " HTTP/1.0\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "User-Agent: Mozilla/4.0\r\nHost: 127.0.0.1:" +
           QByteArray::number(port) + "\r\n\r\n";
}

QByteArray AreaPage(int index) {
    return "/findFriend.do?index=" + QByteArray::number(index) + "&type=5&" + kBeijingDongcheng;
}

// The library's side of AreaPage(index): both describe the same request. No type is set here, so
// the match with type=5 in the target rests on DemoQuery's default; the name search test sets 6
// itself.
DemoQuery AreaQuery(int index) {
    DemoQuery query;
    query.index = index;
    query.province = U("北京市");
    query.city = U("东城区");
    return query;
}

// Builds the expected body without the server. The default directory fits a server started with
// default page settings; after --members-per-page or --pages-per-city a directory with the same
// numbers has to be used.
QByteArray LibraryPage(const DemoQuery& query, const DemoDirectory& directory = DemoDirectory()) {
    return BuildDemoPage(query, directory.pageLimit(query), directory.members(query));
}

// An answer split into its parts. A status of 0 means no status line could be read, for instance
// because the connection closed without a byte.
struct Response {
    QByteArray raw;
    int status = 0;
    QByteArray head;
    QByteArray body;

    // Matches the name in any letter case but returns the value as sent. The list is split at \n,
    // so trimmed() drops the \r left at the end: "Content-Length: 5\r" is cut after 14 + 2
    // characters and gives "5". The first match wins, and a missing header gives the same empty
    // result as an empty one.
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ": "))
                return line.mid(name.size() + 2).trimmed();
        return {};
    }
};

Response Parse(const QByteArray& raw) {
    Response r;
    r.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    r.head = end < 0 ? raw : raw.left(end + 4);
    r.body = end < 0 ? QByteArray() : raw.mid(end + 4);
    const QList<QByteArray> statusLine = r.head.left(r.head.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2)
        r.status = statusLine[1].toInt();
    return r;
}

// Sends the bytes and reads until the server closes the connection.
Response Exchange(quint16 port, const QByteArray& request, int timeoutMs = 20000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a Response.
    EXPECT_TRUE(socket.waitForConnected(5000)) << socket.errorString().toStdString();
    socket.write(request);
    QByteArray raw;
    QElapsedTimer timer;
    timer.start();
    // Waiting in slices of 100 ms lets the loop notice both the close and the overall time limit.
    // The result of waitForReadyRead is not needed: a close shows in the state, a timeout in the
    // timer.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
        socket.waitForReadyRead(100);
        raw += socket.readAll();
    }
    // Picks up bytes that came in together with the close, after the loop's last read.
    raw += socket.readAll();
    // The end of an answer is the close, not Content-Length, so a connection still open here means
    // the time ran out. The partial answer is still parsed and returned.
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << "the server kept the line open";
    return Parse(raw);
}

TEST(DemoDirectoryServer, ServesTheLibrarysPage) {
    DemoDirectoryProcess server;
    EXPECT_EQ(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));

    const Response r =
        Exchange(server.port(), Get(AreaPage(2) + "&ageFrom=0&ageTo=30&gender=M", server.port()));
    EXPECT_EQ(r.head.left(r.head.indexOf("\r\n")), QByteArray("HTTP/1.1 200 OK"));
    EXPECT_EQ(r.header("Content-Type"), QByteArray("text/html; charset=GBK"));
    EXPECT_EQ(r.header("Content-Length"), QByteArray::number(r.body.size()));
    EXPECT_EQ(r.header("Connection"), QByteArray("close"));
    DemoQuery query = AreaQuery(2);
    query.ageFrom = U("0");
    query.ageTo = U("30");
    query.gender = U("M");
    EXPECT_EQ(r.body, LibraryPage(query));
    // Decoding without a replacement character shows that the bytes really are the GBK the
    // Content-Type announces, which comparing bytes alone would not.
    const QString text = Zo::FromGbk(r.body);
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    for (const DemoMember& m : DemoDirectory().members(query))
        EXPECT_TRUE(text.contains(DemoMemberLine(m))) << m.nick.toStdString();

    // Asked again: the same bytes.
    EXPECT_EQ(
        Exchange(server.port(), Get(AreaPage(2) + "&ageFrom=0&ageTo=30&gender=M", server.port()))
            .body,
        r.body);
}

// A name arrives percent-encoded in GBK, while the province and city of an area search are UTF-8.
// The four bytes D5 C5 C8 FD are the two characters of the name; read as UTF-8 they would not give
// them. An ASCII name has the same bytes in both encodings.
TEST(DemoDirectoryServer, NameSearchReadsTheNameAsGbk) {
    DemoDirectoryProcess server;
    DemoQuery query;
    query.type = 6;
    query.index = 4;
    query.name = U("张三");
    const Response gbk = Exchange(
        server.port(), Get("/findFriend.do?index=4&type=6&name=%D5%C5%C8%FD", server.port()));
    EXPECT_EQ(gbk.status, 200);
    EXPECT_EQ(gbk.body, LibraryPage(query));
    EXPECT_TRUE(Zo::FromGbk(gbk.body).contains(U("名称: 张三")));

    query.name = U("abc");
    const Response ascii =
        Exchange(server.port(), Get("/findFriend.do?index=4&type=6&name=abc", server.port()));
    EXPECT_EQ(ascii.body, LibraryPage(query));
}

TEST(DemoDirectoryServer, PagesPastTheLimitHaveAnEmptyList) {
    DemoDirectoryProcess server(Args({"--pages-per-city", "3", "--members-per-page", "5"}));
    // The constructor takes members per page first and the page limit second, the reverse of the
    // option order above.
    const DemoDirectory directory(5, 3);
    const Response last = Exchange(server.port(), Get(AreaPage(3), server.port()));
    EXPECT_EQ(last.body, LibraryPage(AreaQuery(3), directory));
    EXPECT_EQ(last.body.count("<li "), 5);
    // Page 4 of 3 is no error: it answers 200 with a complete page whose list has no entries, so a
    // client can tell the end of the results from a failure.
    const Response past = Exchange(server.port(), Get(AreaPage(4), server.port()));
    EXPECT_EQ(past.status, 200);
    EXPECT_EQ(past.body, LibraryPage(AreaQuery(4), directory));
    EXPECT_TRUE(past.body.contains("<ul id=\"friendList\">\n</ul>"));
}

TEST(DemoDirectoryServer, RefusesWhatIsNotAPageRequest) {
    DemoDirectoryProcess server;
    const quint16 port = server.port();
    // A known path with a missing or unusable index or type gives 400, an unknown path or a POST
    // gives 404. The path needs to end in /findFriend.do but may have anything before it, as the
    // last case shows. The case with 70 * 1024 header bytes never sends the blank line that ends a
    // head, so the server has to give up on it by size; waiting for the end would run Exchange()
    // into its time limit.
    const std::pair<QByteArray, int> cases[] = {
        {Get("/findFriend.do?type=5&" + kBeijingDongcheng, port), 400},
        {Get("/findFriend.do?index=1&type=7", port), 400},
        {Get("/findFriend.do?index=abc&type=6&name=x", port), 400},
        {Get("/findFriend.do", port), 400},
        {Get("/index.html", port), 404},
        {Get("/findFriend.dox?index=1&type=6&name=x", port), 404},
        {"POST /findFriend.do?index=1&type=6&name=x HTTP/1.0\r\n\r\n", 404},
        {"nonsense\r\n\r\n", 400},
        {"GET /findFriend.do?index=1&type=6&name=x HTTP/1.0\r\nX: " + QByteArray(70 * 1024, 'a'),
         400},
        {Get("/any/prefix/findFriend.do?index=1&type=6&name=x", port), 200},
    };
    for (const auto& [request, status] : cases) {
        const Response r = Exchange(port, request);
        EXPECT_EQ(r.status, status) << request.left(80).toStdString();
        EXPECT_EQ(r.header("Content-Length"), QByteArray::number(r.body.size()));
    }
}

TEST(DemoDirectoryServer, FailingAndStatusPages) {
    // --fail-pages takes a list separated by commas, while --status-page is repeated for each
    // page.
    DemoDirectoryProcess server(Args({"--fail-pages", "2,4", "--status-page", "3=404",
                                      "--status-page", "5=401", "--status-page", "6=407"}));
    const std::pair<int, QByteArray> expected[] = {{1, "200 OK"},
                                                   {2, "500 Internal Server Error"},
                                                   {3, "404 Not Found"},
                                                   {4, "500 Internal Server Error"},
                                                   {5, "401 Unauthorized"},
                                                   {6, "407 Proxy Authentication Required"},
                                                   {7, "200 OK"}};
    for (const auto& [index, statusLine] : expected) {
        const Response r = Exchange(server.port(), Get(AreaPage(index), server.port()));
        EXPECT_EQ(r.head.left(r.head.indexOf("\r\n")), "HTTP/1.1 " + statusLine) << index;
        // Only the --fail-pages entries lose their page. Pages 3, 5 and 6 answer 404, 401 and 407
        // and still carry the full list, so a client that looks at the body alone would take them
        // for good pages.
        const bool failed = index == 2 || index == 4;
        EXPECT_EQ(r.body == LibraryPage(AreaQuery(index)), !failed) << index;
        EXPECT_EQ(r.body.contains("friendList"), !failed) << index;
    }

    DemoDirectoryProcess allFail(Args({"--fail-pages", "all"}));
    for (const int index : {1, 17, 1000})
        EXPECT_EQ(Exchange(allFail.port(), Get(AreaPage(index), allFail.port())).status, 500);
}

// Works on the socket directly, since Exchange() waits for a close that a stalled page does not
// bring.
TEST(DemoDirectoryServer, StalledPageSendsItsHeadThenNothing) {
    DemoDirectoryProcess server(Args({"--stall-pages", "2"}));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(Get(AreaPage(2), server.port()));
    QByteArray raw;
    QElapsedTimer timer;
    timer.start();
    while (!raw.contains("\r\n\r\n") && timer.elapsed() < 20000) {
        socket.waitForReadyRead(100);
        raw += socket.readAll();
    }
    const Response r = Parse(raw);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Length"), QByteArray::number(LibraryPage(AreaQuery(2)).size()));
    EXPECT_TRUE(r.body.isEmpty());

    // While it hangs, other pages are still served.
    EXPECT_EQ(Exchange(server.port(), Get(AreaPage(1), server.port())).body,
              LibraryPage(AreaQuery(1)));

    // waitForReadyRead also returns false when the connection closes, so the state check below is
    // needed to tell a silent open connection from a closed one.
    EXPECT_FALSE(socket.waitForReadyRead(800));
    EXPECT_TRUE(socket.readAll().isEmpty());
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    socket.abort();
    // The stalled request must not keep the server from ending by itself: stop() returns -1 if it
    // had to be killed.
    EXPECT_EQ(server.stop(), 0);
}

// With three redirects the path goes from /findFriend.do to /r/1/, /r/2/ and /r/3/findFriend.do,
// and the fourth request gets the page. The query has to come through every step unchanged, or the
// final page would be built for other ages.
TEST(DemoDirectoryServer, RedirectChainEndsAtThePage) {
    DemoDirectoryProcess server(Args({"--redirects", "3"}));
    const QByteArray query = "index=5&type=5&" + kBeijingDongcheng + "&ageFrom=20&ageTo=30";
    QByteArray target = "/findFriend.do?" + query;
    int redirects = 0;
    Response r;
    for (;;) {
        r = Exchange(server.port(), Get(target, server.port()));
        if (r.status != 302)
            break;
        ++redirects;
        const QByteArray prefix = "http://127.0.0.1:" + QByteArray::number(server.port());
        const QByteArray location = r.header("Location");
        EXPECT_EQ(location,
                  prefix + "/r/" + QByteArray::number(redirects) + "/findFriend.do?" + query);
        ASSERT_TRUE(location.startsWith(prefix));
        // Ends the test if the server keeps redirecting; the loop has no other limit.
        ASSERT_LE(redirects, 10);
        // Location is an absolute address, but Get() takes a path, so the scheme, host and port
        // are cut off.
        target = location.mid(prefix.size());
    }
    EXPECT_EQ(redirects, 3);
    EXPECT_EQ(r.status, 200);
    DemoQuery expected = AreaQuery(5);
    expected.ageFrom = U("20");
    expected.ageTo = U("30");
    EXPECT_EQ(r.body, LibraryPage(expected));
}

TEST(DemoDirectoryServer, EmptyNoListAndHugePages) {
    DemoDirectoryProcess server(Args(
        {"--empty-pages", "2", "--no-list-pages", "3", "--huge-pages", "4", "--huge-mb", "2"}));
    const Response empty = Exchange(server.port(), Get(AreaPage(2), server.port()));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.header("Content-Length"), QByteArray("0"));
    EXPECT_TRUE(empty.body.isEmpty());

    const Response noList = Exchange(server.port(), Get(AreaPage(3), server.port()));
    EXPECT_EQ(noList.status, 200);
    EXPECT_TRUE(noList.body.contains("</html>"));
    EXPECT_FALSE(noList.body.contains("friendList"));

    const Response huge = Exchange(server.port(), Get(AreaPage(4), server.port()));
    EXPECT_EQ(huge.status, 200);
    // The size is padded to at least 2 MiB, 2097152 bytes, with less than 4 KiB on top. The
    // members are still in the page, so a client that reads all of it finds the usual rows.
    EXPECT_GE(huge.body.size(), 2 * 1024 * 1024);
    EXPECT_LT(huge.body.size(), 2 * 1024 * 1024 + 4096);
    EXPECT_EQ(huge.header("Content-Length"), QByteArray::number(huge.body.size()));
    const QString text = Zo::FromGbk(huge.body);
    for (const DemoMember& m : DemoDirectory().members(AreaQuery(4)))
        EXPECT_TRUE(text.contains(DemoMemberLine(m)));

    EXPECT_EQ(Exchange(server.port(), Get(AreaPage(1), server.port())).body,
              LibraryPage(AreaQuery(1)));
}

TEST(DemoDirectoryServer, GarbageTruncatedAndUtf8Pages) {
    DemoDirectoryProcess server(
        Args({"--garbage-pages", "2", "--truncated-pages", "3", "--utf8-pages", "4"}));
    const Response garbage = Exchange(server.port(), Get(AreaPage(2), server.port()));
    EXPECT_EQ(garbage.status, 200);
    const qsizetype pageSize = LibraryPage(AreaQuery(2)).size();
    // The garbage is as long as the real page and depends on the query, so the test can rebuild it
    // exactly.
    EXPECT_EQ(garbage.body, BuildDemoGarbage(AreaQuery(2), pageSize));
    EXPECT_EQ(garbage.header("Content-Length"), QByteArray::number(pageSize));

    // The head announces the whole page; half of it comes, then the close.
    const QByteArray page = LibraryPage(AreaQuery(3));
    const Response cut = Exchange(server.port(), Get(AreaPage(3), server.port()));
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.header("Content-Length"), QByteArray::number(page.size()));
    // For an odd size the division rounds down. Exchange() gets the short body because it reads to
    // the close and does not wait for the announced length.
    EXPECT_EQ(cut.body, page.left(page.size() / 2));

    const Response utf8 = Exchange(server.port(), Get(AreaPage(4), server.port()));
    EXPECT_EQ(utf8.header("Content-Type"), QByteArray("text/html; charset=UTF-8"));
    DemoPageShape shape;
    shape.utf8 = true;
    const DemoQuery query = AreaQuery(4);
    const DemoDirectory directory;
    EXPECT_EQ(utf8.body,
              BuildDemoPage(query, directory.pageLimit(query), directory.members(query), shape));
    EXPECT_TRUE(QString::fromUtf8(utf8.body).contains(U("北京市")));

    EXPECT_EQ(Exchange(server.port(), Get(AreaPage(1), server.port())).body,
              LibraryPage(AreaQuery(1)));
}

// At 2 ms a byte, a page of 3000 bytes takes at least 6 s. A single member keeps the page short:
// Exchange() gives up after 20 s, which is the time 10000 bytes need.
TEST(DemoDirectoryServer, ATricklePageTakesTrickleMsPerByteAndArrivesWhole) {
    DemoDirectoryProcess server(
        Args({"--trickle-pages", "1", "--trickle-ms", "2", "--members-per-page", "1"}));
    QElapsedTimer timer;
    timer.start();
    const Response r = Exchange(server.port(), Get(AreaPage(1), server.port()));
    const DemoDirectory directory(1);
    const QByteArray page = BuildDemoPage(AreaQuery(1), directory.pageLimit(AreaQuery(1)),
                                          directory.members(AreaQuery(1)));
    EXPECT_EQ(r.body, page);
    EXPECT_GE(timer.elapsed(), 2 * page.size());
}

TEST(DemoDirectoryServer, DelayedAnswersDoNotHoldEachOtherUp) {
    DemoDirectoryProcess server(Args({"--delay-ms", "1000"}));
    QTcpSocket first;
    QTcpSocket second;
    for (QTcpSocket* s : {&first, &second}) {
        s->connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(s->waitForConnected(5000));
    }
    QElapsedTimer timer;
    timer.start();
    first.write(Get(AreaPage(1), server.port()));
    second.write(Get(AreaPage(2), server.port()));
    // Sends both requests before the polling starts, so the second does not wait for its socket's
    // first turn in the loop.
    first.flush();
    second.flush();
    QByteArray raw[2];
    // -1 marks an answer that has not ended. If the loop runs out of time it stays, and the lower
    // bounds below fail.
    qint64 done[2] = {-1, -1};
    while ((done[0] < 0 || done[1] < 0) && timer.elapsed() < 20000) {
        QTcpSocket* sockets[2] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            // Short turns keep one socket from hiding when the other ends; the recorded times are
            // off by about one turn.
            sockets[i]->waitForReadyRead(20);
            raw[i] += sockets[i]->readAll();
            if (done[i] < 0 && sockets[i]->state() != QAbstractSocket::ConnectedState)
                done[i] = timer.elapsed();
        }
    }
    EXPECT_GE(done[0], 1000);
    EXPECT_GE(done[1], 1000);
    // Answered one after the other, the second would end after 2000 ms at the earliest, so 1900
    // tells the two apart.
    EXPECT_LT(std::max(done[0], done[1]), 1900) << "answered one after the other";
    EXPECT_EQ(Parse(raw[0]).body, LibraryPage(AreaQuery(1)));
    EXPECT_EQ(Parse(raw[1]).body, LibraryPage(AreaQuery(2)));
}

TEST(DemoDirectoryServer, SixtyFourDelayedRequestsAreAnsweredTogether) {
    constexpr int kClients = 64;
    constexpr int kDelayMs = 3000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString times = dir.filePath(QStringLiteral("times.log"));
    DemoDirectoryProcess server(Args({"--delay-ms", "3000", "--log-times"}) << times);
    // Both vectors have their full size before the threads start and thread i writes element i
    // alone, so no lock is needed.
    std::vector<Response> answers(kClients);
    std::vector<qint64> took(kClients);
    QElapsedTimer timer;
    timer.start();
    {
        // The jthreads join at the end of this block. The elapsed time and the answers may only be
        // read after it.
        std::vector<std::jthread> clients;
        // Started 20 ms apart, the requests fall on every phase of the server's timers.
        for (size_t i = 0; i < kClients; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            clients.emplace_back([&answers, &took, &server, i] {
                QElapsedTimer own;
                own.start();
                answers[i] =
                    Exchange(server.port(), Get(AreaPage(static_cast<int>(i) + 1), server.port()));
                took[i] = own.elapsed();
            });
        }
    }
    const qint64 elapsed = timer.elapsed();
    for (size_t i = 0; i < kClients; ++i) {
        EXPECT_TRUE(answers[i].body == LibraryPage(AreaQuery(static_cast<int>(i) + 1)))
            << "page " << i + 1;
        EXPECT_GE(took[i], kDelayMs) << "page " << i + 1 << " came early";
    }

    // Every request arrived before the first answer was due, so all 64 waited at once.
    const QList<LoggedArrival> arrivals = LoggedArrivals(times);
    // Must stop the test on a mismatch: the iterators from minmax_element are dereferenced below,
    // which an empty list does not allow.
    ASSERT_EQ(arrivals.size(), kClients);
    const auto [first, last] = std::minmax_element(
        arrivals.begin(), arrivals.end(),
        [](const LoggedArrival& a, const LoggedArrival& b) { return a.seconds < b.seconds; });
    EXPECT_LT((last->seconds - first->seconds) * 1000, kDelayMs);
    // One at a time would take 64 delays, a pool of 16 threads four.
    EXPECT_LT(elapsed, 3 * kDelayMs);
}

// While the server is busy building a huge page, a burst of connections waits in the
// kernel's queue instead of being dropped and tried again a second or more later.
TEST(DemoDirectoryServer, ABurstOfConnectionsWhileBusyIsQueuedNotDropped) {
    constexpr int kClients = 100;
    DemoDirectoryProcess server(Args({"--huge-pages", "1", "--huge-mb", "32"}));
    QTcpSocket huge;
    huge.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(huge.waitForConnected(5000));
    huge.write(Get(AreaPage(1), server.port()));
    ASSERT_TRUE(huge.waitForBytesWritten(5000));
    // Gives the server time to read the request and start on the 32 MiB page before the burst
    // comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QElapsedTimer timer;
    timer.start();
    // connectToHost does not wait for the handshake, so all 100 are under way before the first is
    // waited for.
    for (int i = 0; i < kClients; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, server.port());
    }
    for (const auto& socket : sockets)
        ASSERT_TRUE(socket->waitForConnected(10000)) << socket->errorString().toStdString();
    // A dropped handshake is sent again after a second at the soonest.
    EXPECT_LT(timer.elapsed(), 900);

    // Pages 2 to 101, so none of these requests asks for the huge page 1.
    for (int i = 0; i < kClients; ++i)
        sockets[static_cast<size_t>(i)]->write(Get(AreaPage(i + 2), server.port()));
    for (int i = 0; i < kClients; ++i) {
        QTcpSocket& socket = *sockets[static_cast<size_t>(i)];
        QByteArray raw;
        QElapsedTimer wait;
        wait.start();
        while (socket.state() == QAbstractSocket::ConnectedState && wait.elapsed() < 30000) {
            socket.waitForReadyRead(100);
            raw += socket.readAll();
        }
        raw += socket.readAll();
        EXPECT_TRUE(Parse(raw).body == LibraryPage(AreaQuery(i + 2))) << "page " << i + 2;
    }
}

TEST(DemoDirectoryServer, RateLimitTurnsAwayPastTheBurst) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString times = dir.filePath(QStringLiteral("times.log"));
    const QString raw = dir.filePath(QStringLiteral("requests.log"));
    DemoDirectoryProcess server(Args({"--rate-limit", "1:3", "--busy-page", "2=503", "--log-times"})
                                << times << QStringLiteral("--log-requests") << raw);
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QList<QByteArray> sent;
    auto exchange = [&](int index) {
        // The request is noted before it is sent, so the list keeps the order in which the logs
        // are expected to hold them.
        sent << Get(AreaPage(index), server.port());
        return Exchange(server.port(), sent.last());
    };
    // One token a second, three at once: the fourth request within the second is turned away,
    // whichever page it asks for.
    EXPECT_EQ(exchange(1).status, 200);
    EXPECT_EQ(exchange(3).status, 200);
    EXPECT_EQ(exchange(4).status, 200);
    const Response over = exchange(2);
    EXPECT_EQ(over.head.left(over.head.indexOf("\r\n")), "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(over.header("Retry-After"), QByteArray("1"));
    EXPECT_FALSE(over.body.contains("friendList"));

    // A little over a second brings back one token at one a second, enough for the next request.
    // It takes the 503 that --busy-page gives on the first try; after another pause the second try
    // gets the page.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The turned-away request never reached the directory: page 2 is still on its first try.
    EXPECT_EQ(exchange(2).status, 503);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(exchange(2).body, LibraryPage(AreaQuery(2)));
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;

    const QList<LoggedArrival> arrivals = LoggedArrivals(times);
    ASSERT_EQ(arrivals.size(), sent.size());
    const QByteArray statuses[] = {"200", "200", "200", "429", "503", "200"};
    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        EXPECT_EQ(arrivals[i].status, statuses[i]) << "request " << i + 1;
        EXPECT_EQ(arrivals[i].requestLine, sent[i].left(sent[i].indexOf("\r\n")));
        // The two bounds are whole milliseconds, so the logged times get 10 ms of room on either
        // side.
        EXPECT_GE(arrivals[i].seconds, before - 0.01);
        EXPECT_LE(arrivals[i].seconds, after + 0.01);
        if (i > 0) {
            EXPECT_GE(arrivals[i].seconds, arrivals[i - 1].seconds);
        }
    }
    EXPECT_GE(arrivals[4].seconds - arrivals[3].seconds, 1.0);
    QFile log(raw);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Six requests went out and all six are in the raw log, the one turned away with 429 included.
    EXPECT_EQ(log.readAll(), sent.join()); // the raw log stays as it was
}

TEST(DemoDirectoryServer, OverTheRateIsAnsweredAtOnceNotAfterTheDelay) {
    // One request at once and a new token every ten seconds. The first answer takes 2 s, in which
    // 0.2 of a token comes back, so the second request finds none.
    DemoDirectoryProcess server(Args({"--rate-limit", "0.1:1", "--delay-ms", "2000"}));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Exchange(server.port(), Get(AreaPage(1), server.port())).status, 200);
    EXPECT_GE(timer.elapsed(), 2000);
    timer.restart();
    EXPECT_EQ(Exchange(server.port(), Get(AreaPage(1), server.port())).status, 429);
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(DemoDirectoryServer, RequestLogHoldsTheRawBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("requests.log"));
    {
        // The server has to append to an existing log: this line must still be at the top after
        // each request.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier run\n");
    }
    DemoDirectoryProcess server(Args({"--log-requests"}) << path);
    // The second request has unencoded GBK bytes, a header without a space after the colon,
    // doubled spaces and a byte 0xFF, all of which a log written from parsed headers could change.
    // The third asks for an unknown path and is logged too.
    const QByteArray requests[] = {
        Get(AreaPage(1), server.port()),
        "GET /findFriend.do?index=2&type=6&name=\xD5\xC5 HTTP/1.0\r\naccept:*/*\r\n"
        "X-Odd:  two  spaces \xFF\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /nothing-here HTTP/1.1\r\n\r\n",
    };
    QByteArray expected = "earlier run\n";
    for (const QByteArray& request : requests) {
        Exchange(server.port(), request);
        expected += request;
        QFile log(path);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll(), expected); // written before the answer went out
    }
}

TEST(DemoDirectoryServer, BusyAndResetPagesGoWrongOnceAndAreLoggedOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("requests.log"));
    // The part after the status sets Retry-After: date:60 sends an HTTP date 60 s ahead, 5 a plain
    // number of seconds.
    DemoDirectoryProcess server(Args({"--busy-page", "2=429:date:60", "--busy-page", "3=503:5",
                                      "--reset-pages", "4", "--log-requests"})
                                << path);
    QByteArray sent;
    auto exchange = [&](int index) {
        const QByteArray request = Get(AreaPage(index), server.port());
        sent += request;
        return Exchange(server.port(), request);
    };

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Response dated = exchange(2);
    EXPECT_EQ(dated.head.left(dated.head.indexOf("\r\n")), "HTTP/1.1 429 Too Many Requests");
    EXPECT_TRUE(dated.header("Retry-After").endsWith(" GMT")) << dated.head.toStdString();
    const std::optional<qint64> wait = RetryAfterSeconds(dated.header("Retry-After"), before);
    ASSERT_TRUE(wait.has_value()) << dated.head.toStdString();
    // An HTTP date has whole seconds and the reference time was taken before the request, so 60
    // may come out one lower or higher.
    EXPECT_GE(*wait, 59);
    EXPECT_LE(*wait, 61);
    EXPECT_FALSE(dated.body.contains("friendList"));
    EXPECT_EQ(exchange(2).body, LibraryPage(AreaQuery(2)));

    const Response delayed = exchange(3);
    EXPECT_EQ(delayed.status, 503);
    EXPECT_EQ(delayed.header("Retry-After"), QByteArray("5"));
    EXPECT_EQ(exchange(3).body, LibraryPage(AreaQuery(3)));

    // A reset page closes the connection without sending a byte, not even a head. The request is
    // still in the log, once for this try and once for the next.
    EXPECT_TRUE(exchange(4).raw.isEmpty());
    EXPECT_EQ(exchange(4).body, LibraryPage(AreaQuery(4)));

    const Response plain = exchange(1);
    EXPECT_EQ(plain.status, 200);
    EXPECT_TRUE(plain.header("Retry-After").isEmpty());

    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), sent);
}

TEST(DemoDirectoryServer, EndsCleanlyAndRefusesBadStarts) {
    DemoDirectoryProcess server;
    ASSERT_EQ(Exchange(server.port(), Get(AreaPage(1), server.port())).status, 200);

    // The port is taken.
    QProcess second;
    second.start(QStringLiteral(QUILLON_DEMO_DIRECTORY),
                 {QStringLiteral("--port"), QString::number(server.port())});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    // Standard output is where DemoDirectoryProcess reads the base address, so a failed start must
    // print nothing there and complain on standard error.
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().contains("cannot listen"));

    for (const QStringList& bad :
         {Args({"--fail-pages", "x"}), Args({"--status-page", "3=99"}),
          Args({"--members-per-page", "0"}), Args({"--port", "70000"}),
          Args({"--log-requests", "/nonexistent-dir/x.log"}), Args({"--busy-page", "2=500"}),
          Args({"--busy-page", "2=503:soon"}), Args({"--busy-times", "0"}),
          Args({"--trickle-ms", "0"}), Args({"--garbage-pages", "x"}),
          Args({"--redirect-pages", "0"}), Args({"--utf8-pages", "2,"}),
          Args({"--rate-limit", "0"}), Args({"--rate-limit", "5:0"}),
          Args({"--log-times", "/nonexistent-dir/t.log"})}) {
        QProcess refused;
        refused.start(QStringLiteral(QUILLON_DEMO_DIRECTORY), bad);
        // A server that accepted the bad option would keep running, and this wait would time out
        // and fail the test.
        ASSERT_TRUE(refused.waitForFinished(20000));
        EXPECT_NE(refused.exitCode(), 0) << bad.join(u' ').toStdString();
        EXPECT_TRUE(refused.readAllStandardOutput().isEmpty()) << bad.join(u' ').toStdString();
    }

    // The failed starts, one of them on this server's own port, must leave it able to end
    // normally.
    EXPECT_EQ(server.stop(), 0);
}

} // namespace

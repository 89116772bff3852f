/*
 * Runs the real HTTP client and the result-page reader against a demo directory server started as
 * its own process, and checks what goes over the wire and what comes back. A test picks the
 * server's behaviour with command-line switches, builds an address with GetSearchUrl, and then
 * either fetches it with THttpCli::Get or lets ReadResultPage fetch and split it into member
 * entries. Expected members come from DemoDirectory() in the test process, so both sides must list
 * the same people for the same query. Errors arrive as exceptions; Failure() turns an EHttpError
 * into a value so that its kind, status and Retry-After text can be compared. Since some switches
 * act only on the first requests for a page, the order and number of requests within a test
 * matter.
 */
#include "ComponentPack/ZoBasisUnits.h"
#include "search/HttpCli.h"
#include "search/ResultPageReader.h"
#include "search/RetryPolicy.h"
#include "search/SearchConditions.h"
#include "tests/QtPrinters.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/DemoExpectations.h"
#include "tools/demo-directory/DemoRequest.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

using namespace std::chrono_literals;

namespace {

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The area most tests search. Tests that need another search change fields of the returned copy.
TSearchConditions Beijing() {
    TSearchConditions c;
    c.Province = U("北京市");
    c.City = U("东城区");
    return c;
}

QStringList Args(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args)
        list << U(a);
    return list;
}

// An unreadable log gives an empty array, which then fails the comparison in the calling test
// instead of stopping it here.
QByteArray ReadLog(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(HttpCli, SendsHttp10WithExactlyThreeHeaders) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    // The directory is declared before the server, so on leaving the test the server goes first
    // and its log's folder after it.
    DemoDirectoryProcess server(Args({"--log-requests"}) << log);
    THttpCli http;

    TSearchConditions area = Beijing();
    // The trailing space is deliberate input: it has to arrive as %20 and not be trimmed.
    area.Province = U("黑龙江省 ");
    area.City = U("哈尔滨市");
    http.Get(GetSearchUrl(server.baseUrl(), area, 1));
    // Province and city stay set here, yet the expected request line for a name search has
    // neither: mode 1 sends only index, type=6 and name.
    TSearchConditions byName = Beijing();
    byName.SearchMode = 1;
    byName.Name = U("张三 a&b");
    http.Get(GetSearchUrl(server.baseUrl(), byName, 2));

    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    const QByteArray headers =
        host + "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
               "User-Agent: Mozilla/4.0\r\n\r\n";
    // Compares the whole log, so an extra header, another header order or an additional request
    // fails too. The two searches are encoded differently: the area goes out as UTF-8 (three bytes
    // a character), the name as GBK, where 张 is the two bytes D5 C5. The & inside the name must be
    // %26 or it would start a new parameter.
    EXPECT_EQ(ReadLog(log),
              "GET /findFriend.do?index=1&type=5&province=%E9%BB%91%E9%BE%99%E6%B1%9F%E7%9C%81%20"
              "&city=%E5%93%88%E5%B0%94%E6%BB%A8%E5%B8%82 HTTP/1.0\r\n" +
                  headers +
                  "GET /findFriend.do?index=2&type=6&name=%D5%C5%C8%FD%20a%26b HTTP/1.0\r\n" +
                  headers);
}

TEST(HttpCli, ATypedNameReachesTheServerAsOneNameValue) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    DemoDirectoryProcess server(Args({"--log-requests"}) << log);
    THttpCli http;
    // Each name holds characters with a meaning in a query string. Sent unescaped, "ab&type=5"
    // would add a second type, "x#y" would be cut at the fragment mark, and %41 would come back as
    // the letter A.
    const QStringList names = {U("ab&type=5"), U("a=b"), U("1+1 %41"),
                               U("50%"),       U("x#y"), U("张&三=#+%")};
    for (const QString& name : names) {
        TSearchConditions byName = Beijing();
        byName.SearchMode = 1;
        byName.Name = name;
        DemoQuery expected;
        expected.type = 6;
        expected.name = name;
        // A member without a link is kept as an empty string, as is an entry that does not split
        // below, so both lists stay aligned by position.
        QStringList tokens;
        for (const DemoMember& m : DemoDirectory().members(expected))
            tokens << (m.linked ? U("  ") + m.token : QString());
        QStringList read;
        for (const QString& entry :
             ReadResultPage(http, GetSearchUrl(server.baseUrl(), byName, 1))) {
            const auto pair = SplitMemberEntry(entry);
            read << (pair ? pair->Token : QString());
        }
        EXPECT_EQ(read, tokens) << "the page listed is not the one of " << name.toStdString();
    }

    QList<QByteArray> requests = ReadLog(log).split('\n');
    // Only the request lines stay. Splitting at \n leaves the \r on each of them, which is why the
    // text expected below ends in \r.
    requests.removeIf([](const QByteArray& line) { return !line.startsWith("GET "); });
    // One request for each name, in the order they were sent; this is what allows requests[i] to
    // be paired with names[i].
    ASSERT_EQ(requests.size(), names.size());
    EXPECT_EQ(requests[0], "GET /findFriend.do?index=1&type=6&name=ab%26type%3D5 HTTP/1.0\r");
    for (qsizetype i = 0; i < names.size(); ++i) {
        const DemoRequest request = ParseDemoRequest(requests[i]);
        QList<QByteArray> keys;
        for (const QByteArray& pair : request.query.split('&'))
            keys << pair.left(pair.indexOf('='));
        // Checks the raw query before any decoding. With a bare & the first name would give the
        // keys index, type, name, type.
        EXPECT_EQ(keys, (QList<QByteArray>{"index", "type", "name"}))
            << request.query.toStdString();
        const DemoQuery query = ParseDemoQuery(request.query);
        EXPECT_EQ(query.type, 6);
        // The round trip: what the server decodes must be the typed name, character for character.
        EXPECT_EQ(query.name, names[i]);
    }
}

TEST(ReadResultPage, ReadsTheMembersOfADemoPageAsTheDirectoryListsThem) {
    DemoDirectoryProcess server;
    THttpCli http;
    DemoQuery query;
    query.province = U("北京市");
    query.city = U("东城区");
    for (int page : {1, 2}) {
        query.index = page;
        const QList<DemoMember> members = DemoDirectory().members(query);
        const QStringList entries =
            ReadResultPage(http, GetSearchUrl(server.baseUrl(), Beijing(), page));
        ASSERT_EQ(entries.size(), members.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto pair = SplitMemberEntry(entries[i]);
            // An entry splits exactly when its member has a link. This has to be an ASSERT, as the
            // lines below read the pair on the strength of it.
            ASSERT_EQ(pair.has_value(), members[i].linked) << entries[i].toStdString();
            if (!pair)
                continue;
            // The token keeps the two spaces that stand before it in the entry.
            EXPECT_EQ(pair->Token, U("  ") + members[i].token);
            EXPECT_EQ(pair->Nick, ExpectedNick(members[i]));
        }
    }
}

// One row of the table below: server switches and what ReadResultPage must make of them. Only one
// of entries and message is looked at, depending on fails.
struct Outcome {
    const char* what;
    QStringList args;
    bool fails;
    int entries;         // when it does not fail
    const char* message; // part of the error text when it fails
};

TEST(ReadResultPage, EachServerBehaviourHasItsOutcome) {
    // Several rows sit on either side of a limit. Five redirects still reach the page, while with
    // six the last redirect answer is itself taken as the page and fails for want of friendList. 6
    // MB is read and 65 MB is refused, the limit being 64. An empty body counts as an empty list,
    // but a body without the list is an error.
    const Outcome cases[] = {
        {"404", Args({"--status-page", "1=404"}), true, 0, "404"},
        {"500", Args({"--fail-pages", "1"}), true, 0, "500"},
        {"401 is an answer", Args({"--status-page", "1=401"}), false, 50, ""},
        {"407 is an answer", Args({"--status-page", "1=407"}), false, 50, ""},
        {"5 redirects are followed", Args({"--redirects", "5"}), false, 50, ""},
        {"a 6th redirect is the result", Args({"--redirects", "6"}), true, 0, "friendList"},
        {"empty body lists nobody", Args({"--empty-pages", "1"}), false, 0, ""},
        {"page without the list fails", Args({"--no-list-pages", "1"}), true, 0, "friendList"},
        {"several MB page", Args({"--huge-pages", "1", "--huge-mb", "6"}), false, 50, ""},
        {"a page over 64 MB fails", Args({"--huge-pages", "1", "--huge-mb", "65"}), true, 0,
         "页面超过 64 MB"},
    };
    for (const auto& c : cases) {
        // A new server for each row, so no switch carries over to the next.
        DemoDirectoryProcess server(c.args);
        THttpCli http;
        const QString url = GetSearchUrl(server.baseUrl(), Beijing(), 1);
        if (c.fails) {
            try {
                // Any std::exception is accepted; the text decides whether it was the expected
                // failure. A missing error is recorded without ending the loop, so the remaining
                // rows still run.
                ReadResultPage(http, url);
                ADD_FAILURE() << c.what << ": no error";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                    << c.what << ": " << e.what();
            }
        } else {
            EXPECT_EQ(ReadResultPage(http, url).size(), c.entries) << c.what;
        }
    }
}

// With two pages in a city, page 2 is still full and page 3 is an empty list, not an error.
TEST(ReadResultPage, PagesPastTheLimitListNobody) {
    DemoDirectoryProcess server(Args({"--pages-per-city", "2"}));
    THttpCli http;
    EXPECT_EQ(ReadResultPage(http, GetSearchUrl(server.baseUrl(), Beijing(), 2)).size(), 50);
    EXPECT_TRUE(ReadResultPage(http, GetSearchUrl(server.baseUrl(), Beijing(), 3)).isEmpty());
}

TEST(HttpCli, AStalledPageEndsAsATimeOut) {
    DemoDirectoryProcess server(Args({"--stall-pages", "1"}));
    // The client's own time limit, short so that the stall ends quickly.
    THttpCli http{1s};
    const auto start = std::chrono::steady_clock::now();
    try {
        http.Get(GetSearchUrl(server.baseUrl(), Beijing(), 1));
        FAIL() << "a stalled page was answered";
    } catch (const EHttpError& e) {
        EXPECT_NE(std::string(e.what()).find("超时"), std::string::npos) << e.what();
    }
    // A loose bound, far above the 1 s limit, so a slow machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // The same client serves the next page normally.
    EXPECT_EQ(ReadResultPage(http, GetSearchUrl(server.baseUrl(), Beijing(), 2)).size(), 50);
}

// The failure of one GET; fails the test when the GET is answered.
std::optional<EHttpError> Failure(THttpCli& http, const QString& url) {
    // Only EHttpError is caught; another exception type goes on to the test framework. An answered
    // request records a failure and returns nothing, so callers must assert has_value() before
    // using the result.
    try {
        const THttpResponse answer = http.Get(url);
        ADD_FAILURE() << url.toStdString() << " was answered " << answer.Status;
    } catch (const EHttpError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(HttpCli, NoServerIsADroppedConnection) {
    THttpCli http;
    quint16 port = 0;
    {
        // Starting and ending a server yields a port number on which nothing listens any more.
        DemoDirectoryProcess server;
        port = server.port();
    } // the port is closed again
    const auto e =
        Failure(http, QStringLiteral("http://127.0.0.1:%1/findFriend.do?index=1").arg(port));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Failure(), THttpFailure::Connection) << e->what();
    // Status 0 stands for no HTTP answer at all.
    EXPECT_EQ(e->Status(), 0);
    EXPECT_TRUE(e->RetryAfter().isEmpty());
}

// busyPage is the switch value, page=status with an optional Retry-After part: "2=429:2" answers
// page 2 with 429 and Retry-After 2. An empty retryAfter means the header is absent.
struct BusyCase {
    const char* busyPage;
    int status;
    const char* retryAfter; // "date": an HTTP date about a minute ahead
};

TEST(HttpCli, ABusyPageIsBusyOnceThenServed) {
    const BusyCase cases[] = {
        {"2=429:2", 429, "2"},
        {"2=503:2", 503, "2"},
        {"2=503", 503, ""},
        {"2=429:date:60", 429, "date"},
    };
    for (const BusyCase& c : cases) {
        DemoDirectoryProcess server(Args({"--busy-page", c.busyPage}));
        THttpCli http;
        const QString url = GetSearchUrl(server.baseUrl(), Beijing(), 2);
        // Taken before the request, because the server works out its date while answering.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const auto e = Failure(http, url);
        ASSERT_TRUE(e.has_value()) << c.busyPage;
        EXPECT_EQ(e->Failure(), THttpFailure::Busy) << c.busyPage;
        EXPECT_EQ(e->Status(), c.status) << c.busyPage;
        EXPECT_NE(std::string(e->what()).find(std::to_string(c.status)), std::string::npos)
            << e->what();
        // The string_view makes this compare the text; == on two const char* would compare
        // addresses.
        if (std::string_view(c.retryAfter) == "date") {
            EXPECT_TRUE(e->RetryAfter().endsWith(" GMT")) << e->RetryAfter().toStdString();
            const std::optional<qint64> wait = RetryAfterSeconds(e->RetryAfter(), before);
            // HTTP dates have whole seconds, hence the margin. Asked at 12:00:00.4 and answered at
            // 12:00:00.6, a date 60 s ahead reads 12:01:00, which is 59.6 s after the start.
            EXPECT_TRUE(wait && *wait >= 59 && *wait <= 61) << e->RetryAfter().toStdString();
        } else {
            EXPECT_EQ(e->RetryAfter(), QByteArray(c.retryAfter)) << c.busyPage;
        }
        // The same address again: the single busy answer is used up, so the full page comes now.
        EXPECT_EQ(ReadResultPage(http, url).size(), 50) << c.busyPage;
        // Other pages, and page 2 of another city, are not held up by it.
        EXPECT_EQ(http.Get(GetSearchUrl(server.baseUrl(), Beijing(), 1)).Status, 200);
        TSearchConditions other = Beijing();
        other.City = U("西城区");
        // Busy on its own first request: the count is kept for each city and page, so using up the
        // one for 东城区 leaves that of 西城区 untouched.
        EXPECT_THROW(http.Get(GetSearchUrl(server.baseUrl(), other, 2)), EHttpError);
    }
}

TEST(HttpCli, AResetPageIsADroppedConnectionThenServed) {
    DemoDirectoryProcess server(Args({"--reset-pages", "3", "--busy-times", "2"}));
    THttpCli http;
    const QString url = GetSearchUrl(server.baseUrl(), Beijing(), 3);
    // --busy-times 2 also sets how often a page is reset, so attempts 1 and 2 fail and the third
    // request, after the loop, is served.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto e = Failure(http, url);
        ASSERT_TRUE(e.has_value()) << attempt;
        EXPECT_EQ(e->Failure(), THttpFailure::Connection) << e->what();
        EXPECT_EQ(e->Status(), 0) << attempt;
        // A real reset, not an orderly end without an answer.
        EXPECT_NE(std::string(e->what()).find("reset"), std::string::npos) << e->what();
    }
    EXPECT_EQ(ReadResultPage(http, url).size(), 50);
}

// Closed before the body its Content-Length announced: retried like a reset, and the part
// that came is never handed on.
TEST(HttpCli, ABodyShorterThanItsContentLengthIsADroppedConnection) {
    DemoDirectoryProcess server(Args({"--truncated-pages", "3", "--truncated-times", "2"}));
    THttpCli http;
    const QString url = GetSearchUrl(server.baseUrl(), Beijing(), 3);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto e = Failure(http, url);
        ASSERT_TRUE(e.has_value()) << attempt;
        EXPECT_EQ(e->Failure(), THttpFailure::Connection) << e->what();
        // This text tells a body cut short from a reset, which has the same failure kind.
        EXPECT_NE(std::string(e->what()).find("bytes remaining"), std::string::npos) << e->what();
    }
    EXPECT_EQ(ReadResultPage(http, url).size(), 50);
}

// The Content-Type comes with the answer, so a UTF-8 page is read as one whether the
// header or the page's <meta> says so; one that says nothing is read as GBK.
TEST(ReadResultPage, ReadsAUtf8PageWhereverItSaysSo) {
    DemoDirectoryProcess gbk;
    THttpCli http;
    EXPECT_EQ(http.Get(GetSearchUrl(gbk.baseUrl(), Beijing(), 1)).ContentType,
              "text/html; charset=GBK");
    // The GBK page is the reference: the UTF-8 servers list the same members, so correct decoding
    // gives identical entries.
    const QStringList expected = ReadResultPage(http, GetSearchUrl(gbk.baseUrl(), Beijing(), 1));
    ASSERT_EQ(expected.size(), 50);
    // label says where the page names its charset, contentType is the header that must then
    // arrive, and read is whether the entries come out equal to the reference.
    const struct {
        const char* label;
        const char* contentType;
        bool read;
    } cases[] = {{"both", "text/html; charset=UTF-8", true},
                 {"header", "text/html; charset=UTF-8", true},
                 {"meta", "text/html", true},
                 {"none", "text/html", false}};
    for (const auto& c : cases) {
        DemoDirectoryProcess utf8(Args({"--utf8-pages", "1", "--utf8-label", c.label}));
        EXPECT_EQ(http.Get(GetSearchUrl(utf8.baseUrl(), Beijing(), 1)).ContentType, c.contentType)
            << c.label;
        const QStringList entries =
            ReadResultPage(http, GetSearchUrl(utf8.baseUrl(), Beijing(), 1));
        EXPECT_EQ(entries == expected, c.read) << c.label;
        // Holds for "none" as well: the wrong charset garbles the text of entries but does not
        // change how many are found.
        EXPECT_EQ(entries.size(), 50) << c.label;
    }
}

TEST(HttpCli, OtherErrorStatusesAreNotWorthARetry) {
    // One server with a different error on each of three pages; --status-page may be given more
    // than once.
    DemoDirectoryProcess server(
        Args({"--status-page", "1=404", "--fail-pages", "2", "--status-page", "3=503"}));
    THttpCli http;
    // Indexed by page - 1. Of the two server errors only 503 is Busy, even without a Retry-After;
    // 500 is Other, like 404.
    const std::pair<int, THttpFailure> expected[] = {
        {404, THttpFailure::Other}, {500, THttpFailure::Other}, {503, THttpFailure::Busy}};
    for (int page = 1; page <= 3; ++page) {
        const auto [status, failure] = expected[page - 1];
        // The same answer every time: these switches have no first-request rule.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto e = Failure(http, GetSearchUrl(server.baseUrl(), Beijing(), page));
            ASSERT_TRUE(e.has_value()) << page;
            EXPECT_EQ(e->Failure(), failure) << e->what();
            EXPECT_EQ(e->Status(), status) << e->what();
            EXPECT_TRUE(e->RetryAfter().isEmpty()) << e->what();
        }
    }
}

} // namespace

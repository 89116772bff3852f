/*
 * Checks the log line written for a request by running a table of arrival times, raw request heads
 * and answers through DemoArrivalLog::line. The line holds the seconds since the epoch with six
 * decimals, the status and the first line of the head, closed by a line feed.
 */
#include "tools/demo-directory/DemoArrivalLog.h"
#include "tests/QtPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct LineCase {
    const char* what;
    // The part below one second is padded to six digits: 1765703780000042 must come out as
    // 1765703780.000042.
    std::chrono::microseconds sinceEpoch;
    QByteArray head;
    int status;
    // When true, a dash is expected in place of the status, although that case still carries 200.
    bool reset;
    QByteArray expected;
};

TEST(DemoArrivalLog, OneLinePerRequest) {
    const QByteArray get = "GET /findFriend.do?index=1&type=5 HTTP/1.0";
    const LineCase cases[] = {
        {"a page", 1765703780123456us, get + "\r\nHost: x\r\n\r\n", 200, false,
         "1765703780.123456 200 " + get + '\n'},
        {"microseconds padded", 1765703780000042us, get + "\r\n\r\n", 429, false,
         "1765703780.000042 429 " + get + '\n'},
        {"a whole second", 1765703780000000us, get + "\r\n\r\n", 503, false,
         "1765703780.000000 503 " + get + '\n'},
        {"a reset has no status", 1765703780500000us, get + "\r\n\r\n", 200, true,
         "1765703780.500000 - " + get + '\n'},
        {"a bare line feed", 1000000us, "GET / HTTP/1.1\nHost: x\n\n", 404, false,
         "1.000000 404 GET / HTTP/1.1\n"},
        {"a head without an end", 2000000us, "GARBAGE", 400, false, "2.000000 400 GARBAGE\n"},
    };
    for (const LineCase& c : cases) {
        DemoResponse response;
        response.status = c.status;
        response.reset = c.reset;
        EXPECT_EQ(DemoArrivalLog::line(std::chrono::system_clock::time_point(c.sinceEpoch), c.head,
                                       response),
                  c.expected)
            << c.what;
    }
}

} // namespace

/*
 * Pins down how long a failed HTTP request waits before it is tried again, and when it gives up.
 * One table drives NextRetry, which combines the kind of failure, the header text and the count of
 * retries done; the other drives RetryAfterSeconds, which only reads the header. Both get kNow as
 * the current time, so header dates turn into exact numbers of seconds whatever the machine's
 * clock says.
 */
#include "search/RetryPolicy.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// 37 seconds before the dates below.
const QDateTime kNow(QDate(1994, 11, 6), QTime(8, 49, 0), QTimeZone::utc());

constexpr char kFixDate[] = "Sun, 06 Nov 1994 08:49:37 GMT";
// The two-digit year has to be read as 1994. Taken as 2094 it would lie far beyond the cap and
// give 300 instead of 37.
constexpr char kRfc850Date[] = "Sunday, 06-Nov-94 08:49:37 GMT";
// This form pads the day with a second blank and names no zone, so it must be read as UTC to come
// out 37 seconds after kNow.
constexpr char kAsctimeDate[] = "Sun Nov  6 08:49:37 1994";

const char* Name(THttpFailure failure) {
    switch (failure) {
    case THttpFailure::Busy:
        return "Busy";
    case THttpFailure::Connection:
        return "Connection";
    case THttpFailure::Other:
        return "Other";
    }
    // Reached only for a value outside the enumerators, as each of them returns above.
    return "?";
}

// retriesDone counts the retries already made: 0 asks about the 1st retry, 3 about the 4th. An
// empty retryAfter stands for a missing header.
struct RetryCase {
    const char* what;
    THttpFailure failure;
    const char* retryAfter;
    int retriesDone;
    TRetryStep expected;
};

// The wait is compared even when there is no retry, so giving up must also report 0 seconds.
constexpr TRetryStep GiveUp{false, 0};

constexpr TRetryStep Wait(int seconds) {
    return {true, seconds};
}

// The backoff triples from 5 to 15 to 45 seconds. For Busy, a readable header replaces it in both
// directions, up to 300 seconds; a past date means 0, not the backoff. In the "5 seconds" row the
// 5 is the backoff, since the other table shows that text to be unreadable.
TEST(NextRetry, FollowsTheRetryRule) {
    const RetryCase cases[] = {
        {"busy without header, 1st retry", THttpFailure::Busy, "", 0, Wait(5)},
        {"busy without header, 2nd retry", THttpFailure::Busy, "", 1, Wait(15)},
        {"busy without header, 3rd retry", THttpFailure::Busy, "", 2, Wait(45)},
        {"busy without header, 4th retry", THttpFailure::Busy, "", 3, GiveUp},
        {"delay seconds", THttpFailure::Busy, "2", 0, Wait(2)},
        {"delay seconds win over a longer backoff", THttpFailure::Busy, "2", 2, Wait(2)},
        {"delay seconds win over a shorter backoff", THttpFailure::Busy, "120", 0, Wait(120)},
        {"zero seconds", THttpFailure::Busy, "0", 1, Wait(0)},
        {"blanks around the seconds", THttpFailure::Busy, " 7 ", 0, Wait(7)},
        {"at the cap", THttpFailure::Busy, "300", 0, Wait(300)},
        {"over the cap", THttpFailure::Busy, "301", 0, Wait(300)},
        {"far over the cap", THttpFailure::Busy, "99999999999999999999999", 0, Wait(300)},
        {"IMF-fixdate", THttpFailure::Busy, kFixDate, 0, Wait(37)},
        {"RFC 850 date", THttpFailure::Busy, kRfc850Date, 1, Wait(37)},
        {"asctime date", THttpFailure::Busy, kAsctimeDate, 2, Wait(37)},
        {"date in the past", THttpFailure::Busy, "Sun, 06 Nov 1994 08:48:00 GMT", 0, Wait(0)},
        {"date past the cap", THttpFailure::Busy, "Mon, 07 Nov 1994 08:49:00 GMT", 0, Wait(300)},
        {"the 4th retry gives up whatever the header says", THttpFailure::Busy, "2", 3, GiveUp},
        {"garbage header, 1st retry", THttpFailure::Busy, "soon", 0, Wait(5)},
        {"garbage header, 2nd retry", THttpFailure::Busy, "-5", 1, Wait(15)},
        {"garbage header, 3rd retry", THttpFailure::Busy, "1.5", 2, Wait(45)},
        {"seconds with a unit", THttpFailure::Busy, "5 seconds", 0, Wait(5)},
        {"connection, 1st retry", THttpFailure::Connection, "", 0, Wait(5)},
        {"connection, 2nd retry", THttpFailure::Connection, "", 1, Wait(15)},
        {"connection, 3rd retry", THttpFailure::Connection, "", 2, Wait(45)},
        {"connection, 4th retry", THttpFailure::Connection, "", 3, GiveUp},
        {"connection ignores Retry-After seconds", THttpFailure::Connection, "2", 0, Wait(5)},
        {"connection ignores a Retry-After date", THttpFailure::Connection, kFixDate, 1, Wait(15)},
        {"other failures never retry", THttpFailure::Other, "", 0, GiveUp},
        {"other failures ignore Retry-After", THttpFailure::Other, "2", 0, GiveUp},
    };
    for (const RetryCase& c : cases) {
        const TRetryStep step = NextRetry(c.failure, c.retryAfter, c.retriesDone, kNow);
        EXPECT_EQ(step.Retry, c.expected.Retry) << c.what << " (" << Name(c.failure) << ')';
        EXPECT_EQ(step.WaitSeconds, c.expected.WaitSeconds)
            << c.what << " (" << Name(c.failure) << ')';
    }
}

// An empty optional means the value could not be read, which differs from 0, a valid order to
// retry at once.
struct RetryAfterCase {
    const char* value;
    std::optional<qint64> seconds;
};

// Reading does not apply the cap to ten digits, hence the 64-bit result for 9999999999, while
// eleven digits yield the cap itself. Dates are measured from kNow: 08:48:59 is one second earlier
// and becomes 0, the next day at 08:49:00 becomes 86400.
TEST(RetryAfterSeconds, ReadsDelaySecondsAndHttpDates) {
    const RetryAfterCase cases[] = {
        {"2", 2},
        {"0", 0},
        {"\t42 ", 42},
        {"1000", 1000}, // the cap is the retry rule's business
        {"9999999999", 9999999999},
        {"12345678901", RetryRules::MaxWaitSeconds}, // too long to read, far beyond the cap
        {kFixDate, 37},
        {kRfc850Date, 37},
        {kAsctimeDate, 37},
        {"Sun, 06 Nov 1994 08:48:59 GMT", 0},
        {"Thu, 01 Jan 1970 00:00:01 GMT", 0},
        {"Mon, 07 Nov 1994 08:49:00 GMT", 86400},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"+10", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"5 seconds", std::nullopt},
        {"08:49:37", std::nullopt},
    };
    for (const RetryAfterCase& c : cases)
        EXPECT_EQ(RetryAfterSeconds(c.value, kNow), c.seconds) << '"' << c.value << '"';
}

} // namespace

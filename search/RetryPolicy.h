#pragma once

#include <QByteArray>
#include <QDateTime>

#include <array>
#include <optional>

// Why a request failed, as far as retrying is concerned.
enum class THttpFailure {
    Other,      // not worth asking again at once
    Busy,       // 429 or 503: the server asks us to slow down
    Connection, // refused or reset: the server may be restarting
};

// What to do after a failed request: wait and ask again, or count the page as failed.
struct TRetryStep {
    bool Retry = false;
    int WaitSeconds = 0;
    bool operator==(const TRetryStep&) const = default;
};

// The polite retry rule of the page loop. retriesDone: how often this page has been
// asked again already. retryAfter: the Retry-After header's value as sent (empty when
// absent); it wins over the backoff when it can be read, capped at MaxWaitSeconds.
TRetryStep NextRetry(THttpFailure failure, const QByteArray& retryAfter, int retriesDone,
                     const QDateTime& now);

// Seconds to wait from a Retry-After value: delay seconds or an HTTP date (a date in the
// past waits 0). None when the value is neither.
std::optional<qint64> RetryAfterSeconds(const QByteArray& value, const QDateTime& now);

namespace RetryRules {
constexpr int MaxRetries = 3;
constexpr int MaxWaitSeconds = 300;
constexpr std::array<int, MaxRetries> BackoffSeconds{5, 15, 45};
} // namespace RetryRules

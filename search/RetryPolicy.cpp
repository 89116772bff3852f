/*
 * Decides whether a failed request is made again and after how many seconds. NextRetry picks the
 * backoff for the retries already done, lets a readable Retry-After replace it for a busy server
 * only, and caps the result. No state is kept here: the caller counts the retries and does the
 * waiting.
 */
#include "search/RetryPolicy.h"

#include <curl/curl.h>

#include <algorithm>

std::optional<qint64> RetryAfterSeconds(const QByteArray& value, const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Beyond the cap any length means the same; ten digits cannot overflow.
        return text.size() > 10 ? qint64{RetryRules::MaxWaitSeconds} : text.toLongLong();
    }
    // libcurl reads all three date forms HTTP allows (IMF-fixdate, RFC 850, asctime).
    const time_t when = curl_getdate(text.constData(), nullptr);
    if (when == -1)
        return std::nullopt;
    return std::max<qint64>(0, qint64{when} - now.toSecsSinceEpoch());
}

TRetryStep NextRetry(THttpFailure failure, const QByteArray& retryAfter, int retriesDone,
                     const QDateTime& now) {
    if (failure == THttpFailure::Other || retriesDone < 0 || retriesDone >= RetryRules::MaxRetries)
        return {};
    // The check above keeps the index inside the table: with one retry done the wait is 15
    // seconds, and with three there is no retry.
    qint64 wait = RetryRules::BackoffSeconds[static_cast<size_t>(retriesDone)];
    if (failure == THttpFailure::Busy) {
        if (const std::optional<qint64> asked = RetryAfterSeconds(retryAfter, now))
            wait = *asked;
    }
    return {true, static_cast<int>(std::min<qint64>(wait, RetryRules::MaxWaitSeconds))};
}

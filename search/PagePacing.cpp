/*
 * Retries one page until it is read or given up, and puts a random pause between pages. The retry
 * policy gets the failure and the retries so far and answers with a wait; that count is local, so
 * each page starts from zero. Both waits block the calling thread and poll the stop flag, but a
 * stop throws out of a retry wait and merely ends a pause.
 */
#include "search/PagePacing.h"

#include "ComponentPack/ZoBasisUnits.h"
#include "ComponentPack/ZoRandom.h"
#include "search/ResultPageReader.h"
#include "search/RetryPolicy.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace {

// Counts down in the status text; a stop request ends the wait (and the page) at once.
void WaitToRetry(int seconds, int retry, const std::atomic<bool>& stop, const TStatusText& status) {
    const QDeadlineTimer deadline(std::chrono::seconds{seconds});
    int shown = -1;
    for (;;) {
        if (stop)
            throw EHttpAborted("搜索已停止.");
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return;
        // Rounded up, so 1 ms left still shows 1 second and 2001 ms shows 3.
        const int secondsLeft = static_cast<int>((left + 999) / 1000);
        if (secondsLeft != shown) {
            shown = secondsLeft;
            status(RetryWaitText(secondsLeft, retry));
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 100)));
    }
}

} // namespace

QString RetryWaitText(int secondsLeft, int retry) {
    return QStringLiteral("服务器繁忙, 等待 %1 秒后重试 (第 %2 次)").arg(secondsLeft).arg(retry);
}

QStringList ReadPageWithRetries(IHttpGetter& http, const QString& url, bool retryBusy,
                                const std::atomic<bool>& stop, const TStatusText& status) {
    for (int retries = 0;;) {
        try {
            return ReadResultPage(http, url, &stop);
        } catch (const EHttpError& e) {
            if (!retryBusy)
                throw;
            const TRetryStep step =
                NextRetry(e.Failure(), e.RetryAfter(), retries, QDateTime::currentDateTimeUtc());
            if (!step.Retry)
                throw;
            // The count rises before the call: the policy saw 0 for the first failure, the status
            // text says 1.
            WaitToRetry(step.WaitSeconds, ++retries, stop, status);
        }
    }
}

void PauseBetweenPages(const std::atomic<bool>& stop, const TStatusText& status) {
    const std::shared_ptr<IZoRandom> pool = NewRandom();
    pool->SetMinNumber(2000);
    pool->SetMaxNumber(18000);
    int left = pool->GetRandom();
    status(SleepTimeText(left));
    do {
        // May pass zero: 2500 goes to 1500, 500, -500 in three sleeps, and -500 / 1000 truncates
        // to 0 for the text.
        left -= 1000;
        QThread::msleep(1000);
        if (stop)
            left = 0;
        status(SleepTimeText(left));
    } while (left > 0);
}

QString SleepTimeText(int millisecondsLeft) {
    return FormatSeconds(millisecondsLeft / 1000, QStringLiteral("%s:%s")).right(2) +
           QStringLiteral(" 秒 - 后执行.");
}

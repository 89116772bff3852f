/*
 * Parses a rate setting and applies it as a token bucket, kept as a fractional token count and the
 * time of its last refill. Each take refills for the time passed, then spends a token or refuses.
 */
#include "tools/demo-directory/DemoRateLimit.h"

#include "tools/demo-directory/DemoResponder.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

DemoRateLimitSetting ParseDemoRateLimit(const QString& text) {
    const auto bad = [&text] {
        return std::invalid_argument(
            QStringLiteral("bad rate limit \"%1\": expected R or R:BURST (R above 0, BURST 1 "
                           "or more)")
                .arg(text)
                .toStdString());
    };
    const QStringList parts = text.split(u':');
    if (parts.size() > 2)
        throw bad();
    bool ok = false;
    DemoRateLimitSetting setting;
    setting.perSecond = parts[0].trimmed().toDouble(&ok);
    // NaN passes both comparisons, so isfinite has to catch it; the cap keeps the rounded-up
    // default burst within an int.
    if (!ok || !std::isfinite(setting.perSecond) || setting.perSecond <= 0 ||
        setting.perSecond > 1e6)
        throw bad();
    if (parts.size() == 2) {
        setting.burst = parts[1].trimmed().toInt(&ok);
        if (!ok || setting.burst < 1)
            throw bad();
    } else {
        setting.burst = std::max(1, static_cast<int>(std::ceil(setting.perSecond)));
    }
    return setting;
}

// A default setting has burst 0 and would refuse every request, so "no limit" is for the caller to
// handle.
DemoRateLimit::DemoRateLimit(const DemoRateLimitSetting& setting, Clock::time_point start)
    : setting_(setting), tokens_(setting.burst), last_(start) {}

// At 2 a second with burst 3, three requests pass at once; 0.25 s later the count is 0.5 and a
// fourth is refused, and after another 0.25 s it is 1 and one passes. A time not after last_
// refills nothing.
bool DemoRateLimit::take(Clock::time_point now) {
    if (now > last_) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min<double>(setting_.burst, tokens_ + seconds * setting_.perSecond);
        last_ = now;
    }
    if (tokens_ < 1)
        return false;
    tokens_ -= 1;
    return true;
}

DemoResponse DemoOverRateResponse() {
    DemoResponse response = DemoResponder::notice(429);
    response.retryAfter = "1";
    return response;
}

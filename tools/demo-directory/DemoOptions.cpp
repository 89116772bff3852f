/*
 * Turns switch values such as page lists and N=CODE pairs into the structures of the demo options.
 * The parsers split the text themselves and leave each number to ToNumber, which checks its range,
 * so bad input ends in std::invalid_argument and no half-read result is returned.
 */
#include "tools/demo-directory/DemoOptions.h"

#include <QStringList>

#include <stdexcept>

namespace {

// Spaces around the number are allowed; empty text is no number, so "2,,5" is refused as a whole.
int ToNumber(const QString& text, int min, int max, const QString& what) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < min || value > max)
        throw std::invalid_argument(QStringLiteral("bad %1: \"%2\"").arg(what, text).toStdString());
    return value;
}

} // namespace

DemoPageSet ParseDemoPageSet(const QString& text) {
    DemoPageSet set;
    // "all" counts only as the whole text: in "all,3" it is read as a page index and throws.
    if (text.trimmed() == u"all") {
        set.all = true;
        return set;
    }
    for (const QString& piece : text.split(u','))
        set.pages.insert(ToNumber(piece, 1, 1000000, QStringLiteral("page index")));
    return set;
}

std::pair<int, int> ParseDemoStatusPage(const QString& text) {
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        throw std::invalid_argument(
            QStringLiteral("bad status page \"%1\": expected N=CODE").arg(text).toStdString());
    return {ToNumber(text.left(eq), 1, 1000000, QStringLiteral("page index")),
            ToNumber(text.mid(eq + 1), 200, 599, QStringLiteral("status code"))};
}

std::pair<int, DemoBusyPage> ParseDemoBusyPage(const QString& text) {
    const qsizetype eq = text.indexOf(u'=');
    // split gives at least one part, so parts[0] exists even for "3="; its empty text then fails
    // in ToNumber.
    const QStringList parts = text.mid(eq + 1).split(u':');
    if (eq < 0 || parts.size() > 3 ||
        (parts.size() == 3 && parts[1].trimmed().compare(u"date", Qt::CaseInsensitive) != 0))
        throw std::invalid_argument(
            QStringLiteral("bad busy page \"%1\": expected N=CODE, N=CODE:S or N=CODE:date:S")
                .arg(text)
                .toStdString());
    const int page = ToNumber(text.left(eq), 1, 1000000, QStringLiteral("page index"));
    DemoBusyPage busy;
    busy.status = ToNumber(parts[0], 429, 503, QStringLiteral("busy status"));
    if (busy.status != 429 && busy.status != 503)
        throw std::invalid_argument(
            QStringLiteral("bad busy status: \"%1\" (429 or 503)").arg(parts[0]).toStdString());
    // Two parts always mean a delay, so "3=503:date" throws at the number, while "3=503:date:-60"
    // gives a date a minute before the answer.
    if (parts.size() == 2) {
        busy.retryAfter = DemoBusyPage::RetryAfter::Seconds;
        busy.seconds = ToNumber(parts[1], 0, 100000000, QStringLiteral("Retry-After seconds"));
    } else if (parts.size() == 3) {
        busy.retryAfter = DemoBusyPage::RetryAfter::Date;
        busy.seconds =
            ToNumber(parts[2], -100000000, 100000000, QStringLiteral("Retry-After date offset"));
    }
    return {page, busy};
}

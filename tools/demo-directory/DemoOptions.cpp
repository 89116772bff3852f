#include "tools/demo-directory/DemoOptions.h"

#include <stdexcept>

namespace {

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

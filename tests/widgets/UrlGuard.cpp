/*
 * Registers the guard with Qt for four address schemes; Qt calls Take by name, so it must stay
 * invokable.
 */
#include "tests/widgets/UrlGuard.h"

using namespace Qt::StringLiterals;

namespace {
const QString Schemes[] = {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s};
}

UrlGuard::UrlGuard() {
    for (const QString& scheme : Schemes)
        QDesktopServices::setUrlHandler(scheme, this, "Take");
}

UrlGuard::~UrlGuard() {
    for (const QString& scheme : Schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

/*
 * Builds the key under which page addresses share a pace; an address without a host is returned
 * whole as its own key.
 */
#include "search/PageSource.h"

#include <QUrl>

QString SiteOf(const QString& url) {
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty())
        return url;
    const QString scheme = u.scheme().toLower();
    const int port = u.port(scheme == QStringLiteral("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') +
           QString::number(port);
}

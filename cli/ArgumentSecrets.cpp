/*
 * Picks out, at construction, the arguments that may hold a password, and masks them in whatever
 * text Scrubbed is given. PostgreSQL addresses go through TPgUri and other URLs through QUrl.
 * Either way the whole address is replaced first, then the remaining text is searched for the
 * password.
 */
#include "cli/ArgumentSecrets.h"

#include "results/PgUri.h"
#include "results/ResultStore.h"

#include <QUrl>

namespace {

bool MayCarryPassword(const QString& text) {
    return text.contains(QLatin1String("://")) || text.contains(QLatin1String("password"));
}

// Text without a scheme counts as PostgreSQL too, which covers key=value strings such as "host=db
// password=x".
bool IsPgAddress(const QString& text) {
    return IsDatabaseUri(text) || !text.contains(QLatin1String("://"));
}

} // namespace

TArgumentSecrets::TArgumentSecrets(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        if (MayCarryPassword(arg))
            FAddresses << arg;
        // --option=value: the value alone is what an echo may show.
        if (const qsizetype eq = arg.indexOf(QLatin1Char('='));
            arg.startsWith(QLatin1String("--")) && eq > 0 && MayCarryPassword(arg.mid(eq + 1)))
            FAddresses << arg.mid(eq + 1);
    }
}

QString TArgumentSecrets::Scrubbed(QString text) const {
    static const QString hidden = QStringLiteral("***");
    for (const QString& address : FAddresses) {
        if (IsPgAddress(address)) {
            const TPgUri uri(address);
            text.replace(address, uri.Masked());
            text = uri.Scrubbed(text);
            continue;
        }
        QUrl url(address);
        const QString password = url.password(QUrl::FullyDecoded);
        // An empty search string matches at every position, so replacing it would scatter "***"
        // through the whole text.
        if (password.isEmpty())
            continue;
        // Has to be read before setPassword overwrites it. The text may hold either form: "p%40ss"
        // as typed or "p@ss" decoded.
        const QString encoded = url.password(QUrl::FullyEncoded);
        url.setPassword(hidden);
        text.replace(address, url.toString());
        text.replace(encoded, hidden);
        text.replace(password, hidden);
    }
    return text;
}

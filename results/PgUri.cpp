#include "results/PgUri.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

const QString Hidden = QStringLiteral("***");

// The keywords the URI's own parts carry; every other one goes into the query.
const QStringList PartKeywords = {QStringLiteral("user"), QStringLiteral("password"),
                                  QStringLiteral("host"), QStringLiteral("port"),
                                  QStringLiteral("dbname")};

QString Encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A parameter's value: lists and socket folders stay readable.
QString EncodedValue(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "/:,"));
}

QString Decoded(const QString& text) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// A password in a parameter: "password=..." in a URI's query or a key=value string.
const QRegularExpression& PasswordParameter() {
    static const QRegularExpression parameter(
        QStringLiteral("(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'|[^&\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return parameter;
}

// libpq ends a URI's user part at the first "@" or "/": an "@" still in the host or the
// path, written raw, is the rest of a user name or password that held an "@" or "/".
bool RawAtAfterUserPart(const QString& uri) {
    const qsizetype scheme = uri.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return false;
    qsizetype p = scheme + 3;
    while (p < uri.size() && uri[p] != QLatin1Char('@') && uri[p] != QLatin1Char('/'))
        ++p;
    const qsizetype start = p < uri.size() && uri[p] == QLatin1Char('@') ? p + 1 : scheme + 3;
    const qsizetype query = uri.indexOf(QLatin1Char('?'), start);
    return uri.mid(start, query < 0 ? -1 : query - start).contains(QLatin1Char('@'));
}

struct TFreeOptions {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

} // namespace

TPgUri::TPgUri(const QString& uri) : FText(uri) {
    const QByteArray text = uri.toUtf8();
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, TFreeOptions> options(
        PQconninfoParse(text.constData(), &error));
    if (options) {
        FParsed = true;
        for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
            if (o->val)
                FOptions.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    } else {
        FParseError = error ? QString::fromUtf8(error).trimmed()
                            : QStringLiteral("连接地址无法解析 (内存不足).");
    }
    PQfreemem(error);

    for (const auto& [keyword, value] : FOptions)
        if (keyword == QStringLiteral("password") && !value.isEmpty())
            FSecrets << value << Encoded(value);
    FAmbiguous = FParsed && RawAtAfterUserPart(uri);
    if (!FParsed || FAmbiguous) {
        // What libpq would have taken for the password had it read the URI as meant.
        const qsizetype scheme = uri.indexOf(QStringLiteral("://"));
        if (scheme >= 0) {
            const QString rest = uri.mid(scheme + 3);
            const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
            const qsizetype colon = rest.indexOf(QLatin1Char(':'));
            if (at >= 0 && colon >= 0 && colon < at) {
                const QString raw = rest.mid(colon + 1, at - colon - 1);
                FSecrets << raw << Decoded(raw);
                // Each piece libpq may have cut it into.
                for (const QString& piece : raw.split(QRegularExpression(QStringLiteral("[/@]"))))
                    if (piece.size() >= 3)
                        FSecrets << piece << Decoded(piece);
            }
        }
        QRegularExpressionMatchIterator found = PasswordParameter().globalMatch(uri);
        while (found.hasNext()) {
            QString raw = found.next().captured(2);
            FSecrets << raw;
            if (raw.startsWith(QLatin1Char('\'')))
                raw = raw.mid(1, raw.size() - 2);
            FSecrets << raw << Decoded(raw);
        }
    }
    FSecrets.removeAll(QString());
    FSecrets.removeDuplicates();
    // The longest first, so no part of a longer form is left behind.
    std::sort(FSecrets.begin(), FSecrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString TPgUri::Scrubbed(QString text) const {
    for (const QString& secret : FSecrets)
        text.replace(secret, Hidden);
    return text;
}

QString TPgUri::Masked() const {
    if (!FParsed || FAmbiguous)
        return Guessed();
    bool hasPassword = false;
    for (const auto& option : FOptions)
        hasPassword = hasPassword || option.first == QStringLiteral("password");
    return Rebuilt(hasPassword ? Hidden : QString());
}

QString TPgUri::WithoutPassword() const {
    if (!FParsed || FAmbiguous)
        return Guessed();
    return Rebuilt({});
}

// The URI from what libpq read: scheme://user[:password]@host:port/dbname?other=values.
QString TPgUri::Rebuilt(const QString& passwordShown) const {
    if (!FText.contains(QStringLiteral("://"))) {
        // A key=value string: the same pairs, quoted as libpq reads them.
        QStringList pairs;
        for (const auto& [keyword, value] : FOptions) {
            if (keyword == QStringLiteral("password")) {
                if (!passwordShown.isEmpty())
                    pairs << keyword + QLatin1Char('=') + passwordShown;
                continue;
            }
            QString quoted = value;
            quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                .replace(QLatin1Char('\''), QStringLiteral("\\'"));
            pairs << keyword + QStringLiteral("='") + quoted + QLatin1Char('\'');
        }
        return pairs.join(QLatin1Char(' '));
    }
    QString user, host, port, dbname;
    QStringList query;
    for (const auto& [keyword, value] : FOptions) {
        if (keyword == QStringLiteral("user"))
            user = value;
        else if (keyword == QStringLiteral("host"))
            host = value;
        else if (keyword == QStringLiteral("port"))
            port = value;
        else if (keyword == QStringLiteral("dbname"))
            dbname = value;
        else if (!PartKeywords.contains(keyword))
            query << keyword + QLatin1Char('=') + EncodedValue(value);
    }
    QString uri = FText.left(FText.indexOf(QStringLiteral("://")) + 3);
    if (!user.isEmpty() || !passwordShown.isEmpty()) {
        uri += Encoded(user);
        if (!passwordShown.isEmpty())
            uri += QLatin1Char(':') + passwordShown;
        uri += QLatin1Char('@');
    }
    // Several hosts, or a socket folder, go as parameters, which libpq reads the same way.
    const bool plainHost = !host.contains(QLatin1Char(',')) && !host.startsWith(QLatin1Char('/')) &&
                           !port.contains(QLatin1Char(','));
    if (plainHost) {
        uri += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']')
                                               : Encoded(host);
        if (!port.isEmpty())
            uri += QLatin1Char(':') + Encoded(port);
    } else {
        if (!host.isEmpty())
            query.prepend(QStringLiteral("host=") + EncodedValue(host));
        if (!port.isEmpty())
            query.insert(host.isEmpty() ? 0 : 1, QStringLiteral("port=") + EncodedValue(port));
    }
    if (!dbname.isEmpty())
        uri += QLatin1Char('/') + Encoded(dbname);
    if (!query.isEmpty())
        uri += (dbname.isEmpty() ? QStringLiteral("/?") : QStringLiteral("?")) +
               query.join(QLatin1Char('&'));
    return uri;
}

// Text libpq cannot read: whatever stands where a password would, hidden.
QString TPgUri::Guessed() const {
    QString text = FText;
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme >= 0) {
        const qsizetype start = scheme + 3;
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
        const qsizetype colon = text.indexOf(QLatin1Char(':'), start);
        if (at > start && colon >= 0 && colon < at)
            text.replace(colon + 1, at - colon - 1, Hidden);
    }
    text.replace(PasswordParameter(), QStringLiteral("\\1") + Hidden);
    return Scrubbed(text);
}

QString MaskedUri(const QString& uri) {
    return TPgUri(uri).Masked();
}

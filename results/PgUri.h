#pragma once

#include <QString>
#include <QStringList>

// A libpq connection URI as libpq itself reads it, so what is hidden is exactly what libpq
// takes for the password, wherever the URI carries it (user part or parameter, raw or
// percent-encoded).
struct TPgUri {
    explicit TPgUri(const QString& uri);

    // libpq read it without fault.
    bool Parsed() const { return FParsed; }
    // libpq's own complaint when it did not, with the password scrubbed out.
    QString ParseError() const { return Scrubbed(FParseError); }
    // A user part that libpq read as a host or a database name: an "@" or "/" of the user
    // name or password written without its percent escape.
    bool Ambiguous() const { return FAmbiguous; }

    // The URI with its password shown as "***", for every message that names it.
    QString Masked() const;
    // The URI without its password, for storing: whoever connects brings their own.
    QString WithoutPassword() const;
    // The text with every form of the password in it replaced by "***".
    QString Scrubbed(QString text) const;

private:
    QString Rebuilt(const QString& passwordShown) const;
    QString Guessed() const;

    QString FText;
    bool FParsed = false;
    bool FAmbiguous = false;
    QString FParseError;
    QList<std::pair<QString, QString>> FOptions; // keyword, value as libpq read them
    QStringList FSecrets;
};

// TPgUri(uri).Masked().
QString MaskedUri(const QString& uri);

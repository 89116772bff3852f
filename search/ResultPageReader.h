#pragma once

#include "search/HttpCli.h"
#include "search/UserRecord.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Fetches one result page and returns its member entry strings (possibly none).
// Throws on a failed request or a page without the member list, EHttpAborted when *stop
// was raised during the request.
QStringList ReadResultPage(IHttpGetter& http, const QString& url,
                           const std::atomic<bool>* stop = nullptr);

// The member list of a page already fetched: its bytes (and the Content-Type it came with)
// in, entry strings out. The bytes are GBK unless the page names UTF-8 (see PageCharset).
// An empty body lists nobody.
QStringList ReadResultPageBytes(const QByteArray& body, QByteArrayView contentType = {});

struct TMemberPair {
    QString Token; // base64 account name, possibly with blanks around it
    QString Nick;  // markup text as the page carries it
};

// Token and nickname of an entry string; none when the entry holds no "|".
std::optional<TMemberPair> SplitMemberEntry(const QString& entry);

// The page's members as records, in page order; entries without a nickname are left out.
QList<TUserRecord> EntryRecords(const QStringList& entries,
                                const std::function<QString(const QString&)>& getUsername,
                                const QString& baseUrl, const QString& mailDomain);

#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

// Cuts the inner markup of a result page's member list into entry strings, one for
// every line that mentions "head" (token "|" nickname for a well-formed member line).
QStringList ExtractFriendList(const QString& markup);
// The same for markup in UTF-8 (as the page reader has it), cut without going through
// UTF-16 first.
QStringList ExtractFriendListUtf8(std::string_view markup);

class IResultStore;

// A table for user records: Username, Nick, URL and EMail, all Text.
void CreateUserTable(IResultStore& db, const QString& tableName);

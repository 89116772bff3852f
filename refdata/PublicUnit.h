#pragma once

#include <QString>
#include <QStringList>

// Cuts the inner markup of a result page's member list into entry strings, one for
// every line that mentions "head" (token "|" nickname for a well-formed member line).
QStringList ExtractFriendList(const QString& markup);

class TResultDatabase;

// A table for user records: Username, Nick, URL and EMail, all Text.
void CreateUserTable(TResultDatabase& db, const QString& tableName);

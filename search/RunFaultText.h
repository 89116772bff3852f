#pragma once

#include <QString>

#include <exception>

// What the user is told of the fault that ended a run: a table that cannot take rows and a
// ledger fault in their own words, another fault of the result store naming the database
// as the user knows it (databaseName), anything else as the search's own error.
QString RunFaultText(const std::exception_ptr& fault, const QString& databaseName);

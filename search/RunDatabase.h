#pragma once

#include <QString>
#include <QStringList>

#include <exception>

class IJournalModeMemo;
class IResultStore;

// The database a run writes to, from the options' path to its close.

// The database a run opens: "Data/Data.db3" in the program's folder for an empty path,
// a database URI as it is, and a path of an existing file or of a new one in an
// existing folder as it is. Throws EResultStore (a message for the user) for a path
// whose folder does not exist or that names no file (a folder).
QString DatabaseFile(const QString& path, const QString& programFolder);

// The files of the result database and of the ledger beside it (with their journals and
// the ledger's lock) that are not there yet, so a Start that fails can remove what it made.
QStringList FilesNotThere(const QString& resultDatabase);

// The database as the user knows it: a path, or a URI without its password.
QString DatabaseName(const QString& file);

// Opens the database; an SQLite file tells memo what becomes of its journal mode, and one
// that does not open is refused with what is wrong with the file (EResultStore).
void OpenRunDatabase(IResultStore& db, const QString& file, IJournalModeMemo* memo);
// Closes it and lets go of the memo; the EResultStore the close threw, if any.
std::exception_ptr CloseRunDatabase(IResultStore& db);

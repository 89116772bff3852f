#pragma once

#include <QString>

class ESQLite3;

// What stops a run from writing an SQLite result file, said in the user's words and naming
// the file. Looked at before anything is made beside the file, so a wrong choice leaves
// nothing behind.

// Throws EResultStore when the file exists but is not a database or cannot be written, or
// its folder takes no new file (the journal and the search progress file go beside it).
void CheckResultFileAtStart(const QString& file);

// The message for a failed Open of the file.
QString ResultFileOpenFault(const QString& file, const ESQLite3& error);

#pragma once

#include <QString>

// Where "Config.ini" and the "Data" folder live. Beside the program while its folder takes
// new files (a build or an unpacked folder); installed where the user cannot write, in
// the user's own config and data folders instead.
struct TProgramFolders {
    QString Program;  // the program's folder
    QString Settings; // holds "Config.ini"
    QString Data;     // holds "Data"
    bool PerUser = false;
};

// Every folder ends with a separator. The per-user folders are made when missing.
TProgramFolders ProgramFolders(const QString& programFolder);

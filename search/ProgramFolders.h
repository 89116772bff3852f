#pragma once

#include <QString>

// Where "Config.ini" and the "Data" folder live. Beside the program while its folder takes
// new files (a build or an unpacked folder); installed (under /usr or /opt, whoever runs
// it, root included) or where the user cannot write, in the user's own config and data
// folders instead.
struct TProgramFolders {
    QString Program;  // the program's folder
    QString Settings; // holds "Config.ini"
    QString Data;     // holds "Data"
    bool PerUser = false;
    bool Installed = false; // under /usr or /opt
};

// Every folder ends with a separator. The per-user folders are made when missing.
TProgramFolders ProgramFolders(const QString& programFolder);

// Under /usr or /opt: the package manager's, never a place for our files, even for root.
bool IsInstalledFolder(const QString& folder);

#pragma once

#include "ComponentPack/ZoBasisUnits.h"

#include <QString>

// The special folders of the platform, each with one trailing separator.
struct TZoSystemDirectory {
    QString CommonFiles() const; // the program files folder, as ProgramFiles
    QString ProgramFiles() const;
    QString Windows() const;
    QString Temp() const; // TMP, or the platform's temporary folder when TMP is unset
    QString Desktop() const;
    QString System() const;
    QString Programs() const;
    QString Personal() const;
    QString Favorites() const;
    QString Startup() const;
    QString Recent() const;
    QString SendTo() const;
    QString StartMenu() const;
    QString DesktopDirectory() const;
    QString Nethood() const;
    QString Fonts() const;
    QString CommonStartmenu() const;
    QString CommonPrograms() const;
    QString CommonStartup() const;
    QString CommonDesktopDirectory() const;
    QString CommonAppData() const;
    QString AppData() const;
    QString Printhood() const;
    QString CommonFavorites() const;
    QString Templates() const;
    QString InternetCache() const;
};

// Path helpers; the separator is the platform's. Positions outside a list throw
// std::out_of_range.
class TZoPath {
public:
    TZoPath() = delete;

    static TZoSystemDirectory SystemDirectory();
    // The folder of the running program's file, with a trailing separator.
    static QString Current();
    // -1: every drive root followed by CR LF; otherwise the root at that 0-based position.
    static QString Drive(int Lindex);
    static QString Drive(int Lindex, const TZoStringArray& drives);
    // HeadPath, then Filename up to and including its last separator.
    static QString ExtractFilePath(const QString& Filename, const QString& HeadPath);
    // Path (with a trailing separator) followed by the file name of Filename.
    static QString ChangeFilePath(const QString& Filename, const QString& Path);
    // -1: every part of the path followed by a separator and CR LF; otherwise the part
    // Rindex places from the end (1 = last), followed by a separator.
    static QString PathSplit(const QString& Path, int Rindex);
};

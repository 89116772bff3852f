#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Free text helpers of the kit: splitting, cutting and converting text.
// Positions are 1-based UTF-16 positions; "blank" means a code from 0 to 32.

using TZoStringArray = QStringList;

// Every piece between delimiters, in order, empty ones included, none trimmed.
// An empty text gives one empty piece; an empty delimiter gives the text itself.
TZoStringArray SplitToArray(const QString& text, const QString& delimiter);

// As SplitToArray, but the last piece loses leading and trailing blanks.
QStringList SplitToList(const QString& text, const QString& delimiter);

// The index-th field (1 = before the first delimiter); empty past the last field.
QString SplitField(const QString& text, const QString& delimiter, int index);

// The text between the first begin marker and the first end marker, both searched
// from the start with ASCII letters compared without regard to case.
QString TextBetween(const QString& text, const QString& beginMarker, const QString& endMarker);

// Every UTF-8 byte of the text as "%XX", upper-case hex, none left plain.
QString PercentEncode(const QString& text);

// Reverse of PercentEncode: the text is cut at every "%" and line break, each piece (up
// to eight hex digits) gives its low byte, the bytes are read as UTF-8 (a byte that is
// not UTF-8 becomes U+FFFD). Throws std::invalid_argument for a piece that is not hex.
QString PercentDecode(const QString& text);

// Minutes and seconds, each at least two digits, put into a format with two "%s".
QString FormatSeconds(int32_t seconds, const QString& format);

// The root of every drive (on Linux: "/").
TZoStringArray LogicalDrives();

// Where a special folder of the platform lives, created when missing (where we may),
// no trailing separator. Windows asks the shell; elsewhere the nearest XDG folder.
enum class TZoSpecialFolder {
    ProgramFiles,
    Windows,
    Desktop,
    System,
    Programs,
    Personal,
    Favorites,
    Startup,
    Recent,
    SendTo,
    StartMenu,
    DesktopDirectory,
    Nethood,
    Fonts,
    CommonStartmenu,
    CommonPrograms,
    CommonStartup,
    CommonDesktopDirectory,
    CommonAppData,
    AppData,
    Printhood,
    CommonFavorites,
    Templates,
    InternetCache,
};
QString SpecialFolderPath(TZoSpecialFolder folder);

// The environment variable's value (empty when unset) followed by the suffix.
QString EnvPath(const QString& variable, const QString& suffix);

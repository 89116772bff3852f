/*
 * Provides stateless helpers for cutting text, percent coding, formatting times and finding system
 * folders. The text functions take their input by reference and return new strings, and most
 * answer bad arguments with an empty result; PercentDecode is the one that throws.
 * SpecialFolderPath is a shared front for two PlatformFolder versions chosen at compile time: it
 * creates the folder and normalises the path whichever version supplied it.
 */
#include "ComponentPack/ZoBasisUnits.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringView>

#include <iterator>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shlobj.h>
#endif

TZoStringArray SplitToArray(const QString& text, const QString& delimiter) {
    // Qt would split at every character for an empty delimiter, so that case is handled first.
    // Otherwise "a,,b" cut at "," gives "a", "" and "b".
    if (delimiter.isEmpty())
        return {text};
    return text.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

namespace {
// Covers tabs, line breaks and other control codes as well as the space, but not the non-breaking
// space.
bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}
QString TrimBlanks(const QString& s) {
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && IsBlank(s[from]))
        ++from;
    // For text that is all blanks the first loop has already moved from up to to, so this one does
    // nothing and the result is empty.
    while (to > from && IsBlank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}
} // namespace

QStringList SplitToList(const QString& text, const QString& delimiter) {
    QStringList pieces = SplitToArray(text, delimiter);
    // SplitToArray returns at least one piece, even for empty text, so last() has something to
    // refer to.
    pieces.last() = TrimBlanks(pieces.last());
    return pieces;
}

// Cuts by 1-based positions. In "a<b>c</b>" with markers "<b>" and "</b>", a is 2 and c is 6, so
// count is 6 - 2 - 3 = 1 and the result is "c", taken from the unfolded text with its case intact.
QString TextBetween(const QString& text, const QString& beginMarker, const QString& endMarker) {
    // QString's case-insensitive search folds more than ASCII; the markers only ever
    // need ASCII folding, so search on an ASCII-folded copy (same length, same positions).
    auto foldAscii = [](const QString& s) {
        QString folded = s;
        for (QChar& c : folded)
            if (c.unicode() >= 'A' && c.unicode() <= 'Z')
                c = QChar(c.unicode() + ('a' - 'A'));
        return folded;
    };
    const QString hay = foldAscii(text);
    auto pos = [&](const QString& marker) -> qsizetype { // 1-based, 0 when absent
        return marker.isEmpty() ? 0 : hay.indexOf(foldAscii(marker)) + 1;
    };
    const qsizetype a = pos(beginMarker);
    const qsizetype c = pos(endMarker);
    const qsizetype count = c - a - beginMarker.size();
    // Covers an absent end marker, where c is 0, and an end marker that starts before the begin
    // marker is over. Both markers are searched from the start, so a later end marker is not
    // tried.
    if (count <= 0)
        return {};
    return text.mid(a + beginMarker.size() - 1, count);
}

// Works on UTF-8 bytes rather than characters, so "é" becomes "%C3%A9" and a plain "A" becomes
// "%41".
QString PercentEncode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would give negative
        // indexes into hex.
        const auto b = static_cast<unsigned char>(ch);
        out += QLatin1Char('%');
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 0x0F]);
    }
    return out;
}

// Walks from delimiter to delimiter without building a list. For field 2 of "a;b;c", the first
// pass moves from to 2, the second finds the next ";" at 3 and returns "b".
QString SplitField(const QString& text, const QString& delimiter, int index) {
    if (index < 1 || delimiter.isEmpty())
        return {};
    qsizetype from = 0;
    for (int field = 1;; ++field) {
        const qsizetype at = text.indexOf(delimiter, from, Qt::CaseSensitive);
        // Tested before the missing-delimiter case, because the last field has no delimiter after
        // it and takes the rest of the text.
        if (field == index)
            return at < 0 ? text.mid(from) : text.mid(from, at - from);
        if (at < 0)
            return {};
        from = at + delimiter.size();
    }
}

namespace {
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // Marks a character that is not a hex digit; PieceToByte turns it into an exception.
    return -1;
}

// A piece of up to eight hex digits, reduced to its low byte.
char PieceToByte(QStringView piece) {
    uint32_t value = 0;
    // Eight digits fill the 32 bits exactly, so the shifts below lose nothing. Longer pieces are
    // rejected; "1C3" is accepted and gives 0xC3.
    bool valid = piece.size() <= 8;
    for (qsizetype i = 0; valid && i < piece.size(); ++i) {
        const int digit = HexDigit(piece[i]);
        valid = digit >= 0;
        // A digit of -1 also gets mixed in here, but valid is already false then and the value is
        // never returned.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    if (!valid)
        throw std::invalid_argument("'" + piece.toString().toStdString() +
                                    "' is not a valid hexadecimal byte");
    return static_cast<char>(value & 0xFF);
}
} // namespace

// Plain characters are not passed through: each piece is read as hex, so "41" without a percent
// sign decodes to "A" and "hi" throws. "%C3%A9" yields the bytes C3 and A9, which are joined
// before the UTF-8 step because one character may span several pieces.
QString PercentDecode(const QString& text) {
    QByteArray bytes;
    qsizetype start = 0;
    auto flush = [&](qsizetype end) {
        // Empty pieces add no byte. They arise before a leading "%", between doubled ones and
        // inside a CR LF pair.
        if (end > start)
            bytes += PieceToByte(QStringView(text).mid(start, end - start));
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%' || c == u'\r' || c == u'\n')
            flush(i);
    }
    // The last piece has no separator after it, so it is flushed by hand.
    flush(text.size());
    // Bytes that are not UTF-8 become U+FFFD, as QString::fromUtf8 does.
    return QString::fromUtf8(bytes);
}

// Minutes do not roll over into hours: 125 seconds in "%s:%s" gives "02:05", and 3725 gives
// "62:05".
QString FormatSeconds(int32_t seconds, const QString& format) {
    auto twoDigits = [](int32_t n) {
        QString s = QString::number(n);
        return s.size() < 2 ? QStringLiteral("0") + s : s;
    };
    const QString args[] = {twoDigits(seconds / 60), twoDigits(seconds % 60)};
    // A small format: "%s" takes the next argument, "%%" is a percent sign; the
    // arguments are never scanned again.
    QString out;
    out.reserve(format.size() + 8);
    size_t used = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar next = i + 1 < format.size() ? format[i + 1] : QChar();
        // A third "%s" finds no argument left and is copied as it stands, as is a percent sign
        // before any other character or at the end.
        if (format[i] == u'%' && next == u's' && used < std::size(args)) {
            out += args[used++];
            ++i;
        } else if (format[i] == u'%' && next == u'%') {
            out += u'%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

TZoStringArray LogicalDrives() {
    TZoStringArray roots;
    for (const QFileInfo& drive : QDir::drives())
        roots << QDir::toNativeSeparators(drive.absoluteFilePath());
    return roots;
}

namespace {
#ifdef Q_OS_WIN
int Csidl(TZoSpecialFolder folder) {
    using F = TZoSpecialFolder;
    switch (folder) {
    case F::ProgramFiles:
        return CSIDL_PROGRAM_FILES;
    case F::Windows:
        return CSIDL_WINDOWS;
    case F::Desktop:
        return CSIDL_DESKTOP;
    case F::System:
        return CSIDL_SYSTEM;
    case F::Programs:
        return CSIDL_PROGRAMS;
    case F::Personal:
        return CSIDL_PERSONAL;
    case F::Favorites:
        return CSIDL_FAVORITES;
    case F::Startup:
        return CSIDL_STARTUP;
    case F::Recent:
        return CSIDL_RECENT;
    case F::SendTo:
        return CSIDL_SENDTO;
    case F::StartMenu:
        return CSIDL_STARTMENU;
    case F::DesktopDirectory:
        return CSIDL_DESKTOPDIRECTORY;
    case F::Nethood:
        return CSIDL_NETHOOD;
    case F::Fonts:
        return CSIDL_FONTS;
    case F::CommonStartmenu:
        return CSIDL_COMMON_STARTMENU;
    case F::CommonPrograms:
        return CSIDL_COMMON_PROGRAMS;
    case F::CommonStartup:
        return CSIDL_COMMON_STARTUP;
    case F::CommonDesktopDirectory:
        return CSIDL_COMMON_DESKTOPDIRECTORY;
    case F::CommonAppData:
        return CSIDL_COMMON_APPDATA;
    case F::AppData:
        return CSIDL_APPDATA;
    case F::Printhood:
        return CSIDL_PRINTHOOD;
    case F::CommonFavorites:
        return CSIDL_COMMON_FAVORITES;
    case F::Templates:
        return CSIDL_TEMPLATES;
    case F::InternetCache:
        return CSIDL_INTERNET_CACHE;
    }
    // Reached only by a value outside the enumeration, since every named folder returns above.
    return CSIDL_PERSONAL;
}

QString PlatformFolder(TZoSpecialFolder folder) {
    // The shell call takes no buffer length and expects room for MAX_PATH characters.
    wchar_t path[MAX_PATH] = {};
    // Asks the shell to create the folder when it is missing.
    if (!SHGetSpecialFolderPathW(nullptr, path, Csidl(folder), TRUE))
        return {};
    return QString::fromWCharArray(path);
}
#else
// Nearest XDG counterparts; shell folders without one get a folder of that name in the
// user's data folder, shared ("Common") folders without one fall back to the user's.
QString PlatformFolder(TZoSpecialFolder folder) {
    using F = TZoSpecialFolder;
    using SP = QStandardPaths;
    auto user = [](SP::StandardLocation where) { return SP::writableLocation(where); };
    // Builds the path by name only; SpecialFolderPath creates the folder afterwards.
    auto inData = [&](const char* name) {
        return user(SP::GenericDataLocation) + u'/' + QString::fromLatin1(name);
    };
    switch (folder) {
    case F::ProgramFiles:
        return QStringLiteral("/opt");
    case F::Windows:
        return QStringLiteral("/usr");
    case F::System:
        return QStringLiteral("/usr/lib");
    case F::Desktop:
    case F::DesktopDirectory:
    case F::CommonDesktopDirectory:
        return user(SP::DesktopLocation);
    case F::Programs:
    case F::StartMenu:
        return user(SP::ApplicationsLocation);
    case F::CommonPrograms:
    case F::CommonStartmenu:
        return QStringLiteral("/usr/share/applications");
    case F::Personal:
        return user(SP::DocumentsLocation);
    case F::Favorites:
    case F::CommonFavorites:
        return inData("Favorites");
    case F::Startup:
        return user(SP::GenericConfigLocation) + QStringLiteral("/autostart");
    case F::CommonStartup:
        return QStringLiteral("/etc/xdg/autostart");
    case F::Recent:
        return inData("Recent");
    case F::SendTo:
        return inData("SendTo");
    case F::Nethood:
        return inData("NetHood");
    case F::Printhood:
        return inData("PrintHood");
    case F::Fonts:
        return QStringLiteral("/usr/share/fonts");
    case F::CommonAppData:
        return QStringLiteral("/usr/share");
    case F::AppData:
        return user(SP::GenericDataLocation);
    case F::Templates:
        return user(SP::TemplatesLocation);
    case F::InternetCache:
        return user(SP::GenericCacheLocation);
    }
    // As on Windows, only a value outside the enumeration gets here, but the fallback is the home
    // folder.
    return user(SP::HomeLocation);
}
#endif
} // namespace

QString SpecialFolderPath(TZoSpecialFolder folder) {
    QString path = PlatformFolder(folder);
    // A failed lookup is reported as an empty path, before any attempt to create a folder.
    if (path.isEmpty())
        return path;
    QDir().mkpath(path); // best effort: a system folder we may not create stays as named
    // cleanPath drops a trailing separator (a root keeps its own).
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

// Adds no separator, so the suffix must bring its own: with HOME set to "/home/u", the suffix "/x"
// gives "/home/u/x".
QString EnvPath(const QString& variable, const QString& suffix) {
    return qEnvironmentVariable(variable.toLocal8Bit().constData()) + suffix;
}

/*
 * Reads and changes single keys of an INI file while keeping the text bytes of the other lines.
 * The content is split into lines that remember their own line ends, FindKey locates the section
 * and key, and SetIniValue edits or inserts one line and joins the lines again. Values are read
 * through ReadString and written through WriteString; the integer and boolean forms only convert
 * around them. Only the file name is kept between calls, so a call sees what is on disk at that
 * moment.
 */
#include "app/SettingsFile.h"

#include "ComponentPack/ZoCodePage.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

#include <limits>

namespace {

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString TrimLeft(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return text.mid(i);
}

QString Trim(const QString& text) {
    QString s = TrimLeft(text);
    while (!s.isEmpty() && IsBlank(s.back()))
        s.chop(1);
    return s;
}

// One line of the file: its bytes without the line end, and the line end it had.
struct TIniLine {
    QByteArray Text;
    QByteArray End;
};

// "a\r\nb" gives "a" with the end "\r\n" and "b" with an empty end. Joining Text and End of the
// lines gives the content back unchanged.
QList<TIniLine> SplitLines(const QByteArray& content) {
    QList<TIniLine> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype lf = content.indexOf('\n', start);
        if (lf < 0) {
            lines.append({content.mid(start), {}});
            break;
        }
        qsizetype end = lf;
        if (end > start && content[end - 1] == '\r')
            --end;
        lines.append({content.mid(start, end - start), content.mid(end, lf + 1 - end)});
        start = lf + 1;
    }
    return lines;
}

// The section name of a "[name]" line; a null string for any other line.
QString SectionName(const QString& line) {
    const QString s = TrimLeft(line);
    if (!s.startsWith(QLatin1Char('[')))
        return {};
    // A missing "]" is accepted: "[Main" names Main. Text after the bracket is ignored.
    const qsizetype close = s.indexOf(QLatin1Char(']'));
    return Trim(s.mid(1, close < 0 ? -1 : close - 1));
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The key of a "key=value" line; a null string for any other line.
QString KeyName(const QString& line, QString* value = nullptr) {
    // The first "=" divides the line, so "a=b=c" is key a with value "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || TrimLeft(line).startsWith(QLatin1Char(';')))
        return {};
    if (value)
        *value = TrimLeft(line.mid(eq + 1));
    return Trim(line.left(eq));
}

struct TKeyPlace {
    qsizetype SectionLine = -1; // the first section of that name
    qsizetype KeyLine = -1;
    qsizetype LastLineOfSection = -1; // its last key line, or its header
};

// Walks the lines once and stops at the key or at the header that ends the section, so a later
// section of the same name is not looked at. value is overwritten by each key line passed on the
// way and means something only when KeyLine is not -1.
TKeyPlace FindKey(const QList<TIniLine>& lines, const QString& section, const QString& key,
                  QString* value = nullptr) {
    TKeyPlace place;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = Zo::FromGbk(lines[i].Text);
        const QString name = SectionName(line);
        if (!name.isNull()) {
            if (place.SectionLine >= 0 && inSection)
                return place;
            inSection = SameName(name, section);
            if (inSection) {
                place.SectionLine = i;
                place.LastLineOfSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        const QString k = KeyName(line, value);
        if (k.isNull())
            continue;
        // A new key goes after this line, so it lands before blank lines and comments that close
        // the section.
        place.LastLineOfSection = i;
        if (SameName(k, key)) {
            place.KeyLine = i;
            return place;
        }
    }
    return place;
}

QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A line break inside a value would start a new line of the file.
QString OneLine(const QString& value) {
    QString s = value;
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

} // namespace

// Replaces the key's line, or adds the key after the last one of its section, or adds section and
// key at the end. Setting y to 2 in A turns "[A] x=1 [B]", one item a line, into "[A] x=1 y=2
// [B]".
QByteArray SetIniValue(const QByteArray& content, const QString& section, const QString& key,
                       const QString& value) {
    QList<TIniLine> lines = SplitLines(content);
    const TKeyPlace place = FindKey(lines, section, key);
    const QByteArray crlf("\r\n");
    if (place.KeyLine >= 0) {
        // The key keeps the spelling it has in the file.
        const QString old = Zo::FromGbk(lines[place.KeyLine].Text);
        // Indentation and blanks before "=" are dropped: "  Key = 1" set to 5 becomes "Key=5".
        const QString name = Trim(old.left(old.indexOf(QLatin1Char('='))));
        lines[place.KeyLine].Text = Zo::ToGbk(name + QLatin1Char('=') + OneLine(value));
    } else {
        const TIniLine entry{Zo::ToGbk(key + QLatin1Char('=') + OneLine(value)), crlf};
        if (place.SectionLine >= 0) {
            // Only the last line of a file can lack a line end; without one the new entry would
            // run on in the same line.
            if (lines[place.LastLineOfSection].End.isEmpty())
                lines[place.LastLineOfSection].End = crlf;
            lines.insert(place.LastLineOfSection + 1, entry);
        } else {
            if (!lines.isEmpty() && lines.back().End.isEmpty())
                lines.back().End = crlf;
            lines.append({Zo::ToGbk(QLatin1Char('[') + section + QLatin1Char(']')), crlf});
            lines.append(entry);
        }
    }
    QByteArray out;
    out.reserve(content.size() + 64);
    for (const TIniLine& line : lines)
        out += line.Text + line.End;
    return out;
}

TSettingsFile::TSettingsFile(QString fileName) : FFileName(std::move(fileName)) {}

bool TSettingsFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(SplitLines(ReadAll(FFileName)), section, key).KeyLine >= 0;
}

QString TSettingsFile::ReadString(const QString& section, const QString& key,
                                  const QString& defaultValue) const {
    QString value;
    // The result of the search decides, not the text: a key with nothing after "=" gives an empty
    // string, not the default.
    if (FindKey(SplitLines(ReadAll(FFileName)), section, key, &value).KeyLine < 0)
        return defaultValue;
    return value;
}

// value is written only on success. Blanks around the number and one sign are allowed; "12a", an
// empty text and a number out of range give false.
bool TSettingsFile::ParseInteger(const QString& text, int& value) {
    QString s = Trim(text);
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s[0] == QLatin1Char('-');
        s.remove(0, 1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == QLatin1Char('0') &&
        (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X'))) {
        base = 16;
        s.remove(0, 2);
    } else if (s.size() > 1 && s[0] == QLatin1Char('$')) {
        base = 16;
        s.remove(0, 1);
    }
    if (s.isEmpty())
        return false;
    // isDigit also takes digits of other scripts, hence the limit of 127. A second sign, as in
    // "--5", fails here too.
    for (const QChar c : s)
        if (!(base == 16 ? c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)
                         : c.isDigit()) ||
            c.unicode() > 127)
            return false;
    bool ok = false;
    const qulonglong magnitude = s.toULongLong(&ok, base);
    if (!ok)
        return false;
    if (base == 16) {
        // Hexadecimal fills the 32 bits, so 0xFFFFFFFF is -1.
        if (magnitude > 0xFFFFFFFFull)
            return false;
        // Unsigned arithmetic wraps, so "-0x1" gives 0xFFFFFFFF, which is -1.
        quint32 bits = static_cast<quint32>(magnitude);
        if (negative)
            bits = 0u - bits;
        value = static_cast<int>(bits);
        return true;
    }
    const qulonglong limit = negative ? 2147483648ull : 2147483647ull;
    if (magnitude > limit)
        return false;
    // 2147483648 has no int form, so the negation is done in 64 bits before narrowing to
    // -2147483648.
    value = negative ? static_cast<int>(-static_cast<long long>(magnitude))
                     : static_cast<int>(magnitude);
    return true;
}

int TSettingsFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    int value = 0;
    return ParseInteger(ReadString(section, key, QString()), value) ? value : defaultValue;
}

bool TSettingsFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TSettingsFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // The new content is built in memory first and replaces the file at commit(); if the file
    // cannot be opened for writing, the old one stays.
    const QByteArray content = SetIniValue(ReadAll(FFileName), section, key, value);
    QSaveFile file(FFileName);
    // The program's folder may be closed to the user while Config.ini was made writable.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(content);
    file.commit();
}

void TSettingsFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TSettingsFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

#pragma once

#include <QByteArray>
#include <QString>

// "Config.ini": an INI file in GBK read and written by the rules of the Windows profile
// routines. Each call reads the file afresh and each write goes to disk at once; lines the
// object does not write keep their bytes.
class TSettingsFile {
public:
    explicit TSettingsFile(QString fileName);

    const QString& FileName() const { return FFileName; }

    // The value after "=", leading blanks removed. Trailing blanks are kept so that an
    // item such as "黑龙江省 " comes back as it was written.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Decimal, or hexadecimal after "0x" or "$"; missing or not a number: the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Any whole number but 0 is true; missing or not a number: the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Write failures are not reported.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // The integer rule on its own: true and the value, or false when the text is no number.
    static bool ParseInteger(const QString& text, int& value);

private:
    QString FFileName;
};

// The file content after setting one key (exposed for tests of the line rules).
QByteArray SetIniValue(const QByteArray& content, const QString& section, const QString& key,
                       const QString& value);

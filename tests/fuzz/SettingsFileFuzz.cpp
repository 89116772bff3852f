// Config.ini as a user or another program may have left it: read key by key as the
// program starts, then every key written as the program closes and read back.

#include "FuzzCheck.h"

#include "app/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// Stores each input as the one settings file, reads it through every entry of the key table, then
// patches the same bytes in memory with SetIniValue and stores them again. One TSettingsFile
// serves both rounds of reads, so the second round has to see the rewritten file. In the first
// round only the integer reads are compared with an expected value, while the others just have to
// finish. The second round demands the exact text that was written.
const QString Section = QStringLiteral("Options");

// Type picks the reader in ReadAllKeys; the check after rewriting compares each key as text,
// whatever its Type.
struct TKey {
    QString Name;
    enum { String, Bool, Integer } Type;
    QString Written; // what the close handler might write
};

// Some values are awkward on purpose: a trailing space, backslashes, non-ASCII text, and "=", ";"
// and "[c]" inside a value. The closing checks rely on Page being 99 and Sleep being 1.
const std::vector<TKey>& Keys() {
    static const std::vector<TKey> keys = {
        {QStringLiteral("db3File"), TKey::String, QStringLiteral("D:\\数据\\Data.db3")},
        {QStringLiteral("Sleep"), TKey::Bool, QStringLiteral("1")},
        {QStringLiteral("Page"), TKey::Integer, QStringLiteral("99")},
        {QStringLiteral("WriteDb3"), TKey::Bool, QStringLiteral("0")},
        {QStringLiteral("AllCity"), TKey::Bool, QStringLiteral("1")},
        {QStringLiteral("NSNode"), TKey::Bool, QStringLiteral("0")},
        {QStringLiteral("AutoSave"), TKey::Bool, QStringLiteral("1")},
        {QStringLiteral("RetryBusy"), TKey::Bool, QStringLiteral("1")},
        {QStringLiteral("SkipKnown"), TKey::Bool, QStringLiteral("0")},
        {QStringLiteral("Province"), TKey::String, QStringLiteral("黑龙江省 ")},
        {QStringLiteral("City"), TKey::String, QStringLiteral("哈尔滨市")},
        {QStringLiteral("AgeFrom"), TKey::String, QStringLiteral("0")},
        {QStringLiteral("AgeTo"), TKey::String, QStringLiteral("30")},
        {QStringLiteral("Nick"), TKey::String, QStringLiteral("a=b; [c] 张三")},
        {QStringLiteral("Sex"), TKey::Integer, QStringLiteral("2")},
    };
    return keys;
}

// One file, rewritten for every input; in memory where the machine offers it.
const QString& IniPath() {
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        auto d = QFileInfo(shm).isWritable()
                     ? std::make_unique<QTemporaryDir>(shm + QStringLiteral("/quillon-ini-XXXXXX"))
                     : std::make_unique<QTemporaryDir>();
        if (!d->isValid())
            Fuzz::Fail(__FILE__, __LINE__, "no temporary folder");
        return d;
    }();
    // Initialised after dir, which it reads; the folder lives until the process exits.
    static const QString path = dir->filePath(QStringLiteral("Config.ini"));
    return path;
}

void Store(const QByteArray& content) {
    // Truncating keeps the tail of a longer earlier input out of this one, and leaving the
    // function closes the file before it is read.
    QFile file(IniPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        Fuzz::Fail(__FILE__, __LINE__, "cannot write the settings file");
}

void ReadAllKeys(const TSettingsFile& ini) {
    for (const TKey& key : Keys()) {
        switch (key.Type) {
        case TKey::String:
            ini.ReadString(Section, key.Name, QString());
            break;
        case TKey::Bool:
            ini.ReadBool(Section, key.Name, false);
            break;
        case TKey::Integer: {
            // Text that ParseInteger rejects must give 7, and text it accepts must give the parsed
            // number.
            const int fallback = 7;
            const QString text = ini.ReadString(Section, key.Name, QString());
            int parsed = 0;
            const bool number = TSettingsFile::ParseInteger(text, parsed);
            FUZZ_CHECK(ini.ReadInteger(Section, key.Name, fallback) ==
                       (number ? parsed : fallback));
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray content = Fuzz::Bytes(data, size);
    // Bytes only wraps the fuzzer's buffer; this gives content storage of its own.
    content.detach();
    Store(content);
    const TSettingsFile ini(IniPath());
    ReadAllKeys(ini);

    // Closing writes every key; each then reads back as written, whatever the file held.
    for (const TKey& key : Keys())
        content = SetIniValue(content, Section, key.Name, key.Written);
    Store(content);
    // No Written value equals "<missing>", so a lost key cannot pass as a stored one.
    for (const TKey& key : Keys())
        FUZZ_CHECK(ini.ReadString(Section, key.Name, QStringLiteral("<missing>")) == key.Written);
    FUZZ_CHECK(ini.ReadInteger(Section, QStringLiteral("Page"), 0) == 99);
    FUZZ_CHECK(ini.ReadBool(Section, QStringLiteral("Sleep"), false));
    return 0;
}

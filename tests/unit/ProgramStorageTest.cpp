/*
 * Checks that the files held in the program storage unpack to the same bytes as their copies under
 * QUILLON_REFDATA, and that the storage can be loaded into another instance. Items are picked by
 * index constants throughout, so the first test pins down how many there are and which file each
 * constant reaches.
 */
#include "refdata/ProgramStorage.h"
#include "tests/QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray RefdataFile(const char* name) {
    // QUILLON_REFDATA is joined to "/" as neighbouring literals, so it has to be defined as a
    // quoted string.
    QFile f(QStringLiteral(QUILLON_REFDATA "/") + QString::fromUtf8(name));
    // The marker text makes a comparison with an unreadable file fail, where an empty array could
    // match an empty stream.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

TEST(ProgramStorage, HoldsTheTwoStoredFilesInOrder) {
    const TZoDfmFileStorage& storage = ProgramStorage();
    ASSERT_EQ(storage.Items().Count(), 2);
    const TZoFileData& script = storage.Items()[kDecodeNameItem];
    const TZoFileData& cities = storage.Items()[kExCityItem];
    EXPECT_EQ(script.Filename(), u"DecodeName.txt"_s);
    EXPECT_EQ(cities.Filename(), u"ExCity.txt"_s);
    for (const TZoFileData* item : {&script, &cities}) {
        EXPECT_EQ(item->FileExt(), u".txt"_s);
        EXPECT_EQ(item->Tag(), 0);
        EXPECT_EQ(item->PackedStream().Bytes().mid(8, 2), QByteArray::fromHex("78da"));
        // Read back from a stored form, FileSize is the packed length.
        EXPECT_EQ(item->FileSize(), static_cast<uint32_t>(item->PackedStream().Size()));
    }
    // A sum of packed lengths, since that is what FileSize gives here.
    EXPECT_EQ(storage.AllSize(), script.FileSize() + cities.FileSize());
}

TEST(ProgramStorage, ScriptReadsBackByteForByte) {
    const TZoFileData& script = ProgramStorage().Items()[kDecodeNameItem];
    const QByteArray file = RefdataFile("DecodeName.txt");
    EXPECT_EQ(script.GetStream().Bytes(), file);
    EXPECT_EQ(script.GetText(), QString::fromLatin1(file));
}

TEST(ProgramStorage, CityTableReadsBackByteForByte) {
    const TZoFileData& cities = ProgramStorage().Items()[kExCityItem];
    const QByteArray table = cities.GetStream().Bytes();
    EXPECT_EQ(table.size(), 4323);
    EXPECT_EQ(table, RefdataFile("ExCity.txt"));
    // Packed length, against the 4323 bytes of the unpacked table above.
    EXPECT_EQ(cities.FileSize(), 2442u);

    const QStringList rows = cities.GetText().split(u"\r\n"_s);
    // Splitting gives one element more than there are line breaks, so 37 rows stand for 36 breaks.
    ASSERT_EQ(rows.size(), 37);
    EXPECT_TRUE(rows[6].startsWith(u"葫芦岛市"_s)) << rows[6].toStdString();
    EXPECT_TRUE(rows[35].isEmpty());
}

TEST(ProgramStorage, LoadsIntoTheMainWindowsInstance) {
    TZoDfmFileStorage storage;
    // Loading must replace what is there: if it appended to this item, the count below would be 3.
    storage.Items().Add();
    LoadProgramStorage(storage);
    EXPECT_EQ(storage.About(), u"关于..."_s);
    ASSERT_EQ(storage.Items().Count(), 2);
    EXPECT_EQ(storage.Items()[kExCityItem].PackedStream().Bytes(),
              ProgramStorage().Items()[kExCityItem].PackedStream().Bytes());
}

} // namespace

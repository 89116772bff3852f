/*
 * Exercises a storage of packed files through its items, following content from a file on disk or
 * a stored "Data" value into packed form and back out as text, a stream or a file. What
 * SetFilename does depends on its argument: a path loads a file, a bare name renames the item, and
 * a blank clears it. A "Data" value is a four-byte little-endian length followed by the packed
 * bytes, and the helpers below build the expected values with the same zip class. Saving through
 * an item needs both content and a name, so the tests that save set both first.
 */
#include "ComponentPack/ZoOaFile.h"
#include "ComponentPack/ZoCodePage.h"
#include "tests/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Expected packed bytes come from a fresh compressor, so comparing them with an item's stream
// relies on equal input giving equal packed output.
QByteArray Pack(const QByteArray& data) {
    TZoZipLib zip;
    TZoMemoryStream out;
    zip.Compress(TZoMemoryStream(data), out);
    return out.Bytes();
}

// The "Data" value of an item holding data.
QByteArray DataValue(const QByteArray& data) {
    const QByteArray packed = Pack(data);
    // The four zero bytes make room for the length, which qToLittleEndian writes in place whatever
    // the byte order of the machine.
    QByteArray value(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(packed.size()), value.data());
    return value + packed;
}

// A file that can't be opened gives a marker text, so it can't be mistaken for an existing empty
// file in a comparison.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Gives each test its own temporary folder and a storage that already holds one empty item.
class FileDataTest : public ::testing::Test {
protected:
    // WriteOnly truncates a file that already exists. The QFile closes when it leaves scope, so
    // the bytes are on disk before an item opens the returned path.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    TZoDfmFileStorage storage;
    // Declared after storage because members are initialized in declaration order and this one
    // calls into it. Some tests add further items and go on using this reference, so Add must
    // leave existing items where they are in memory.
    TZoFileData& item = storage.Items().Add();
    const QByteArray script = "function base64decode(str) {\r\n  return str;\r\n}\r\n"_ba;
};

// The temporary path contains separators, so it counts as a path: the file is read and packed, and
// the name is cut down to the part after the folder.
TEST_F(FileDataTest, PathLoadsThePackedFileAndKeepsItsNamePart) {
    const QString path = WriteFile(u"DecodeName.txt"_s, script);
    item.SetFilename(path);
    EXPECT_EQ(item.Filename(), u"DecodeName.txt"_s);
    EXPECT_EQ(item.FileExt(), u".txt"_s);
    EXPECT_EQ(item.FileSize(), static_cast<uint32_t>(script.size()));
    EXPECT_EQ(item.PackedStream().Bytes(), Pack(script));
    EXPECT_EQ(item.GetStream().Bytes(), script);
    // The unpacked stream comes back rewound, so a reader starts at the first byte.
    EXPECT_EQ(item.GetStream().Position(), 0);
    EXPECT_EQ(item.GetText(), QString::fromLatin1(script));
}

// Renaming must leave size and content alone, even when the new name happens to match a readable
// file.
TEST_F(FileDataTest, BareNameOnlyRenames) {
    item.SetFilename(WriteFile(u"a.js"_s, script));
    // A file of that name in the working folder must not be read.
    const QString oldCwd = QDir::currentPath();
    // The decoy has different content, so reading it by mistake would show up in the size and
    // stream checks below.
    WriteFile(u"DecodeName.txt"_s, "other"_ba);
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    item.SetFilename(u"DecodeName.txt"_s);
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder is removed.
    QDir::setCurrent(oldCwd);

    EXPECT_EQ(item.Filename(), u"DecodeName.txt"_s);
    EXPECT_EQ(item.FileExt(), u".txt"_s);
    EXPECT_EQ(item.FileSize(), static_cast<uint32_t>(script.size()));
    EXPECT_EQ(item.GetStream().Bytes(), script);
}

// The extension starts at the last dot and includes it: "a.tar.gz" gives ".gz", "a." gives just
// ".", and ".hidden" is all extension. Letter case is kept.
TEST_F(FileDataTest, FileExtIsTheLastDotOnOfTheName) {
    const struct {
        const char* name;
        const char* ext;
    } cases[] = {
        {"ExCity.txt", ".txt"}, {"noext", ""}, {"a.tar.gz", ".gz"},
        {".hidden", ".hidden"}, {"a.", "."},   {"城市.TXT", ".TXT"},
    };
    for (const auto& c : cases) {
        // These are all bare names, so no file has to exist for them.
        item.SetFilename(QString::fromUtf8(c.name));
        EXPECT_EQ(item.FileExt(), QString::fromUtf8(c.ext)) << c.name;
    }
    item.SetFilename(WriteFile(u"dotted.name.bin"_s, "x"_ba));
    EXPECT_EQ(item.FileExt(), u".bin"_s);
}

TEST_F(FileDataTest, BlankNameClearsButKeepsTag) {
    item.SetFilename(WriteFile(u"a.txt"_s, script));
    item.SetTag(42);
    // IsBareName refuses a blank name as well, but SetFilename treats it as a request to clear and
    // does not try to open it.
    item.SetFilename(u" \t"_s);
    EXPECT_TRUE(item.IsEmpty());
    EXPECT_EQ(item.Filename(), QString());
    EXPECT_EQ(item.FileExt(), QString());
    EXPECT_EQ(item.FileSize(), 0u);
    EXPECT_EQ(item.Tag(), 42);
    EXPECT_EQ(item.GetText(), QString());
}

// Here the content comes from ReadData and the name from a rename, so Clear has to drop both
// whichever way they arrived.
TEST_F(FileDataTest, ClearEmptiesEverythingButTag) {
    item.ReadData(DataValue(script));
    item.SetFilename(u"x.txt"_s);
    item.SetTag(-3);
    item.Clear();
    EXPECT_TRUE(item.IsEmpty());
    EXPECT_TRUE(item.Filename().isEmpty());
    EXPECT_TRUE(item.FileExt().isEmpty());
    EXPECT_EQ(item.FileSize(), 0u);
    EXPECT_EQ(item.Tag(), -3);
}

// After a failed open the item is in a mixed state: name and extension are already the new ones
// and the size is 0, while the old packed content is still there. Callers that catch the error
// can't take a size of 0 to mean empty.
TEST_F(FileDataTest, UnreadablePathRaisesButKeepsOldContent) {
    item.SetFilename(WriteFile(u"old.txt"_s, script));
    const QString missing = dir.filePath(u"missing.dat"_s);
    try {
        item.SetFilename(missing);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        // Just the start of the message is compared, up to and including the path, which leaves
        // the wording after it open.
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).startsWith(u"Cannot open file \"%1\". "_s.arg(missing)))
            << e.what();
    }
    EXPECT_EQ(item.Filename(), u"missing.dat"_s);
    EXPECT_EQ(item.FileExt(), u".dat"_s);
    EXPECT_EQ(item.FileSize(), 0u);
    EXPECT_EQ(item.GetStream().Bytes(), script);
}

TEST_F(FileDataTest, NameWithSurroundingBlanksIsTakenAsAPath) {
    // " a.txt" is not the same as its trimmed self, so it is opened as a file.
    EXPECT_THROW(item.SetFilename(u"no-such-file.txt "_s), EFOpenError);
    // A separator or a blank at either end makes a name not bare, while a blank in the middle, as
    // in "a b.txt", is fine.
    EXPECT_FALSE(TZoFileData::IsBareName(u"no-such-file.txt "_s));
    EXPECT_FALSE(TZoFileData::IsBareName(u"dir/a.txt"_s));
    EXPECT_FALSE(TZoFileData::IsBareName(u" "_s));
    EXPECT_TRUE(TZoFileData::IsBareName(u"a b.txt"_s));
}

// FileSize has two meanings, depending on how the content arrived. Five thousand equal letters
// pack to far fewer bytes, so the two lengths can't be confused here.
TEST_F(FileDataTest, FileSizeIsTheFileLengthWhenLoadedAndThePackedLengthWhenRead) {
    const QByteArray text = QByteArray(5000, 'a');
    item.SetFilename(WriteFile(u"a.txt"_s, text));
    EXPECT_EQ(item.FileSize(), 5000u);

    TZoFileData& read = storage.Items().Add();
    // Renaming first and reading the content afterwards works too, since ReadData doesn't need a
    // name.
    read.SetFilename(u"a.txt"_s);
    read.ReadData(item.WriteData());
    EXPECT_EQ(read.FileSize(), static_cast<uint32_t>(Pack(text).size()));
    EXPECT_LT(read.FileSize(), 5000u);
    EXPECT_EQ(read.GetStream().Bytes(), text);
}

TEST_F(FileDataTest, DataValueIsLengthThenPackedStream) {
    item.SetFilename(WriteFile(u"a.txt"_s, script));
    const QByteArray value = item.WriteData();
    EXPECT_EQ(value, DataValue(script));
    // The length counts the packed bytes alone, not its own four bytes.
    EXPECT_EQ(qFromLittleEndian<quint32>(value.constData()), value.size() - 4);
}

// Covers a value too short to hold the length, one packed byte missing, and one byte too many. The
// length must match exactly, and a refused value leaves the item empty.
TEST_F(FileDataTest, DataValueWithWrongLengthIsRefused) {
    const QByteArray value = DataValue(script);
    EXPECT_THROW(item.ReadData(value.left(3)), EReadError);
    EXPECT_THROW(item.ReadData(value.left(value.size() - 1)), EReadError);
    EXPECT_THROW(item.ReadData(value + "x"_ba), EReadError);
    EXPECT_TRUE(item.IsEmpty());
}

// Stored text is GBK bytes, so the Chinese names must survive encoding, packing, unpacking and
// decoding. The script used elsewhere is plain ASCII and would not reveal a wrong code page.
TEST_F(FileDataTest, TextIsDecodedAsGbk) {
    const QString cities = u"北京市|天津市\r\n葫芦岛市|"_s;
    item.ReadData(DataValue(Zo::ToGbk(cities)));
    EXPECT_EQ(item.GetText(), cities);
}

// The item has a name, so the lack of content is the sole reason that nothing is written.
TEST_F(FileDataTest, EmptyItemGivesNothingAndWritesNothing) {
    item.SetFilename(u"a.txt"_s);
    EXPECT_EQ(item.GetText(), QString());
    EXPECT_EQ(item.GetStream().Size(), 0);
    const QString target = dir.filePath(u"out.txt"_s);
    item.SaveToFile(target);
    EXPECT_FALSE(QFile::exists(target));
    TZoMemoryStream stream("keep"_ba);
    // Position 2 is neither the start nor the end, so any rewind or write would be noticed.
    stream.SetPosition(2);
    item.SaveToStream(stream);
    EXPECT_EQ(stream.Bytes(), "keep"_ba);
    EXPECT_EQ(stream.Position(), 2);
}

// The target is given explicitly, yet an item with content but no name still writes nothing, to a
// file or to a stream.
TEST_F(FileDataTest, UnnamedItemDoesNotSave) {
    item.ReadData(DataValue(script));
    const QString target = dir.filePath(u"out.txt"_s);
    item.SaveToFile(target);
    EXPECT_FALSE(QFile::exists(target));
    TZoMemoryStream stream;
    item.SaveToStream(stream);
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(FileDataTest, SavesUnpackedBytes) {
    item.SetFilename(WriteFile(u"in.txt"_s, script));
    // The target starts out longer than the script, so a save that failed to truncate it would
    // leave a tail of "z" behind.
    const QString target = WriteFile(u"out.txt"_s, QByteArray(1000, 'z'));
    item.SaveToFile(target);
    EXPECT_EQ(ReadFile(target), script);

    TZoMemoryStream stream("head:"_ba);
    // Position 5 is just behind "head:", so the script follows it. A successful save then rewinds
    // the stream to 0, unlike the save of an empty item, which leaves the position alone.
    stream.SetPosition(5);
    item.SaveToStream(stream);
    EXPECT_EQ(stream.Bytes(), "head:"_ba + script);
    EXPECT_EQ(stream.Position(), 0);
}

// ReadData checks the length but does not unpack, so damaged content is accepted there and raises
// an error on each later use.
TEST_F(FileDataTest, DamagedContentReachesTheCaller) {
    QByteArray packed = Pack(script);
    packed.chop(6);
    QByteArray value(4, '\0');
    // The length is taken after the cut, so it matches the shortened data and the value gets past
    // ReadData's check.
    qToLittleEndian<quint32>(static_cast<quint32>(packed.size()), value.data());
    item.ReadData(value + packed);
    item.SetFilename(u"a.txt"_s);
    EXPECT_THROW(item.GetText(), EReadError);
    EXPECT_THROW(item.GetStream(), EReadError);
    TZoMemoryStream stream;
    EXPECT_THROW(item.SaveToStream(stream), EReadError);
    const QString target = dir.filePath(u"out.txt"_s);
    EXPECT_THROW(item.SaveToFile(target), EReadError);
    // Unpacking has to fail before the target is created, or an empty or partial file would be
    // left behind.
    EXPECT_FALSE(QFile::exists(target));
}

// The message names the class of the source, or "nil" for a null pointer. Replacing an item
// through SetItem fails with the same kind of error.
TEST_F(FileDataTest, AssignAlwaysFails) {
    TZoFileData& other = storage.Items().Add();
    try {
        item.Assign(&other);
        FAIL() << "no error";
    } catch (const EAssignError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TZoFileData to a TZoFileData");
    }
    try {
        item.Assign(nullptr);
        FAIL() << "no error";
    } catch (const EAssignError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a nil to a TZoFileData");
    }
    EXPECT_THROW(storage.Items().SetItem(0, other), EAssignError);
}

TEST(FileDatas, ItemsAreIndexedFromZeroAndKnowTheirOwners) {
    TZoDfmFileStorage storage;
    TZoFileDatas& items = storage.Items();
    EXPECT_EQ(&items.Owner(), &storage);
    TZoFileData& a = items.Add();
    TZoFileData& b = items.Add();
    TZoFileData& c = items.Add();
    EXPECT_EQ(&a.Collection(), &items);
    EXPECT_EQ(&items[1], &b);
    EXPECT_EQ(c.Index(), 2);
    // Deleting b moves c from index 2 to 1, but c stays the same object, so references to the
    // remaining items hold.
    storage.Delete(1);
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(&items[1], &c);
    EXPECT_EQ(c.Index(), 1);
}

// With two items, 2 is the first index past the end. Reading and deleting both raise the error,
// and neither changes the count.
TEST(FileDatas, BadIndexRaisesTheListError) {
    TZoDfmFileStorage storage;
    storage.Items().Add();
    storage.Items().Add();
    for (qsizetype index : {-1, 2, 100}) {
        try {
            storage.Items().Items(index);
            // ADD_FAILURE lets the loop go on to the other indexes, where FAIL would leave the
            // test.
            ADD_FAILURE() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "List index out of bounds (" + std::to_string(index) + ")");
        }
        EXPECT_THROW(storage.Delete(index), EListError) << index;
    }
    EXPECT_EQ(storage.Items().Count(), 2);
}

// Saving ignores a bad index silently, whereas Items and Delete raise an error for one.
TEST(DfmFileStorage, SaveWithABadIndexDoesNothing) {
    QTemporaryDir dir;
    TZoDfmFileStorage storage;
    TZoFileData& item = storage.Items().Add();
    item.ReadData(DataValue("abc"_ba));
    item.SetFilename(u"a.txt"_s);

    const QString target = dir.filePath(u"out.txt"_s);
    TZoMemoryStream stream;
    for (qsizetype index : {-1, 1}) {
        storage.SaveToFile(index, target);
        storage.SaveToStream(index, stream);
    }
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(stream.Size(), 0);

    // The same target and stream now work with index 0, which shows that the index alone stopped
    // the earlier saves.
    storage.SaveToFile(0, target);
    storage.SaveToStream(0, stream);
    EXPECT_EQ(ReadFile(target), "abc"_ba);
    EXPECT_EQ(stream.Bytes(), "abc"_ba);
}

// The items are filled by ReadData, so the total adds up packed lengths. It starts with an item
// whose unpacked content is empty.
TEST(DfmFileStorage, AllSizeCountsEveryItem) {
    TZoDfmFileStorage storage;
    EXPECT_EQ(storage.About(), u"关于."_s);
    EXPECT_EQ(storage.AllSize(), 0u);
    uint32_t expected = 0;
    for (int i = 0; i < 300; ++i) {
        storage.Items().Add().ReadData(DataValue(QByteArray(i, 'q')));
        expected += static_cast<uint32_t>(Pack(QByteArray(i, 'q')).size());
    }
    EXPECT_EQ(storage.AllSize(), expected);
    // An item without content counts for nothing in the total.
    storage.Items().Add();
    EXPECT_EQ(storage.AllSize(), expected);
    storage.Clear();
    EXPECT_EQ(storage.Items().Count(), 0);
    EXPECT_EQ(storage.AllSize(), 0u);
}

} // namespace

/*
 * Pins the stored form of a file storage down to its bytes and checks what the reader does with a
 * form that is not exactly right. The small helpers assemble forms by hand, so the expected layout
 * does not come from WriteStorageForm itself; only the packed content is made by TZoZipLib. Fill
 * provides the three items that the layout, round-trip and damage tests share, so a change there
 * also changes the bytes and counts those tests expect.
 */
#include "ComponentPack/ZoStorageForm.h"
#include "tests/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray LE32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// Gives the value of property 3: the length of the packed stream, then the stream. A form puts one
// more length in front, which also counts these four bytes and so is four more than the inner one.
QByteArray DataValue(const QByteArray& data) {
    TZoZipLib zip;
    TZoMemoryStream packed;
    zip.Compress(TZoMemoryStream(data), packed);
    return LE32(static_cast<quint32>(packed.Size())) + packed.Bytes();
}

// Nine bytes: four of signature, one of version, four of item count. The damage cases rely on this
// when they cut a good form with mid(4), mid(5) and mid(9).
QByteArray Header(quint32 count) {
    return "ZoFS\x01"_ba + LE32(count);
}

// Three kinds of item: named with content, unnamed and empty, named and empty.
void Fill(TZoDfmFileStorage& storage) {
    TZoFileData& script = storage.Items().Add();
    script.SetFilename(u"DecodeName.txt"_s);
    script.SetTag(-5);
    script.ReadData(DataValue("var a = 1;\r\n"_ba));
    storage.Items().Add().SetTag(7);
    storage.Items().Add().SetFilename(u"城市.txt"_s);
}

TEST(StorageForm, IsLaidOutAsDocumented) {
    TZoDfmFileStorage storage;
    Fill(storage);
    const QByteArray data = DataValue("var a = 1;\r\n"_ba);
    // The length in front of a name counts UTF-8 bytes, not characters: 城市.txt has 6 characters
    // but takes 3 + 3 + 4 = 10 bytes.
    const QByteArray name = u"城市.txt"_s.toUtf8();
    // Properties come in the order 1, 2, 3, and a zero byte ends the item. An empty name or empty
    // data is left out, but the tag is written even when it is 0.
    const QByteArray expected =
        Header(3) +                                                                  //
        "\x01"_ba + LE32(14) + "DecodeName.txt"_ba + "\x02"_ba + LE32(quint32(-5)) + //
        "\x03"_ba + LE32(static_cast<quint32>(data.size())) + data + "\x00"_ba +     //
        "\x02"_ba + LE32(7) + "\x00"_ba +                                            //
        "\x01"_ba + LE32(static_cast<quint32>(name.size())) + name + "\x02"_ba + LE32(0) +
        "\x00"_ba;
    EXPECT_EQ(WriteStorageForm(storage), expected);
}

TEST(StorageForm, RoundTripReplacesTheItems) {
    TZoDfmFileStorage source;
    Fill(source);
    TZoDfmFileStorage target;
    // An item that is already there shows whether the reader replaces or appends: appending would
    // give a count of 4.
    target.Items().Add().SetFilename(u"old.txt"_s);
    ReadStorageForm(WriteStorageForm(source), target);

    ASSERT_EQ(target.Items().Count(), 3);
    const TZoFileData& script = target.Items()[0];
    EXPECT_EQ(script.Filename(), u"DecodeName.txt"_s);
    EXPECT_EQ(script.FileExt(), u".txt"_s);
    EXPECT_EQ(script.Tag(), -5);
    EXPECT_EQ(script.GetStream().Bytes(), "var a = 1;\r\n"_ba);
    EXPECT_EQ(script.PackedStream().Bytes(), source.Items()[0].PackedStream().Bytes());
    // The file size is that of the packed stream, not the 12 bytes of text.
    EXPECT_EQ(script.FileSize(), static_cast<uint32_t>(script.PackedStream().Size()));

    EXPECT_EQ(target.Items()[1].Filename(), QString());
    EXPECT_EQ(target.Items()[1].Tag(), 7);
    EXPECT_TRUE(target.Items()[1].IsEmpty());
    EXPECT_EQ(target.Items()[2].Filename(), u"城市.txt"_s);
    EXPECT_TRUE(target.Items()[2].IsEmpty());
    EXPECT_EQ(target.AllSize(), script.FileSize());

    TZoDfmFileStorage empty;
    ReadStorageForm(WriteStorageForm(empty), target);
    EXPECT_EQ(target.Items().Count(), 0);
}

TEST(StorageForm, WriterRefusesANameThatWouldReadBackAsAPath) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.txt "_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    TZoDfmFileStorage storage;
    storage.Items().Add().SetFilename(path);
    // Has to hold first: if the trailing blank were lost here, the check below would no longer
    // test a name with a blank.
    ASSERT_EQ(storage.Items()[0].Filename(), u"a.txt "_s);
    EXPECT_THROW(WriteStorageForm(storage), EStorageFormError);
}

TEST(StorageForm, DamagedFormIsRefusedAndTheStorageKept) {
    TZoDfmFileStorage source;
    Fill(source);
    const QByteArray good = WriteStorageForm(source);
    // A complete rest of an item, tag and end byte, so that whatever a case puts in front of it is
    // the only fault.
    const QByteArray tagOnly = "\x02"_ba + LE32(0) + "\x00"_ba;
    const QByteArray data = DataValue("abc"_ba);
    auto named = [&](const QByteArray& name) {
        return Header(1) + "\x01"_ba + LE32(static_cast<quint32>(name.size())) + name + "\x02"_ba +
               LE32(0) + "\x00"_ba;
    };

    const struct {
        const char* what;
        QByteArray form;
    } cases[] = {
        {"nothing", {}},
        {"wrong signature", "ZoFX"_ba + good.mid(4)},
        {"unknown version", "ZoFS\x02"_ba + good.mid(5)},
        {"count too big", Header(4) + good.mid(9)},
        {"count too small", Header(2) + good.mid(9)},
        {"byte after the last item", good + "\x00"_ba},
        {"unknown property", Header(1) + "\x04"_ba + LE32(0) + tagOnly},
        {"tag before name", Header(1) + "\x02"_ba + LE32(0) + "\x01"_ba + LE32(1) + "a\x00"_ba},
        {"tag twice", Header(1) + "\x02"_ba + LE32(0) + tagOnly},
        {"no tag", Header(1) + "\x00"_ba},
        {"data frame longer than its N", Header(1) + "\x02"_ba + LE32(0) + "\x03"_ba +
                                             LE32(static_cast<quint32>(data.size() + 1)) + data +
                                             "x\x00"_ba},
        {"data frame shorter than its N", Header(1) + "\x02"_ba + LE32(0) + "\x03"_ba +
                                              LE32(static_cast<quint32>(data.size() - 1)) +
                                              data.left(data.size() - 1) + "\x00"_ba},
        {"empty data", Header(1) + "\x02"_ba + LE32(0) + "\x03"_ba + LE32(4) + LE32(0) + "\x00"_ba},
        {"file name with a path", named("../etc/passwd"_ba)},
        {"file name with blanks", named(" a.txt"_ba)},
        {"empty file name", named({})},
        {"file name not UTF-8", named("a\xff.txt"_ba)},
        {"name length past the end", Header(1) + "\x01"_ba + LE32(0xFFFFFFFF) + "a"_ba},
    };
    for (const auto& c : cases) {
        // A storage with one item per case: the reader must go through the whole form before it
        // touches the target, or a late fault would lose the kept item.
        TZoDfmFileStorage target;
        target.Items().Add().SetFilename(u"kept.txt"_s);
        EXPECT_THROW(ReadStorageForm(c.form, target), EStorageFormError) << c.what;
        ASSERT_EQ(target.Items().Count(), 1) << c.what;
        EXPECT_EQ(target.Items()[0].Filename(), u"kept.txt"_s) << c.what;
    }
    // Tries each shorter beginning of a good form, the empty one included; the full length is left
    // out because it is valid.
    for (qsizetype n = 0; n < good.size(); ++n) {
        TZoDfmFileStorage target;
        EXPECT_THROW(ReadStorageForm(good.left(n), target), EStorageFormError) << n;
    }
}

TEST(StorageForm, ErrorTextSaysWhatIsWrong) {
    TZoDfmFileStorage target;
    try {
        // The form promises one item and stops right after the tag's property byte. The message
        // counts items from 0.
        ReadStorageForm("ZoFS\x01"_ba + LE32(1) + "\x02"_ba, target);
        FAIL() << "no error";
    } catch (const EStorageFormError& e) {
        EXPECT_STREQ(e.what(), "Invalid stored form: item 0 tag cut short");
    }
}

} // namespace

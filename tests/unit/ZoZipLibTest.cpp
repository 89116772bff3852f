/*
 * Checks TZoZipLib's packed streams: eight bytes of little-endian length, then a zlib stream. Pack
 * and Unpack work in memory and serve as the reference for the file overloads. Compress replaces
 * its output stream, while DeCompress writes at the output's position, and several tests depend on
 * that difference. The damage tests require that a broken stream either raises an error or still
 * gives the original bytes, and that the output stays as it was after an error.
 */
#include "ComponentPack/ZoZipLib.h"
#include "tests/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The fixed seed gives the same bytes on each run. Deflate cannot shrink such noise, so the packed
// stream is about as long as the input, which the progress tests need to get enough reports.
QByteArray RandomBytes(qsizetype size, unsigned seed = 7) {
    std::mt19937 gen(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen() & 0xFF);
    return bytes;
}

// Very repetitive text that packs well. The cut at the exact size may fall inside a UTF-8
// character, which does not matter because the result is handled as bytes.
QByteArray TextBytes(qsizetype size) {
    const QByteArray line = "北京市|天津市|上海市\r\n"_ba;
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += line;
    bytes.truncate(size);
    return bytes;
}

// Adler-32 written out here, to check the trailer without zlib.
quint32 Adler32(const QByteArray& bytes) {
    // Starting from a = 1 and b = 0 makes the sum of no data 1, which is the trailer that the
    // empty stream below ends with.
    quint32 a = 1, b = 0;
    for (char c : bytes) {
        // Without the cast a byte from 0x80 up would count as negative where char is signed, and
        // the sum would be wrong.
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Uses a new TZoZipLib for each call, so no callback or size from an earlier call can play a part.
QByteArray Pack(const QByteArray& data) {
    TZoZipLib zip;
    TZoMemoryStream out;
    zip.Compress(TZoMemoryStream(data), out);
    return out.Bytes();
}

// Errors from DeCompress pass through to the caller, which the cut test at the end relies on.
QByteArray Unpack(const QByteArray& packed) {
    TZoZipLib zip;
    TZoMemoryStream out;
    zip.DeCompress(TZoMemoryStream(packed), out);
    return out.Bytes();
}

// Returns a marker instead of failing, so a missing file shows up in the caller's comparison.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// ASSERT_TRUE needs a function that returns void and leaves only this one: after a failure the
// calling test goes on. The file is closed, and its data written out, when f goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(PackedStream, HasLengthHeaderZlibStreamAndAdler) {
    for (qsizetype size : {0, 1, 4323, 300000}) {
        const QByteArray data = TextBytes(size);
        const QByteArray packed = Pack(data);
        // The least a packed stream can hold is the length, the two zlib header bytes and the four
        // Adler-32 bytes. Stopping here keeps the reads below inside the array.
        ASSERT_GE(packed.size(), 8 + 2 + 4) << size;
        EXPECT_EQ(qFromLittleEndian<qint64>(packed.constData()), size);
        EXPECT_EQ(packed.mid(8, 2), QByteArray::fromHex("78da")) << size;
        // The trailer is big-endian, as zlib defines it, unlike the little-endian length in front.
        EXPECT_EQ(qFromBigEndian<quint32>(packed.constData() + packed.size() - 4), Adler32(data));
        // zlib's one-shot compressor with the same settings (level 9, window bits 15,
        // memory level 8, default strategy) must give the very same stream; Qt gives
        // nothing at all for no data.
        if (size > 0) {
            // qCompress puts its own four-byte length first, so four bytes are dropped there and
            // eight here before the zlib streams are compared.
            EXPECT_EQ(packed.mid(8), qCompress(data, 9).mid(4)) << size;
        }
        EXPECT_EQ(Unpack(packed), data) << size;
    }
}

TEST(PackedStream, EmptyInputIsHeaderAndEmptyZlibStream) {
    const QByteArray packed = Pack({});
    // Sixteen bytes in all: a length of 0, the zlib header 78da, the empty final block 0300 and
    // the Adler-32 of no data, 1.
    EXPECT_EQ(packed, QByteArray(8, '\0') + QByteArray::fromHex("78da030000000001"));
    EXPECT_TRUE(Unpack(packed).isEmpty());
}

TEST(PackedStream, LargeIncompressibleDataRoundTrips) {
    // The odd 17 bytes keep the size from being a multiple of any larger power of two, so a loop
    // working in such blocks has to handle a partly filled last one.
    const QByteArray data = RandomBytes(3 * 1024 * 1024 + 17);
    const QByteArray packed = Pack(data);
    EXPECT_GT(packed.size(), data.size());
    EXPECT_EQ(Unpack(packed), data);
}

TEST(PackedStream, OldSizeIsTheLastInputLength) {
    TZoZipLib zip;
    TZoMemoryStream packed;
    zip.Compress(TZoMemoryStream(TextBytes(5000)), packed);
    EXPECT_EQ(zip.OldSize(), 5000);
    TZoMemoryStream out;
    zip.DeCompress(packed, out);
    // After unpacking it is the packed size that counts as the input length, not the 5000 bytes
    // that came out.
    EXPECT_EQ(zip.OldSize(), packed.Size());
}

TEST(PackedStream, CompressReplacesTheOutput) {
    TZoZipLib zip;
    TZoMemoryStream out(QByteArray(100000, 'x'));
    // A position in the middle shows that Compress neither writes there nor leaves any of the old
    // 100000 bytes behind.
    out.SetPosition(50);
    zip.Compress(TZoMemoryStream("abc"_ba), out);
    EXPECT_EQ(out.Bytes(), Pack("abc"_ba));
    EXPECT_EQ(out.Position(), out.Size());
}

TEST(PackedStream, DeCompressWritesAtTheOutputPosition) {
    TZoZipLib zip;
    const TZoMemoryStream packed(Pack("XYZ"_ba));

    TZoMemoryStream atEnd("abcdef"_ba);
    atEnd.SetPosition(6);
    zip.DeCompress(packed, atEnd);
    EXPECT_EQ(atEnd.Bytes(), "abcdefXYZ"_ba);
    EXPECT_EQ(atEnd.Position(), 9);

    TZoMemoryStream inside("abcdef"_ba);
    // From position 2 the three bytes cover c, d and e. The f after them stays, and the position
    // ends at 2 + 3 = 5.
    inside.SetPosition(2);
    zip.DeCompress(packed, inside);
    EXPECT_EQ(inside.Bytes(), "abXYZf"_ba);
    EXPECT_EQ(inside.Position(), 5);
}

TEST(PackedStream, SameStreamAsInputAndOutput) {
    TZoZipLib zip;
    TZoMemoryStream s(TextBytes(1000));
    // The input has to be read before the output is emptied, or there would be nothing left to
    // pack.
    zip.Compress(s, s);
    EXPECT_EQ(s.Bytes(), Pack(TextBytes(1000)));
    s.Clear();
    // Writing leaves the position at the end, so the unpacked text lands behind the packed bytes
    // and both are expected afterwards.
    s.Write(Pack("hello"_ba));
    TZoMemoryStream copy = s;
    zip.DeCompress(copy, s);
    EXPECT_EQ(s.Bytes(), Pack("hello"_ba) + "hello"_ba);
}

TEST(ProgressPercent, RoundsHalvesToEven) {
    struct Case {
        qint64 position, total;
        int32_t expected;
    };
    // Out of 200, the positions 1, 3, 5 and 7 give 0.5, 1.5, 2.5 and 3.5 percent, which go to the
    // even neighbours 0, 2, 2 and 4. A total of 0 counts as done and gives 100, and values above
    // 100 are not capped.
    const Case
        cases[] =
            {
                {0, 10, 0},    {1, 200, 0}, {3, 200, 2},       {5, 200, 2},
                {7, 200, 4},   {1, 3, 33},  {2, 3, 67},        {10, 10, 100},
                {30, 10, 300}, {0, 0, 100}, {4323, 2442, 177}, // an unpacked length against its
                                                               // packed length
            };
    for (const Case& c : cases)
        EXPECT_EQ(ZoZipDetail::ProgressPercent(c.position, c.total), c.expected)
            << c.position << "/" << c.total;
}

// Collects the reports in the order they come. The callbacks hold a reference to it, so it is
// declared before the zip object and outlives it.
struct ProgressLog {
    std::vector<int32_t> percents;
    std::vector<void*> senders;
};

TEST(Progress, CompressReportsConsumedInputAgainstItsLength) {
    ProgressLog log;
    TZoZipLib zip;
    zip.SetCompressProgress([&log](void* sender, int32_t percent) {
        log.senders.push_back(sender);
        log.percents.push_back(percent);
    });
    TZoMemoryStream out;
    zip.Compress(TZoMemoryStream(RandomBytes(1024 * 1024)), out);

    // At least ten reports for one mebibyte means the input is taken in steps, not in one go. It
    // also makes sure that front and back exist.
    ASSERT_GE(log.percents.size(), 10u);
    EXPECT_GT(log.percents.front(), 0);
    EXPECT_LT(log.percents.front(), 20);
    EXPECT_GE(log.percents.back(), 90);
    for (size_t i = 0; i < log.percents.size(); ++i) {
        EXPECT_LE(log.percents[i], 100);
        if (i > 0) {
            EXPECT_GE(log.percents[i], log.percents[i - 1]);
        }
        EXPECT_NE(log.senders[i], nullptr);
        // The sender must be the same pointer in each report of one run.
        EXPECT_EQ(log.senders[i], log.senders[0]);
    }
}

TEST(Progress, DeCompressReportsProducedBytesAgainstThePackedLength) {
    // Zeros first, then noise: the second input refill comes after ten mebibytes were
    // produced from a packed stream of a little over a hundred kibibytes.
    const QByteArray data = QByteArray(10 * 1024 * 1024, '\0') + RandomBytes(100 * 1024);
    const TZoMemoryStream packed(Pack(data));
    ProgressLog log;
    TZoZipLib zip;
    zip.SetDeCompressProgress([&log](void*, int32_t percent) { log.percents.push_back(percent); });
    TZoMemoryStream out;
    zip.DeCompress(packed, out);

    EXPECT_EQ(out.Bytes(), data);
    ASSERT_GE(log.percents.size(), 2u);
    EXPECT_EQ(log.percents.front(), 0);
    // The percentage divides bytes produced by packed length. Ten mebibytes against a little over
    // a hundred kibibytes is some ninety times as much, so the value goes far past 100, and a
    // display that uses it must allow for that.
    EXPECT_GT(log.percents[1], 1000);
    for (size_t i = 1; i < log.percents.size(); ++i)
        EXPECT_GE(log.percents[i], log.percents[i - 1]);
}

TEST(Progress, CallbacksAreKeptApart) {
    int compressCalls = 0;
    int deCompressCalls = 0;
    TZoZipLib zip;
    zip.SetCompressProgress([&](void*, int32_t) { ++compressCalls; });
    zip.SetDeCompressProgress([&](void*, int32_t) { ++deCompressCalls; });
    EXPECT_TRUE(static_cast<bool>(zip.CompressProgress()));
    TZoMemoryStream packed;
    zip.Compress(TZoMemoryStream(RandomBytes(200000)), packed);
    EXPECT_GT(compressCalls, 0);
    EXPECT_EQ(deCompressCalls, 0);
    // Remembered so that the last check can show that unpacking does not call the compress
    // callback.
    const int afterCompress = compressCalls;
    TZoMemoryStream out;
    zip.DeCompress(packed, out);
    EXPECT_GT(deCompressCalls, 0);
    EXPECT_EQ(compressCalls, afterCompress);
}

// Each test gets its own fixture and with it a new, empty folder that is deleted afterwards, so
// tests can use the same file names. Path only builds a name and creates nothing.
class ZipFiles : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
    TZoZipLib zip;
    const QByteArray data = TextBytes(20000);
};

TEST_F(ZipFiles, CompressOverloadsWriteThePackedStream) {
    WriteFile(Path("in.txt"), data);

    TZoMemoryStream fromFile;
    zip.Compress(Path("in.txt"), fromFile);
    EXPECT_EQ(fromFile.Bytes(), Pack(data));

    zip.Compress(TZoMemoryStream(data), Path("stream.z"));
    EXPECT_EQ(ReadFile(Path("stream.z")), Pack(data));

    // An output file that already exists is replaced as a whole, not added to.
    WriteFile(Path("file.z"), "old content that is longer than nothing"_ba);
    zip.Compress(Path("in.txt"), Path("file.z"));
    EXPECT_EQ(ReadFile(Path("file.z")), Pack(data));
}

TEST_F(ZipFiles, DeCompressOverloadsWriteTheUnpackedBytes) {
    WriteFile(Path("in.z"), Pack(data));

    // Reading from a file follows the same rule as reading from a stream: the unpacked bytes go to
    // the output's position, here behind "head".
    TZoMemoryStream fromFile("head"_ba);
    fromFile.SetPosition(4);
    zip.DeCompress(Path("in.z"), fromFile);
    EXPECT_EQ(fromFile.Bytes(), "head"_ba + data);

    zip.DeCompress(TZoMemoryStream(Pack(data)), Path("stream.txt"));
    EXPECT_EQ(ReadFile(Path("stream.txt")), data);

    zip.DeCompress(Path("in.z"), Path("file.txt"));
    EXPECT_EQ(ReadFile(Path("file.txt")), data);
}

TEST_F(ZipFiles, MissingInputFileOrBlankOutputNameDoesNothing) {
    TZoMemoryStream out("untouched"_ba);
    // A missing input is passed over in silence: no exception, and the output stream keeps its
    // content.
    zip.Compress(Path("missing.txt"), out);
    zip.DeCompress(Path("missing.z"), out);
    EXPECT_EQ(out.Bytes(), "untouched"_ba);

    zip.Compress(Path("missing.txt"), Path("out1"));
    zip.DeCompress(Path("missing.z"), Path("out2"));
    zip.Compress(TZoMemoryStream(data), QStringLiteral(" \t "));
    zip.Compress(Path("missing.txt"), QString());
    // A folder is not a file to read.
    zip.Compress(dir.path(), out);
    EXPECT_EQ(out.Bytes(), "untouched"_ba);
    // No file at all may appear: neither out1 nor out2, nor one with a blank name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(ZipFiles, DeCompressToFileChecksNoNameButWritesOnlyAfterSuccess) {
    // Differs from Compress, which ignores a blank output name: here an empty one raises an error.
    EXPECT_THROW(zip.DeCompress(TZoMemoryStream(Pack(data)), QString()), EFCreateError);

    WriteFile(Path("keep.txt"), "keep"_ba);
    QByteArray damaged = Pack(data);
    // Cuts off the Adler-32 and some bytes before it, so the fault only shows near the end of
    // unpacking. The old file survives only if the output is opened after that.
    damaged.chop(10);
    EXPECT_THROW(zip.DeCompress(TZoMemoryStream(damaged), Path("keep.txt")), EReadError);
    EXPECT_EQ(ReadFile(Path("keep.txt")), "keep"_ba);
}

TEST_F(ZipFiles, UnwritableOutputRaisesCreateError) {
    const QString inMissingFolder = Path("no/such/folder/out.z");
    try {
        zip.Compress(TZoMemoryStream(data), inMissingFolder);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        // Compares just the beginning with the file name; the text that follows is left open.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Cannot create file \"%1\". ").arg(inMissingFolder)))
            << e.what();
    }
}

// --- damaged packed streams

QByteArray WithLength(QByteArray packed, qint64 length) {
    // Overwrites the recorded length in its own copy, so the caller's array stays as it was. The
    // array must hold at least eight bytes.
    qToLittleEndian<qint64>(length, packed.data());
    return packed;
}

TEST(DamagedPackedStream, RaisesAClearErrorAndLeavesTheOutputAlone) {
    const QByteArray data = TextBytes(3000);
    const QByteArray good = Pack(data);
    QByteArray badHeader = good;
    // Byte 8 is the first one after the length, where the zlib header begins.
    badHeader[8] = 0x79;
    QByteArray badAdler = good;
    badAdler[badAdler.size() - 1] = static_cast<char>(badAdler.back() ^ 0x01);
    QByteArray badMiddle = good;
    // What goes wrong after this change depends on where in the deflate data it lands, so its case
    // asks for no particular message.
    badMiddle[good.size() / 2] = static_cast<char>(badMiddle[good.size() / 2] ^ 0x5A);

    struct Case {
        const char* what;
        QByteArray packed;
        const char* message; // nullptr: any EZDecompressionError text
        // True when the stream ends too early and EReadError is due, false when its content is
        // wrong and EZDecompressionError is due.
        bool readError;
    };
    // A recorded length that is too big counts as a read error, because the zlib stream ends
    // before the promised bytes are there. One that is too small is a data error. The length of 2
    // to the power of 60 must also end in a read error, so the recorded number cannot simply be
    // used to reserve memory.
    const Case cases[] = {
        {"no bytes", {}, "Stream read error", true},
        {"seven bytes", good.left(7), "Stream read error", true},
        {"header only", good.left(8), "Stream read error", true},
        {"zlib data cut in half", good.left(good.size() / 2), "Stream read error", true},
        {"Adler-32 cut off", good.left(good.size() - 4), "Stream read error", true},
        {"last byte cut off", good.left(good.size() - 1), "Stream read error", true},
        {"length one too big", WithLength(good, data.size() + 1), "Stream read error", true},
        {"length far too big", WithLength(good, qint64(1) << 60), "Stream read error", true},
        {"length one too small", WithLength(good, data.size() - 1),
         "packed stream holds more bytes than its recorded length", false},
        {"length zero", WithLength(good, 0),
         "packed stream holds more bytes than its recorded length", false},
        {"negative length", WithLength(good, -1), "packed stream records a negative length", false},
        {"bytes after the zlib stream", good + "x"_ba,
         "packed stream has bytes after its zlib data", false},
        {"zlib header damaged", badHeader, "data error: incorrect header check", false},
        {"Adler-32 damaged", badAdler, "data error: incorrect data check", false},
        {"middle damaged", badMiddle, nullptr, false},
    };
    for (const Case& c : cases) {
        TZoZipLib zip;
        // Starts with some content, so that even a partial write before the error would be
        // noticed.
        TZoMemoryStream out("before"_ba);
        try {
            zip.DeCompress(TZoMemoryStream(c.packed), out);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EReadError& e) {
            EXPECT_TRUE(c.readError) << c.what << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message) << c.what;
        } catch (const EZDecompressionError& e) {
            EXPECT_FALSE(c.readError) << c.what << ": " << e.what();
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message) << c.what;
            }
        }
        EXPECT_EQ(out.Bytes(), "before"_ba) << c.what;
    }
}

TEST(DamagedPackedStream, NoSingleBitFlipOrCutGivesOtherBytes) {
    const QByteArray data = "function base64decode(str) { return str; }\r\n"_ba;
    const QByteArray good = Pack(data);
    TZoZipLib zip;
    for (qsizetype i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray bad = good;
            bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
            TZoMemoryStream out;
            // Two outcomes are accepted for each flipped bit: an error, or output equal to the
            // original. Anything else would be damage that went unnoticed.
            try {
                zip.DeCompress(TZoMemoryStream(bad), out);
                // Only the unused padding bits of the last deflate byte may change.
                EXPECT_EQ(out.Bytes(), data) << "byte " << i << " bit " << bit;
            } catch (const EStreamError&) {
            }
        }
    }
    // Each cut, down to no bytes at all, must raise an error; here no unchanged output is
    // accepted.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_THROW(Unpack(good.left(n)), EStreamError) << n;
}

} // namespace

/*
 * Packs and unpacks whole streams with zlib behind an 8-byte header that records the unpacked
 * length. The file overloads load or save around the two stream versions, which do the work and
 * build their result aside before touching the output. Separately, TZoRawInflater unpacks bare
 * deflate data piece by piece, keeping its state between Feed calls, and ZoCrc32 carries a
 * checksum from one block to the next. zlib failures surface as exceptions.
 */
#include "ComponentPack/ZoZipLib.h"

#include "ComponentPack/ZoTrimBlanks.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <zlib.h>

namespace {

constexpr int kLevel = 9;
// A 32 KiB window with zlib framing; TZoRawInflater negates the value to ask for data without that
// framing.
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;
constexpr qsizetype kHeaderSize = 8;
// Size of the buffers zlib streams through; also the step of the progress reports.
constexpr qsizetype kBufferSize = 64 * 1024;
// Input handed to zlib at once, well within its 32-bit counters.
constexpr qint64 kMaxChunk = qint64(1) << 30;

// What zlib writes into before anything is read from it: left unzeroed.
class ZlibBuffer {
public:
    Bytef* data() { return FBytes.get(); }
    static constexpr size_t size() { return static_cast<size_t>(kBufferSize); }

private:
    std::unique_ptr<Bytef[]> FBytes = std::make_unique_for_overwrite<Bytef[]>(size());
};

// z.msg may be null, and then the general text for the code stands alone.
std::string ZlibMessage(int code, const z_stream& z) {
    std::string text = zError(code);
    if (z.msg)
        text += std::string(": ") + z.msg;
    return text;
}

// Owns the deflate state so that a throw in the middle of packing still releases it. Not copyable,
// since two copies would end the same state twice.
class Deflater {
public:
    Deflater() {
        const int rc =
            deflateInit2(&z, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK)
            throw EZCompressionError(ZlibMessage(rc, z));
    }
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Zeroed before the constructor body runs, which makes zlib use its default allocators and
    // start without input.
    z_stream z{};
};

class Inflater {
public:
    Inflater() {
        const int rc = inflateInit2(&z, kWindowBits);
        if (rc != Z_OK)
            throw EZDecompressionError(ZlibMessage(rc, z));
    }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream z{};
};

// Keeps the low 32 bits as a signed number: 5 stays 5, while 3000000000 becomes -1294967296.
int32_t Low32(qint64 value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Lowest byte first on any machine: 300 is written as 2C 01 and six zero bytes.
QByteArray LengthHeader(qint64 length) {
    QByteArray header(kHeaderSize, '\0');
    auto bits = static_cast<uint64_t>(length);
    for (qsizetype i = 0; i < kHeaderSize; ++i, bits >>= 8)
        header[i] = static_cast<char>(bits & 0xFF);
    return header;
}

// Starts at the highest byte so that each shift makes room for the next lower one: 01, then 2C,
// gives 300. The caller must have checked that 8 bytes exist. A set top bit comes out negative,
// which DeCompress rejects.
qint64 ReadLengthHeader(const QByteArray& packed) {
    uint64_t bits = 0;
    for (qsizetype i = kHeaderSize - 1; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(packed[i]);
    return static_cast<qint64>(bits);
}

Bytef* ZlibInput(const char* data) {
    // zlib's input pointer is not const but zlib never writes through it.
    return reinterpret_cast<Bytef*>(const_cast<char*>(data));
}

bool FileExists(const QString& fileName) {
    return QFileInfo(fileName).isFile();
}

} // namespace

namespace ZoZipDetail {

// Rounds to the nearest whole percent, and halves to the even one: 1 of 8 is 12.5 and gives 12, 3
// of 8 is 37.5 and gives 38. An empty total counts as done.
int32_t ProgressPercent(qint64 position, qint64 total) {
    if (total <= 0)
        return 100;
    const qint64 scaled = position * 100;
    qint64 quotient = scaled / total;
    const qint64 rest = scaled % total;
    if (2 * rest > total || (2 * rest == total && (quotient & 1) != 0))
        ++quotient;
    return static_cast<int32_t>(std::min<qint64>(quotient, std::numeric_limits<int32_t>::max()));
}

} // namespace ZoZipDetail

void TZoZipLib::Compress(const TZoMemoryStream& InStream, TZoMemoryStream& OutStream) {
    const QByteArray& input = InStream.Bytes();
    const qint64 total = input.size();
    FOldSize = Low32(total);

    Deflater deflater;
    z_stream& z = deflater.z;
    QByteArray packed = LengthHeader(total);
    ZlibBuffer buffer;
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());

    const char* next = input.constData();
    qint64 remaining = total;
    for (;;) {
        // New input goes in only after zlib has used up the last chunk, since next_in still points
        // into it until then.
        if (z.avail_in == 0 && remaining > 0) {
            const qint64 chunk = std::min(remaining, kMaxChunk);
            z.next_in = ZlibInput(next);
            z.avail_in = static_cast<uInt>(chunk);
            next += chunk;
            remaining -= chunk;
        }
        // Z_FINISH starts once the last chunk is handed over and is repeated until Z_STREAM_END.
        // Empty input gets it on the first pass and still yields a complete zlib stream.
        // Z_BUF_ERROR only means that no progress was possible this time, so it is not a failure.
        const int rc = deflate(&z, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw EZCompressionError(ZlibMessage(rc, z));
        const bool full = z.avail_out == 0;
        if (full || rc == Z_STREAM_END) {
            packed.append(reinterpret_cast<const char*>(buffer.data()),
                          static_cast<qsizetype>(buffer.size() - z.avail_out));
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
        }
        // Reports come only when the output buffer fills, so a small result may finish without
        // one.
        if (full && FCompressProgress) {
            // Neither the bytes not yet handed over nor those zlib has still to read count as
            // consumed.
            const qint64 consumed = total - remaining - z.avail_in;
            FCompressProgress(&z, ZoZipDetail::ProgressPercent(consumed, total));
        }
        if (rc == Z_STREAM_END)
            break;
    }

    // Cleared only after packing has succeeded, so a zlib error leaves the old contents in place.
    OutStream.Clear();
    OutStream.Write(packed);
}

void TZoZipLib::Compress(const QString& InFile, TZoMemoryStream& OutStream) {
    // A missing file returns quietly and leaves OutStream as it was.
    if (!FileExists(InFile))
        return;
    TZoMemoryStream input;
    input.LoadFromFile(InFile);
    Compress(input, OutStream);
}

void TZoZipLib::Compress(const TZoMemoryStream& InStream, const QString& OutFile) {
    // Checked before packing, so a blank name costs no work and writes nothing.
    if (TrimBlanks(OutFile).isEmpty())
        return;
    TZoMemoryStream packed;
    Compress(InStream, packed);
    packed.SaveToFile(OutFile);
}

void TZoZipLib::Compress(const QString& InFile, const QString& OutFile) {
    if (!FileExists(InFile))
        return;
    TZoMemoryStream input;
    input.LoadFromFile(InFile);
    Compress(input, OutFile);
}

void TZoZipLib::DeCompress(const TZoMemoryStream& InStream, TZoMemoryStream& OutStream) {
    const QByteArray& packed = InStream.Bytes();
    const qint64 packedSize = packed.size();
    // Here the size of the packed input, header included, not the recorded length.
    FOldSize = Low32(packedSize);
    if (packedSize < kHeaderSize)
        throw EReadError();
    const qint64 length = ReadLengthHeader(packed);
    if (length < 0)
        throw EZDecompressionError("packed stream records a negative length");

    Inflater inflater;
    z_stream& z = inflater.z;
    // A 108-byte stream claiming 5 GB reserves 103200 bytes, that is 100 * 1032, the smallest of
    // the three limits.
    QByteArray result;
    // The header is not trusted with the allocation: the buffer grows with the data, and
    // deflate never packs more than 1032 bytes into one, so a few bytes claiming gigabytes
    // reserve no more than they can yield.
    result.reserve(std::min({length, (packedSize - kHeaderSize) * 1032, qint64(16 * 1024 * 1024)}));
    ZlibBuffer buffer;

    const char* next = packed.constData() + kHeaderSize;
    qint64 remaining = packedSize - kHeaderSize;
    bool ended = false;
    for (;;) {
        if (z.avail_in == 0) {
            // Input that runs out before Z_STREAM_END leaves ended false, and the check after the
            // loop reports the cut-off stream.
            if (remaining == 0)
                break;
            const qint64 chunk = std::min<qint64>(remaining, kBufferSize);
            z.next_in = ZlibInput(next);
            z.avail_in = static_cast<uInt>(chunk);
            next += chunk;
            remaining -= chunk;
            // Sets the bytes unpacked so far against the packed size, so the value can pass 100:
            // 300 bytes out of a 100-byte stream report 300.
            if (FDeCompressProgress)
                FDeCompressProgress(&z, ZoZipDetail::ProgressPercent(result.size(), packedSize));
        }
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        // No preset dictionary is ever supplied, so a stream asking for one is reported as bad
        // data.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw EZDecompressionError(ZlibMessage(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc, z));
        const auto produced = static_cast<qsizetype>(buffer.size() - z.avail_out);
        // With input waiting and an empty output buffer, a lack of progress would repeat for ever.
        if (rc == Z_BUF_ERROR && produced == 0 && z.avail_in > 0)
            throw EZDecompressionError(ZlibMessage(Z_DATA_ERROR, z));
        // Tested before appending, so the result never grows beyond the recorded length.
        if (result.size() + produced > length)
            throw EZDecompressionError("packed stream holds more bytes than its recorded length");
        result.append(reinterpret_cast<const char*>(buffer.data()), produced);
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
    }
    if (!ended || result.size() != length)
        throw EReadError();
    // Leftovers can sit in the chunk zlib was reading or in input not yet handed over, so both are
    // checked.
    if (z.avail_in > 0 || remaining > 0)
        throw EZDecompressionError("packed stream has bytes after its zlib data");

    // Reached only after every check has passed, so a rejected stream adds nothing to OutStream.
    // Unlike Compress, no Clear comes first.
    OutStream.Write(result);
}

void TZoZipLib::DeCompress(const QString& InFile, TZoMemoryStream& OutStream) {
    if (!FileExists(InFile))
        return;
    TZoMemoryStream input;
    input.LoadFromFile(InFile);
    DeCompress(input, OutStream);
}

void TZoZipLib::DeCompress(const TZoMemoryStream& InStream, const QString& OutFile) {
    TZoMemoryStream unpacked;
    // Unpacked in full first, so damaged data throws before OutFile is written.
    DeCompress(InStream, unpacked);
    unpacked.SaveToFile(OutFile);
}

void TZoZipLib::DeCompress(const QString& InFile, const QString& OutFile) {
    if (!FileExists(InFile))
        return;
    TZoMemoryStream input;
    input.LoadFromFile(InFile);
    DeCompress(input, OutFile);
}

// Held on the heap through FStream, so the z_stream keeps its address, which zlib's internal state
// refers back to.
struct TZoRawInflater::Stream {
    z_stream z{};
};

TZoRawInflater::TZoRawInflater() : FStream(std::make_unique<Stream>()) {
    // Negative window bits select raw deflate, which carries no checksum; the caller has to
    // compare one itself, for instance with ZoCrc32.
    const int rc = inflateInit2(&FStream->z, -kWindowBits);
    if (rc != Z_OK)
        throw EZDecompressionError(ZlibMessage(rc, FStream->z));
}

TZoRawInflater::~TZoRawInflater() {
    inflateEnd(&FStream->z);
}

// Returns what this piece yields, which may be nothing while zlib waits for more. Pieces must
// arrive in order, as the state carries over. An empty piece is accepted even after the end; any
// other then throws.
QByteArray TZoRawInflater::Feed(const QByteArray& piece) {
    QByteArray out;
    if (piece.isEmpty())
        return out;
    if (FFinished)
        throw EZDecompressionError("data after the end of the deflate stream");
    z_stream& z = FStream->z;
    ZlibBuffer buffer;
    qsizetype offset = 0;
    while (offset < piece.size() && !FFinished) {
        const qsizetype chunk = std::min<qsizetype>(piece.size() - offset, kMaxChunk);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData() + offset));
        z.avail_in = static_cast<uInt>(chunk);
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw EZDecompressionError(ZlibMessage(rc, z));
            out.append(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<qsizetype>(buffer.size() - z.avail_out));
            if (rc == Z_STREAM_END)
                FFinished = true;
            // Room left in the buffer means zlib lacks input, not space. This happens when the
            // pass before filled the buffer exactly and nothing was left to deliver.
            if (rc == Z_BUF_ERROR && z.avail_out != 0)
                break;
        } while (!FFinished && (z.avail_in > 0 || z.avail_out == 0));
        // Counts only the bytes zlib took: if the stream ends at byte 90 of a 100-byte piece,
        // offset stops at 90 and the check after the loop throws.
        offset += chunk - static_cast<qsizetype>(z.avail_in);
        if (z.avail_in > 0 && !FFinished)
            throw EZDecompressionError("inflate made no progress");
    }
    if (offset < piece.size())
        throw EZDecompressionError("data after the end of the deflate stream");
    return out;
}

// Pass 0 for the first block and the previous result for each later one; two blocks in turn give
// the same value as both joined. Empty bytes return crc unchanged.
quint32 ZoCrc32(quint32 crc, const QByteArray& bytes) {
    uLong value = crc;
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const qsizetype chunk = std::min<qsizetype>(bytes.size() - offset, kMaxChunk);
        value = crc32(value, reinterpret_cast<const Bytef*>(bytes.constData() + offset),
                      static_cast<uInt>(chunk));
        offset += chunk;
    }
    return static_cast<quint32>(value);
}

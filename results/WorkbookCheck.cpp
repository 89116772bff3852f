/*
 * Reads a finished workbook back from disk and throws if it does not hold what was written.
 * Members lists the zip's entries from its central directory; CheckWorkbook then unpacks each in
 * pieces, comparing checksum and size. Along the way worksheets go through TSheetScan, which
 * counts rows and cells, and other XML parts through TXmlPart. Every failed check ends in Damaged,
 * so a normal return means that all of them passed.
 */
#include "results/WorkbookCheck.h"

#include "ComponentPack/ZoZipLib.h"

#include <QByteArrayMatcher>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <stdexcept>

namespace {

// Packed bytes read at a time, so that a large sheet never has to fit in memory.
constexpr qint64 Piece = 256 * 1024;

[[noreturn]] void Damaged(const QString& what) {
    throw std::runtime_error(QStringLiteral("生成的工作簿已损坏 (%1), 可能是磁盘空间或文件大小受限")
                                 .arg(what)
                                 .toStdString());
}

// Reads up to four bytes, lowest first: 34 12 (hex) gives 0x1234. A field reaching past the end of
// the buffer counts as damage, which is how cut-off headers are caught.
quint32 Le(const QByteArray& b, qsizetype at, int size) {
    if (at < 0 || at + size > b.size())
        Damaged(QStringLiteral("zip"));
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(b[at + i]);
    return v;
}

quint64 Le64(const QByteArray& b, qsizetype at) {
    return Le(b, at, 4) | (static_cast<quint64>(Le(b, at + 4, 4)) << 32);
}

struct TMember {
    QString Name;
    int Method = 0;
    quint32 Crc = 0;
    quint64 Packed = 0;
    quint64 Size = 0;
    quint64 Offset = 0;
};

// A short read is damage too, so callers can rely on getting exactly size bytes.
QByteArray ReadAt(QFile& file, quint64 at, qint64 size) {
    if (!file.seek(static_cast<qint64>(at)))
        Damaged(QStringLiteral("zip"));
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        Damaged(QStringLiteral("zip"));
    return bytes;
}

// The central directory, zip64 records included (libxlsxwriter writes them on request).
QList<TMember> Members(QFile& file) {
    const qint64 size = file.size();
    // The end record is 22 bytes and may be followed by a comment of up to 0xFFFF; the zip64
    // locator before it takes 20 more. That makes 65577 bytes at most, or the whole file if it is
    // shorter.
    const qint64 tail = std::min<qint64>(size, 0xFFFF + 22 + 20);
    const QByteArray end = ReadAt(file, static_cast<quint64>(size - tail), tail);
    const qsizetype eocd = end.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (eocd < 0)
        Damaged(QStringLiteral("zip"));
    quint64 count = Le(end, eocd + 10, 2);
    quint64 directorySize = Le(end, eocd + 12, 4);
    quint64 directory = Le(end, eocd + 16, 4);
    // A field filled with ones means that the real value did not fit and stands in the zip64
    // record. The locator just before the end record holds that record's position at its byte 8.
    if (count == 0xFFFF || directory == 0xFFFFFFFF || directorySize == 0xFFFFFFFF) {
        if (eocd < 20 || end.mid(eocd - 20, 4) != QByteArrayLiteral("PK\x06\x07"))
            Damaged(QStringLiteral("zip64"));
        const QByteArray record = ReadAt(file, Le64(end, eocd - 20 + 8), 56);
        if (!record.startsWith(QByteArrayLiteral("PK\x06\x06")))
            Damaged(QStringLiteral("zip64"));
        count = Le64(record, 32);
        directorySize = Le64(record, 40);
        directory = Le64(record, 48);
    }
    if (directory + directorySize > static_cast<quint64>(size))
        Damaged(QStringLiteral("zip"));
    const QByteArray dir = ReadAt(file, directory, static_cast<qint64>(directorySize));
    QList<TMember> members;
    qsizetype at = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (Le(dir, at, 4) != 0x02014b50)
            Damaged(QStringLiteral("zip"));
        TMember m;
        m.Method = static_cast<int>(Le(dir, at + 10, 2));
        m.Crc = Le(dir, at + 16, 4);
        m.Packed = Le(dir, at + 20, 4);
        m.Size = Le(dir, at + 24, 4);
        const int nameLength = static_cast<int>(Le(dir, at + 28, 2));
        const int extraLength = static_cast<int>(Le(dir, at + 30, 2));
        const int commentLength = static_cast<int>(Le(dir, at + 32, 2));
        m.Offset = Le(dir, at + 42, 4);
        m.Name = QString::fromUtf8(dir.mid(at + 46, nameLength));
        // The zip64 field holds, in this order, the sizes and offset too large for theirs.
        for (qsizetype e = at + 46 + nameLength; e + 4 <= at + 46 + nameLength + extraLength;) {
            const quint32 id = Le(dir, e, 2);
            const quint32 length = Le(dir, e + 2, 2);
            if (id == 0x0001) {
                qsizetype v = e + 4;
                // Only fields filled with ones have a value here, so v moves on only for those. If
                // just the offset overflowed, its eight bytes come first, at e + 4.
                for (quint64* field : {&m.Size, &m.Packed, &m.Offset})
                    if (*field == 0xFFFFFFFF) {
                        *field = Le64(dir, v);
                        v += 8;
                    }
            }
            e += 4 + length;
        }
        members << m;
        // The fixed part of an entry is 46 bytes. With a 24-byte name and no extra field or
        // comment, the next entry starts 70 bytes on.
        at += 46 + nameLength + extraLength + commentLength;
    }
    return members;
}

// Reads a small XML part as it unpacks: it must be well formed to its end.
class TXmlPart {
public:
    void Add(const QByteArray& bytes) {
        FReader.addData(bytes);
        while (!FReader.atEnd())
            FReader.readNext();
        // Running out of data between pieces is reported as a premature end, and the reader goes
        // on after the next addData. Any other error is final and is remembered.
        if (FReader.hasError() && FReader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            FBroken = true;
    }
    // A premature end still standing after the last piece means the part was cut off. A part that
    // got no bytes never reaches EndDocument and fails as well.
    bool Whole() const {
        return !FBroken && !FReader.hasError() &&
               FReader.tokenType() == QXmlStreamReader::EndDocument;
    }

private:
    QXmlStreamReader FReader;
    bool FBroken = false;
};

// Scans a worksheet as it unpacks, far faster than parsing it: its rows and cells open
// and close as often as they were written (text holds no "<", libxlsxwriter writes it
// as "&lt;"), and it ends with the worksheet's end tag. What a lost stretch of the
// temporary data would break.
class TSheetScan {
public:
    void Add(const QByteArray& bytes) {
        // The last bytes of the piece before are put in front, so a mark split between two pieces
        // is still found.
        const QByteArray data = FTail + bytes;
        for (TMark& mark : FMarks) {
            const qsizetype length = mark.Matcher.pattern().size();
            // A match inside the kept tail was counted with the piece before.
            for (qsizetype at = mark.Matcher.indexIn(data); at >= 0;
                 at = mark.Matcher.indexIn(data, at + 1))
                if (at + length > FTail.size())
                    ++mark.Count;
        }
        FTail = data.right(TailSize);
    }
    bool Holds(const TSheetCounts& counts) const {
        return FMarks[0].Count == counts.Rows && FMarks[1].Count == counts.Rows &&
               FMarks[2].Count == counts.Cells && FMarks[3].Count == counts.Cells &&
               FTail.trimmed().endsWith(QByteArrayLiteral("</worksheet>"));
    }

private:
    static constexpr qsizetype TailSize = 32; // longer than every mark and the end tag
    struct TMark {
        QByteArrayMatcher Matcher;
        qint64 Count = 0;
    };
    // Holds reads these by position. The space in "<c " keeps "<cols>" and "<col " from being
    // counted as cells.
    TMark FMarks[4] = {{QByteArrayMatcher(QByteArrayLiteral("<row ")), 0},
                       {QByteArrayMatcher(QByteArrayLiteral("</row>")), 0},
                       {QByteArrayMatcher(QByteArrayLiteral("<c ")), 0},
                       {QByteArrayMatcher(QByteArrayLiteral("</c>")), 0}};
    QByteArray FTail;
};

} // namespace

void CheckWorkbook(const QString& fileName, const QList<TSheetCounts>& sheets) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Damaged(file.errorString());
    static const QRegularExpression sheetName(
        QStringLiteral("^xl/worksheets/sheet([0-9]+)\\.xml$"));
    qsizetype found = 0;
    for (const TMember& m : Members(file)) {
        const QByteArray local = ReadAt(file, m.Offset, 30);
        if (Le(local, 0, 4) != 0x04034b50)
            Damaged(m.Name);
        // The name and extra lengths come from the local header, as its extra field may differ in
        // length from the central one. With a 24-byte name and no extra field, the data starts 54
        // bytes after the offset.
        const quint64 data = m.Offset + 30 + Le(local, 26, 2) + Le(local, 28, 2);
        if (!file.seek(static_cast<qint64>(data)))
            Damaged(m.Name);
        TZoRawInflater inflater;
        const QRegularExpressionMatch sheet = sheetName.match(m.Name);
        const bool xml =
            m.Name.endsWith(QLatin1String(".xml")) || m.Name.endsWith(QLatin1String(".rels"));
        TXmlPart part;
        TSheetScan scan;
        quint32 crc = 0;
        quint64 size = 0;
        for (quint64 left = m.Packed; left > 0;) {
            const QByteArray packed =
                file.read(static_cast<qint64>(std::min<quint64>(left, Piece)));
            if (packed.isEmpty())
                Damaged(m.Name);
            left -= static_cast<quint64>(packed.size());
            QByteArray bytes;
            try {
                // Method 8 is deflate and 0 is stored as is; others are refused after the loop.
                bytes = m.Method == 8 ? inflater.Feed(packed) : packed;
            } catch (const std::exception&) {
                Damaged(m.Name);
            }
            crc = ZoCrc32(crc, bytes);
            size += static_cast<quint64>(bytes.size());
            if (sheet.hasMatch())
                scan.Add(bytes);
            else if (xml)
                part.Add(bytes);
        }
        // An unfinished deflate stream is caught even if the bytes so far look right. Worksheets
        // are left out of the Whole test because their bytes went to scan, not to part.
        if ((m.Method == 8 && !inflater.Finished()) || (m.Method != 8 && m.Method != 0) ||
            crc != m.Crc || size != m.Size || (xml && !sheet.hasMatch() && !part.Whole()))
            Damaged(m.Name);
        if (!sheet.hasMatch())
            continue;
        const qsizetype n = sheet.captured(1).toLongLong();
        ++found;
        // sheet1.xml is compared with sheets[0], so the list must follow the sheet numbers. A
        // number too long for toLongLong becomes 0 and is refused here.
        if (n < 1 || n > sheets.size() || !scan.Holds(sheets[n - 1]))
            Damaged(m.Name);
    }
    // Catches a worksheet that is absent from the directory, which the loop would never see.
    if (found != sheets.size())
        Damaged(QStringLiteral("xl/worksheets"));
}

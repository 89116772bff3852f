// Stored items: a packed stream (8-byte length, then zlib data) unpacked on its own and as
// the content of an item, and, for input that starts like one, a whole stored form with
// every item read back as text.

#include "FuzzCheck.h"

#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoMemoryStream.h"
#include "ComponentPack/ZoOaFile.h"
#include "ComponentPack/ZoStorageForm.h"
#include "ComponentPack/ZoZipLib.h"

#include <QByteArray>

namespace {

// The 8-byte header as a number.
qint64 RecordedLength(const QByteArray& packed) {
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | static_cast<unsigned char>(packed[i]);
    return static_cast<qint64>(bits);
}

void UnpackStream(const QByteArray& packed) {
    TZoZipLib zip;
    TZoMemoryStream out(QByteArrayLiteral("kept"));
    out.SetPosition(out.Size());
    try {
        zip.DeCompress(TZoMemoryStream(packed), out);
    } catch (const EStreamError&) {
        // Short, damaged or lying: the output is untouched.
        FUZZ_CHECK(out.Bytes() == "kept");
        return;
    }
    FUZZ_CHECK(out.Bytes().startsWith("kept"));
    const QByteArray unpacked = out.Bytes().mid(4);
    FUZZ_CHECK(unpacked.size() == RecordedLength(packed));

    // What unpacks packs again and unpacks to the same bytes.
    TZoMemoryStream repacked;
    zip.Compress(TZoMemoryStream(unpacked), repacked);
    TZoMemoryStream again;
    zip.DeCompress(repacked, again);
    FUZZ_CHECK(again.Bytes() == unpacked);

    // The same stream as the content of an item, framed as its "Data" value.
    TZoDfmFileStorage storage;
    TZoFileData& item = storage.Items().Add();
    item.SetFilename(QStringLiteral("DecodeName.txt"));
    QByteArray value(4, '\0');
    for (int i = 0; i < 4; ++i)
        value[i] = static_cast<char>(static_cast<quint32>(packed.size()) >> (8 * i));
    item.ReadData(value + packed);
    FUZZ_CHECK(item.GetStream().Bytes() == unpacked);
    FUZZ_CHECK(item.GetText() == Zo::FromGbk(unpacked));
}

void ReadForm(const QByteArray& form) {
    TZoDfmFileStorage storage;
    try {
        ReadStorageForm(form, storage);
    } catch (const EStorageFormError&) {
        FUZZ_CHECK(storage.Items().Count() == 0);
        return;
    }
    // A form read back writes out as the same bytes.
    FUZZ_CHECK(WriteStorageForm(storage) == form);
    for (qsizetype i = 0; i < storage.Items().Count(); ++i) {
        try {
            storage.Items().Items(i).GetText();
        } catch (const EStreamError&) {
            // A damaged item fails when read, as the program's start-up would.
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Fuzz::Bytes(data, size);
    if (bytes.startsWith("ZoFS"))
        ReadForm(bytes);
    else
        UnpackStream(bytes);
    return 0;
}

/*
 * Stores files inside a component as compressed blobs, each with a name, an extension and a size.
 * Setting a file name that contains a path loads and compresses that file; the getters and save
 * methods decompress it again on demand. WriteData and ReadData carry the compressed bytes in a
 * length-prefixed form. TZoFileDatas owns the entries and checks indexes, and TZoDfmFileStorage
 * forwards to it.
 */
#include "ComponentPack/ZoOaFile.h"

#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoTrimBlanks.h"

#include <algorithm>
#include <limits>

namespace {

bool IsPathSeparator(QChar c) {
#ifdef Q_OS_WIN
    // The colon counts on Windows so that a drive-relative path such as C:a.txt yields a.txt.
    return c == u'\\' || c == u'/' || c == u':';
#else
    return c == u'/';
#endif
}

// The text after the last path separator.
QString FileNamePart(const QString& path) {
    // Scans back from the end: a path without a separator is returned whole, and one ending in a
    // separator gives an empty name.
    qsizetype i = path.size();
    while (i > 0 && !IsPathSeparator(path[i - 1]))
        --i;
    return path.mid(i);
}

QString FileExtOf(const QString& name) {
    // The dot belongs to the extension: a.tar.gz gives .gz, and a name without a dot gives an
    // empty string.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

EListError::EListError(qsizetype index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

EAssignError::EAssignError(const char* sourceClass, const char* targetClass)
    : std::runtime_error(std::string("Cannot assign a ") + sourceClass + " to a " + targetClass) {}

// --- TZoFileData

TZoFileData::TZoFileData(TZoFileDatas& collection) : FCollection(collection) {}

TZoFileData::~TZoFileData() = default;

qsizetype TZoFileData::Index() const {
    // The entry does not store its index but finds itself by address, so the result stays right
    // after deletions at the cost of a linear search. It is -1 when the entry is not in the list.
    const auto& items = FCollection.FItems;
    const auto it = std::find_if(items.begin(), items.end(),
                                 [this](const auto& item) { return item.get() == this; });
    return it == items.end() ? -1 : static_cast<qsizetype>(it - items.begin());
}

bool TZoFileData::IsBareName(const QString& value) {
    const QString trimmed = TrimBlanks(value);
    // The name part of the untrimmed value is compared with the trimmed value, so a name that
    // trimming would shorten does not count as bare.
    return !trimmed.isEmpty() && FileNamePart(value) == trimmed;
}

void TZoFileData::SetFilename(const QString& value) {
    FFilename = value;
    const QString trimmed = TrimBlanks(value);
    if (trimmed.isEmpty()) {
        // Clear also drops the blank value that was just stored in FFilename.
        Clear();
        return;
    }
    const QString name = FileNamePart(value);
    if (name == trimmed) {
        FFileExt = FileExtOf(name);
        return;
    }
    FFilename = name;
    FFileExt = FileExtOf(name);
    TZoMemoryStream loaded;
    try {
        loaded.LoadFromFile(value);
        FZlib.Compress(loaded, FFileStream);
    } catch (...) {
        // The size is recorded even on failure: 0 if loading failed, since the stream is then
        // still empty, or the loaded size if compression failed. The name and extension keep their
        // new values.
        FFileSize = static_cast<uint32_t>(loaded.Size());
        throw;
    }
    FFileSize = static_cast<uint32_t>(loaded.Size());
}

void TZoFileData::Clear() {
    FFileStream.Clear();
    FFileSize = 0;
    FFileExt.clear();
    FFilename.clear();
}

QString TZoFileData::GetText() const {
    if (FFileStream.IsEmpty())
        return {};
    // The whole unpacked content is decoded as GBK, whatever the file's extension.
    return Zo::FromGbk(GetStream().Bytes());
}

TZoMemoryStream TZoFileData::GetStream() const {
    TZoMemoryStream result;
    if (!FFileStream.IsEmpty()) {
        FZlib.DeCompress(FFileStream, result);
        // Rewinds the result so that the caller reads from the first byte, wherever unpacking left
        // the position.
        result.SetPosition(0);
    }
    return result;
}

void TZoFileData::SaveToFile(const QString& FileName) const {
    // An entry without a name or content is skipped silently, and no file is created.
    if (TrimBlanks(FFilename).isEmpty() || FFileStream.IsEmpty())
        return;
    FZlib.DeCompress(FFileStream, FileName);
}

void TZoFileData::SaveToStream(TZoMemoryStream& Stream) const {
    if (TrimBlanks(FFilename).isEmpty() || FFileStream.IsEmpty())
        return;
    const TZoMemoryStream unpacked = GetStream();
    // Writes at the target's current position, overwriting or extending what is there, and then
    // rewinds the target to 0.
    Stream.Write(unpacked.Bytes());
    Stream.SetPosition(0);
}

void TZoFileData::Assign(const TZoFileData* source) {
    // Assigning is always refused; a null source is reported as nil.
    throw EAssignError(source ? "TZoFileData" : "nil", "TZoFileData");
}

QByteArray TZoFileData::WriteData() const {
    const qint64 size = FFileStream.Size();
    // The length prefix has only 32 bits, so a larger blob is rejected rather than cut.
    if (size > std::numeric_limits<uint32_t>::max())
        throw EWriteError();
    auto n = static_cast<uint32_t>(size);
    QByteArray value(4, '\0');
    // Stores the length with the lowest byte first: 300 becomes 2C 01 00 00.
    for (qsizetype i = 0; i < 4; ++i, n >>= 8)
        value[i] = static_cast<char>(n & 0xFF);
    value.append(FFileStream.Bytes());
    return value;
}

void TZoFileData::ReadData(QByteArrayView value) {
    if (value.size() < 4)
        throw EReadError();
    uint32_t n = 0;
    // Rebuilds the length from the highest byte down, the reverse of WriteData.
    for (qsizetype i = 3; i >= 0; --i)
        n = (n << 8) | static_cast<unsigned char>(value[i]);
    // The length must match exactly: a prefix of 300 needs 304 bytes in total, so both truncated
    // and surplus data are rejected before the entry is changed.
    if (value.size() - 4 != static_cast<qint64>(n))
        throw EReadError();
    FFileStream.Write(value.sliced(4));
    FFileSize = static_cast<uint32_t>(FFileStream.Size());
}

// --- TZoFileDatas

TZoFileDatas::TZoFileDatas(TZoDfmFileStorage& owner) : FFDLIST(owner) {}

TZoFileDatas::~TZoFileDatas() = default;

TZoFileData& TZoFileDatas::Add() {
    // The constructor is private to the collection, so make_unique cannot reach it.
    FItems.push_back(std::unique_ptr<TZoFileData>(new TZoFileData(*this)));
    // Each entry is its own heap object, so this reference stays valid when the list grows, until
    // the entry is deleted.
    return *FItems.back();
}

TZoFileData& TZoFileDatas::Items(qsizetype index) const {
    if (index < 0 || index >= Count())
        throw EListError(index);
    return *FItems[static_cast<size_t>(index)];
}

void TZoFileDatas::SetItem(qsizetype index, const TZoFileData& value) {
    // A bad index throws EListError first; a valid one ends in the EAssignError from Assign.
    Items(index).Assign(&value);
}

void TZoFileDatas::Delete(qsizetype index) {
    // Called only for its range check, because erase with a bad index would be undefined. Later
    // entries then move down by one.
    Items(index);
    FItems.erase(FItems.begin() + index);
}

void TZoFileDatas::Clear() {
    FItems.clear();
}

// --- TZoDfmFileStorage

TZoDfmFileStorage::TZoDfmFileStorage()
    : FItems(std::make_unique<TZoFileDatas>(*this)), FAbout(QStringLiteral("关于.")) {}

TZoDfmFileStorage::~TZoDfmFileStorage() = default;

uint32_t TZoDfmFileStorage::AllSize() const {
    uint32_t sum = 0;
    for (qsizetype i = 0; i < FItems->Count(); ++i)
        sum += FItems->Items(i).FileSize();
    return sum;
}

void TZoDfmFileStorage::Clear() {
    FItems->Clear();
}

void TZoDfmFileStorage::Delete(qsizetype ItemIndex) {
    // A bad index throws here, whereas the two save methods below ignore it.
    FItems->Delete(ItemIndex);
}

void TZoDfmFileStorage::SaveToFile(qsizetype Index, const QString& FileName) const {
    if (Index >= 0 && Index < FItems->Count())
        FItems->Items(Index).SaveToFile(FileName);
}

void TZoDfmFileStorage::SaveToStream(qsizetype Index, TZoMemoryStream& Stream) const {
    if (Index >= 0 && Index < FItems->Count())
        FItems->Items(Index).SaveToStream(Stream);
}

#pragma once

#include "ComponentPack/ZoMemoryStream.h"
#include "ComponentPack/ZoZipLib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// Whole files carried inside the program: a storage holds named items, each keeping
// one file's content as a packed stream (see ZoZipLib.h).

// An item index outside the collection.
class EListError : public std::out_of_range {
public:
    explicit EListError(qsizetype index);
};

// Items cannot be copied into one another.
class EAssignError : public std::runtime_error {
public:
    EAssignError(const char* sourceClass, const char* targetClass);
};

class TZoFileDatas;
class TZoDfmFileStorage;

class TZoFileData {
public:
    ~TZoFileData();
    TZoFileData(const TZoFileData&) = delete;
    TZoFileData& operator=(const TZoFileData&) = delete;

    TZoFileDatas& Collection() const { return FCollection; }
    qsizetype Index() const;

    const QString& Filename() const { return FFilename; }
    // A bare name only renames the item. A path loads and packs that file and keeps its
    // name part; if the file cannot be read, EFOpenError reaches the caller, the name is
    // already the new one, FileSize is 0 and the old content stays. A blank value clears.
    void SetFilename(const QString& value);
    // True when SetFilename(value) would only rename the item: a non-blank name without
    // a path and without surrounding blanks.
    static bool IsBareName(const QString& value);
    // The extension of Filename, dot included; empty when there is none.
    const QString& FileExt() const { return FFileExt; }
    // The file's length after loading through SetFilename; the packed length after
    // ReadData; 0 after Clear.
    uint32_t FileSize() const { return FFileSize; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t tag) { FTag = tag; }

    // Empties content, name, extension and size; Tag stays.
    void Clear();
    bool IsEmpty() const { return FFileStream.IsEmpty(); }
    // The packed stream as the item holds it.
    const TZoMemoryStream& PackedStream() const { return FFileStream; }

    // The content decoded as GBK text; empty for an empty item.
    QString GetText() const;
    // The unpacked content at position 0; empty for an empty item.
    TZoMemoryStream GetStream() const;
    // Both do nothing for an unnamed or empty item.
    void SaveToFile(const QString& FileName) const;
    // Writes at Stream's position, then rewinds Stream to 0.
    void SaveToStream(TZoMemoryStream& Stream) const;

    // Always raises EAssignError: items do not copy.
    void Assign(const TZoFileData* source);

    // The "Data" property: 4-byte little-endian N, then the N bytes of the packed stream.
    QByteArray WriteData() const;
    // Reads a "Data" value written by WriteData; EReadError when it is cut short or its
    // N disagrees with its length.
    void ReadData(QByteArrayView value);

private:
    friend class TZoFileDatas;
    explicit TZoFileData(TZoFileDatas& collection);

    TZoFileDatas& FCollection;
    QString FFilename;
    QString FFileExt;
    TZoMemoryStream FFileStream;
    uint32_t FFileSize = 0;
    int32_t FTag = 0;
    // Unpacking changes only its last-size record.
    mutable TZoZipLib FZlib;
};

class TZoFileDatas {
public:
    explicit TZoFileDatas(TZoDfmFileStorage& owner);
    ~TZoFileDatas();
    TZoFileDatas(const TZoFileDatas&) = delete;
    TZoFileDatas& operator=(const TZoFileDatas&) = delete;

    TZoDfmFileStorage& Owner() const { return FFDLIST; }
    qsizetype Count() const { return static_cast<qsizetype>(FItems.size()); }
    // A new empty item at the end.
    TZoFileData& Add();
    // EListError for an index outside 0 .. Count() - 1.
    TZoFileData& Items(qsizetype index) const;
    TZoFileData& operator[](qsizetype index) const { return Items(index); }
    // Replacing an item copies with Assign and so always fails.
    void SetItem(qsizetype index, const TZoFileData& value);
    void Delete(qsizetype index);
    void Clear();

private:
    friend class TZoFileData;
    TZoDfmFileStorage& FFDLIST;
    std::vector<std::unique_ptr<TZoFileData>> FItems;
};

class TZoDfmFileStorage {
public:
    TZoDfmFileStorage();
    ~TZoDfmFileStorage();
    TZoDfmFileStorage(const TZoDfmFileStorage&) = delete;
    TZoDfmFileStorage& operator=(const TZoDfmFileStorage&) = delete;

    TZoFileDatas& Items() { return *FItems; }
    const TZoFileDatas& Items() const { return *FItems; }

    const QString& About() const { return FAbout; }
    void SetAbout(const QString& about) { FAbout = about; }

    // Sum of FileSize over all items, wrapping at 32 bits.
    uint32_t AllSize() const;

    void Clear();
    // EListError for a bad index.
    void Delete(qsizetype ItemIndex);
    // Both do nothing for an index outside the items.
    void SaveToFile(qsizetype Index, const QString& FileName) const;
    void SaveToStream(qsizetype Index, TZoMemoryStream& Stream) const;

private:
    std::unique_ptr<TZoFileDatas> FItems;
    QString FAbout;
};

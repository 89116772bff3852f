/*
 * Converts a storage's items to one flat run of bytes and back. Writing walks the items in order
 * and appends each one's properties. Reading goes through a cursor that throws when bytes run out,
 * and collects the items in a temporary list first. Only when the whole form has passed its checks
 * does the list replace the storage's items. The two directions must stay in step on property
 * order and on what is left out when empty.
 */
#include "ComponentPack/ZoStorageForm.h"

#include <QString>

#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr char kSignature[] = {'Z', 'o', 'F', 'S'};
constexpr unsigned char kVersion = 1;

enum PropertyKind : unsigned char {
    EndOfItem = 0x00,
    FilenameProperty = 0x01,
    TagProperty = 0x02,
    DataProperty = 0x03,
};

// Least significant byte goes first: 0x01020304 is appended as 04 03 02 01.
void AppendUInt32(QByteArray& out, uint32_t value) {
    for (int i = 0; i < 4; ++i, value >>= 8)
        out.append(static_cast<char>(value & 0xFF));
}

uint32_t CheckedSize(qsizetype size, const char* what) {
    if (size > std::numeric_limits<uint32_t>::max())
        throw EStorageFormError(std::string(what) + " too large to store");
    return static_cast<uint32_t>(size);
}

// Cursor over bytes it does not own, so they must outlive the reader. The position moves only in
// Take, whose bounds check therefore covers every read.
class FormReader {
public:
    explicit FormReader(QByteArrayView form) : FForm(form) {}

    bool AtEnd() const { return FPos == FForm.size(); }

    QByteArrayView Take(qint64 count, const std::string& what) {
        if (count < 0 || count > FForm.size() - FPos)
            throw EStorageFormError(what + " cut short");
        const QByteArrayView part = FForm.sliced(FPos, count);
        FPos += count;
        return part;
    }

    unsigned char Byte(const std::string& what) {
        return static_cast<unsigned char>(Take(1, what)[0]);
    }

    uint32_t UInt32(const std::string& what) {
        const QByteArrayView bytes = Take(4, what);
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        return value;
    }

private:
    QByteArrayView FForm;
    qint64 FPos = 0;
};

struct StoredItem {
    std::optional<QString> filename;
    int32_t tag = 0;
    QByteArray data; // the whole "Data" value; empty when the item holds nothing
};

StoredItem ReadItem(FormReader& reader, const std::string& label) {
    StoredItem item;
    bool hasTag = false;
    int lastKind = EndOfItem;
    for (;;) {
        const unsigned char kind = reader.Byte(label);
        if (kind == EndOfItem)
            break;
        // Kinds must strictly rise, which rejects repeats as well as wrong order: a tag after data
        // fails because 2 <= 3.
        if (kind > DataProperty || kind <= lastKind)
            throw EStorageFormError(label + " has an unknown or misplaced property " +
                                    std::to_string(kind));
        lastKind = kind;
        if (kind == FilenameProperty) {
            const uint32_t length = reader.UInt32(label + " file name");
            const QByteArrayView bytes = reader.Take(length, label + " file name");
            QString name = QString::fromUtf8(bytes);
            // Malformed UTF-8 decodes to replacement characters, so encoding the name again gives
            // different bytes and exposes it.
            if (name.toUtf8() != bytes || !TZoFileData::IsBareName(name))
                throw EStorageFormError(label + " file name is not a bare name");
            item.filename = std::move(name);
        } else if (kind == TagProperty) {
            item.tag = static_cast<int32_t>(reader.UInt32(label + " tag"));
            hasTag = true;
        } else {
            const uint32_t size = reader.UInt32(label + " data");
            const QByteArrayView value = reader.Take(size, label + " data");
            // The value carries its own length in its first four bytes: with a size of 10 they
            // must hold 6. Testing size < 4 first keeps the inner read within the value.
            if (size < 4 || FormReader(value).UInt32({}) != size - 4)
                throw EStorageFormError(label + " data length disagrees with its frame");
            // The writer leaves the property out for an item without content, so a bare zero
            // length is refused.
            if (size == 4)
                throw EStorageFormError(label + " data is stored empty");
            item.data = value.toByteArray();
        }
    }
    if (!hasTag)
        throw EStorageFormError(label + " has no tag");
    return item;
}

} // namespace

QByteArray WriteStorageForm(const TZoDfmFileStorage& storage) {
    const TZoFileDatas& items = storage.Items();
    QByteArray form(kSignature, sizeof kSignature);
    form.append(static_cast<char>(kVersion));
    AppendUInt32(form, CheckedSize(items.Count(), "item count"));
    for (qsizetype i = 0; i < items.Count(); ++i) {
        const TZoFileData& item = items.Items(i);
        if (!item.Filename().isEmpty()) {
            if (!TZoFileData::IsBareName(item.Filename()))
                throw EStorageFormError("file name of item " + std::to_string(i) +
                                        " is not a bare name");
            const QByteArray name = item.Filename().toUtf8();
            form.append(static_cast<char>(FilenameProperty));
            AppendUInt32(form, CheckedSize(name.size(), "file name"));
            form.append(name);
        }
        form.append(static_cast<char>(TagProperty));
        // The cast keeps the bit pattern: -1 is stored as FF FF FF FF, and the reader's cast back
        // restores it.
        AppendUInt32(form, static_cast<uint32_t>(item.Tag()));
        if (!item.IsEmpty()) {
            const QByteArray data = item.WriteData();
            form.append(static_cast<char>(DataProperty));
            AppendUInt32(form, CheckedSize(data.size(), "data"));
            form.append(data);
        }
        form.append(static_cast<char>(EndOfItem));
    }
    return form;
}

void ReadStorageForm(QByteArrayView form, TZoDfmFileStorage& storage) {
    FormReader reader(form);
    if (reader.Take(sizeof kSignature, "signature") !=
        QByteArrayView(kSignature, sizeof kSignature))
        throw EStorageFormError("wrong signature");
    const unsigned char version = reader.Byte("version");
    if (version != kVersion)
        throw EStorageFormError("unknown version " + std::to_string(version));
    const uint32_t count = reader.UInt32("item count");

    // The list grows item by item instead of being sized from the count, so a count far too large
    // ends in a "cut short" error, not a huge allocation.
    std::vector<StoredItem> items;
    for (uint32_t i = 0; i < count; ++i)
        items.push_back(ReadItem(reader, "item " + std::to_string(i)));
    if (!reader.AtEnd())
        throw EStorageFormError("bytes after the last item");

    // The form's own checks are finished here; clearing any earlier would lose the old items on a
    // damaged form.
    TZoFileDatas& target = storage.Items();
    target.Clear();
    for (const StoredItem& stored : items) {
        TZoFileData& item = target.Add();
        if (stored.filename)
            item.SetFilename(*stored.filename);
        item.SetTag(stored.tag);
        if (!stored.data.isEmpty())
            item.ReadData(stored.data);
    }
}

#pragma once

#include "ComponentPack/ZoOaFile.h"
#include "ComponentPack/ZoStreamErrors.h"

#include <QByteArray>
#include <QByteArrayView>

// The stored form of a storage's items, as the program carries them inside itself.
// All integers are little-endian.
//
//   4 bytes   signature "ZoFS"
//   1 byte    form version, 1
//   4 bytes   item count, unsigned
//   then for each item its properties, in this order, and an end mark:
//     0x01  Filename: 4-byte unsigned length + UTF-8 bytes    (only when not empty)
//     0x02  Tag:      4-byte signed value                      (always)
//     0x03  Data:     4-byte unsigned size S, then S bytes     (only when the item
//                     holds content): the "Data" value, a 4-byte unsigned N followed
//                     by the N bytes of the packed stream, so S = N + 4
//     0x00  end of the item
//
// Nothing follows the last item. A stored Filename is a bare name; FileExt and
// FileSize are not stored.

// The stored form is damaged or not one.
class EStorageFormError : public EStreamError {
public:
    explicit EStorageFormError(const std::string& detail)
        : EStreamError("Invalid stored form: " + detail) {}
};

QByteArray WriteStorageForm(const TZoDfmFileStorage& storage);

// Replaces the storage's items with those of the form. On EStorageFormError the
// storage is left as it was.
void ReadStorageForm(QByteArrayView form, TZoDfmFileStorage& storage);

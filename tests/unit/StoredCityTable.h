#pragma once

#include "ComponentPack/ZoCodePage.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stdexcept>

// The stored city table as it sits in the source tree (GBK, CR LF).
inline QByteArray ReadStoredCityTableBytes() {
    QFile file(QStringLiteral(QUILLON_SOURCE_DIR "/refdata/ExCity.txt"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the stored city table");
    return file.readAll();
}

inline QString ReadStoredCityTable() {
    return Zo::FromGbk(ReadStoredCityTableBytes());
}

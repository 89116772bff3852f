/*
 * Implements an in-memory byte stream on top of a QByteArray and one position shared by reading
 * and writing. Reads and writes start at that position and advance it by the bytes handled, while
 * loading and clearing put it back to 0. The position may lie beyond the data, so Read and Write
 * each deal with that case themselves.
 */
#include "ComponentPack/ZoMemoryStream.h"

#include "ComponentPack/ZoStreamErrors.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <stdexcept>

TZoMemoryStream::TZoMemoryStream(QByteArray bytes) : FData(std::move(bytes)) {}

void TZoMemoryStream::SetPosition(qint64 position) {
    if (position < 0)
        throw std::invalid_argument("negative stream position");
    FPosition = position;
}

void TZoMemoryStream::SetSize(qint64 size) {
    if (size < 0)
        throw std::invalid_argument("negative stream size");
    FData.resize(size, '\0');
    // Shrinking from 10 to 4 bytes with the position at 8 moves it to 4; growing leaves it alone.
    FPosition = std::min(FPosition, size);
}

void TZoMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void TZoMemoryStream::Write(QByteArrayView bytes) {
    // An empty write must return before the resize, otherwise a position past the end would still
    // stretch the buffer.
    if (bytes.isEmpty())
        return;
    // With 3 bytes stored and the position at 5, writing 2 bytes gives an end of 7: bytes 3 and 4
    // become zero and the position ends at 7.
    const qint64 end = FPosition + bytes.size();
    if (end > FData.size())
        FData.resize(end, '\0');
    std::memcpy(FData.data() + FPosition, bytes.data(), static_cast<size_t>(bytes.size()));
    FPosition = end;
}

QByteArray TZoMemoryStream::Read(qint64 count) {
    // This also keeps the remaining length below from going negative when the position is past the
    // end.
    if (count <= 0 || FPosition >= FData.size())
        return {};
    const qint64 n = std::min(count, FData.size() - FPosition);
    QByteArray result = FData.mid(FPosition, n);
    FPosition += n;
    return result;
}

void TZoMemoryStream::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(fileName, file.errorString());
    // Reading into a local first leaves the old contents and position intact if the read fails.
    // readAll() has no error result of its own, so the file's error state is checked.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EReadError();
    FData = std::move(bytes);
    FPosition = 0;
}

void TZoMemoryStream::SaveToFile(const QString& fileName) const {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(fileName, file.errorString());
    // QFile buffers writes, so a full disk may only show up at the flush. The file was already
    // truncated on opening, so a failure here does not bring its old contents back.
    if (file.write(FData) != FData.size() || !file.flush())
        throw EWriteError();
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A growable byte buffer with a position, as the kit's stream operations use it.
// Writing at the position overwrites what is there and grows the buffer past its end.
class TZoMemoryStream {
public:
    TZoMemoryStream() = default;
    // The bytes, positioned at 0.
    explicit TZoMemoryStream(QByteArray bytes);

    const QByteArray& Bytes() const { return FData; }
    qint64 Size() const { return FData.size(); }
    bool IsEmpty() const { return FData.isEmpty(); }
    qint64 Position() const { return FPosition; }
    // A position past the end is allowed; the next write fills the gap with zeros.
    void SetPosition(qint64 position);
    // Cuts or extends (with zeros); the position is kept within the new size.
    void SetSize(qint64 size);
    void Clear();

    void Write(QByteArrayView bytes);
    // Up to count bytes from the position on.
    QByteArray Read(qint64 count);

    // The whole file, positioned at 0. EFOpenError when it cannot be read.
    void LoadFromFile(const QString& fileName);
    // Creates or overwrites the file with all bytes. EFCreateError / EWriteError.
    void SaveToFile(const QString& fileName) const;

private:
    QByteArray FData;
    qint64 FPosition = 0;
};

#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFileDevice;

// Where an export's file goes. A regular file (or none yet) is written beside its target
// and renamed over it at Commit, so a failed or abandoned write never leaves half a file
// in place of the old one; a symbolic link stays and the file it points to is replaced,
// keeping its permissions. Where the folder allows no new file, the target itself is
// written over, and its old content put back when the write fails or is abandoned. A FIFO or
// character device (a pipe, a terminal) is written in place, never replaced; any other kind of
// target is refused.
class TFileSink {
public:
    explicit TFileSink(const QString& fileName);
    ~TFileSink();
    void Write(const QByteArray& bytes);
    void Commit();

private:
    [[noreturn]] void Fail();
    void PutBackOld();
    QString FFileName;
    std::unique_ptr<QFileDevice> FFile;
    bool FInPlace = false;
    bool FOverwrite = false; // the folder took no new file
    bool FCommitted = false;
    QByteArray FOld;
};

// Whether the file is one an export writes in place (a FIFO or character device). Throws
// std::runtime_error with the message to show for a folder, a socket or a block device.
bool WrittenInPlace(const QString& fileName);

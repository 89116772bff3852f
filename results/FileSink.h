#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// A file written beside its target and renamed over it at Commit, so a failed or
// abandoned write never leaves half a file in place of the old one.
class TFileSink {
public:
    // directWriteFallback: where the folder allows no new file, write the target itself.
    explicit TFileSink(const QString& fileName, bool directWriteFallback = false);
    void Write(const QByteArray& bytes);
    void Commit();

private:
    [[noreturn]] void Fail();
    QSaveFile FFile;
};

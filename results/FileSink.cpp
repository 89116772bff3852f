#include "results/FileSink.h"

#include "results/RowWriter.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>

bool WrittenInPlace(const QString& fileName) {
    struct stat st {};
    // stat follows links: what counts is what the name leads to.
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return false;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
        return true;
    throw std::runtime_error(CannotWriteText(fileName, S_ISDIR(st.st_mode)
                                                           ? QStringLiteral("这是一个文件夹")
                                                           : QStringLiteral("这不是普通文件"))
                                 .toStdString());
}

TFileSink::TFileSink(const QString& fileName)
    : FFileName(fileName), FInPlace(WrittenInPlace(fileName)) {
    if (FInPlace) {
        FFile = std::make_unique<QFile>(fileName);
        if (!FFile->open(QIODevice::WriteOnly))
            Fail();
        return;
    }
    // QSaveFile follows a symbolic link to the file it names and gives the new file the old
    // one's permissions.
    FFile = std::make_unique<QSaveFile>(fileName);
    if (FFile->open(QIODevice::WriteOnly))
        return;
    // The folder takes no new file: the file itself is written over, its old content kept
    // to put back should the write fail or be abandoned.
    auto file = std::make_unique<QFile>(fileName);
    if (!file->exists() || !file->open(QIODevice::ReadWrite))
        Fail();
    FOld = file->readAll();
    if (file->error() != QFileDevice::NoError || !file->seek(0)) {
        FFile = std::move(file);
        Fail();
    }
    FFile = std::move(file);
    FOverwrite = true;
}

TFileSink::~TFileSink() {
    if (FOverwrite && !FCommitted)
        PutBackOld();
}

void TFileSink::Write(const QByteArray& bytes) {
    if (FFile->write(bytes) != bytes.size())
        Fail();
}

void TFileSink::Commit() {
    if (FOverwrite) {
        auto& file = static_cast<QFile&>(*FFile);
        if (!file.resize(file.pos()) || !file.flush())
            Fail();
        file.close();
        if (file.error() != QFileDevice::NoError)
            Fail();
        FCommitted = true;
        return;
    }
    if (FInPlace) {
        if (!FFile->flush())
            Fail();
        FFile->close();
        if (FFile->error() != QFileDevice::NoError)
            Fail();
        return;
    }
    if (!static_cast<QSaveFile&>(*FFile).commit())
        Fail();
}

// Best effort: the old content took its room before, so it fits again.
void TFileSink::PutBackOld() {
    auto& file = static_cast<QFile&>(*FFile);
    // Afresh: what a failed write left in the buffer must not follow the old content.
    file.close();
    file.unsetError();
    if (!file.open(QIODevice::ReadWrite))
        return;
    if (file.seek(0) && file.write(FOld) == FOld.size())
        file.resize(FOld.size());
    file.close();
    FCommitted = true;
}

void TFileSink::Fail() {
    const int error = errno;
    QString reason = FFile->errorString();
    // A pipe whose reader has gone: said as such, not as a signal that ends the program.
    if (error == EPIPE)
        reason = QStringLiteral("读取这一端的程序已关闭 (%1)").arg(reason);
    if (FOverwrite)
        PutBackOld();
    throw std::runtime_error(CannotWriteText(FFileName, reason).toStdString());
}

#include "results/FileSink.h"

#include "results/RowWriter.h"

#include <QFile>
#include <QSaveFile>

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
    } else {
        // QSaveFile follows a symbolic link to the file it names and gives the new file
        // the old one's permissions.
        auto file = std::make_unique<QSaveFile>(fileName);
        file->setDirectWriteFallback(true);
        FFile = std::move(file);
    }
    if (!FFile->open(QIODevice::WriteOnly))
        Fail();
}

TFileSink::~TFileSink() = default;

void TFileSink::Write(const QByteArray& bytes) {
    if (FFile->write(bytes) != bytes.size())
        Fail();
}

void TFileSink::Commit() {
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

void TFileSink::Fail() {
    throw std::runtime_error(CannotWriteText(FFileName, FFile->errorString()).toStdString());
}

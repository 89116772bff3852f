#include "results/FileSink.h"

#include "results/RowWriter.h"

#include <stdexcept>

TFileSink::TFileSink(const QString& fileName, bool directWriteFallback) : FFile(fileName) {
    FFile.setDirectWriteFallback(directWriteFallback);
    if (!FFile.open(QIODevice::WriteOnly))
        Fail();
}

void TFileSink::Write(const QByteArray& bytes) {
    if (FFile.write(bytes) != bytes.size())
        Fail();
}

void TFileSink::Commit() {
    if (!FFile.commit())
        Fail();
}

void TFileSink::Fail() {
    throw std::runtime_error(CannotWriteText(FFile.fileName(), FFile.errorString()).toStdString());
}

#pragma once

#include <QString>

#include <stdexcept>

// Errors of the kit's streams and files, with the texts the platform gives them.

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fewer bytes were there than a reader needed.
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};

class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
};

class EFOpenError : public EStreamError {
public:
    EFOpenError(const QString& fileName, const QString& reason)
        : EStreamError(
              QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason).toStdString()) {}
};

class EFCreateError : public EStreamError {
public:
    EFCreateError(const QString& fileName, const QString& reason)
        : EStreamError(
              QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason).toStdString()) {
    }
};

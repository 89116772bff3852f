#pragma once

#include <QString>

#include <optional>

// Where a result file's own journal mode is kept while a run has switched the file to the
// write-ahead log: somewhere a crash of the run cannot lose it, so the next clean close
// gives the file its own mode back even when the run that switched it never closed.
class IJournalModeMemo {
public:
    virtual ~IJournalModeMemo() = default;

    // The mode noted for the file (its absolute path); none when nothing is noted.
    virtual std::optional<QString> OwnJournalMode(const QString& file) = 0;
    // Durable before it returns: the file is switched only after it.
    virtual void NoteOwnJournalMode(const QString& file, const QString& mode) = 0;
    virtual void ForgetOwnJournalMode(const QString& file) = 0;
};

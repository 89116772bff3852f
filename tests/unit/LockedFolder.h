#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

// How work run in a child process ended.
enum class TChildOutcome {
    Succeeded,
    Failed,
    // Running as root, the child could not become an unprivileged user, so permissions
    // would not apply to it.
    CannotDropPrivileges,
};

inline void PrintTo(TChildOutcome outcome, std::ostream* os) {
    *os << (outcome == TChildOutcome::Succeeded ? "Succeeded"
            : outcome == TChildOutcome::Failed  ? "Failed"
                                                : "CannotDropPrivileges");
}

// Runs work in a forked child and reports whether it returned true; an exception counts
// as false. With dropPrivileges the child first becomes "nobody" when it runs as root,
// since root ignores the permissions of files and folders.
TChildOutcome RunInChild(const std::function<bool()>& work, bool dropPrivileges);

// A folder in which no one but root may create files, holding one file anyone may write:
// a program folder where only the file itself was made writable.
class TLockedFolder {
public:
    TLockedFolder(const QString& fileName, const QByteArray& content);
    // Unlocks the folder again so that it can be removed.
    ~TLockedFolder();
    TLockedFolder(const TLockedFolder&) = delete;
    TLockedFolder& operator=(const TLockedFolder&) = delete;

    QString FilePath() const { return FFilePath; }
    QByteArray Content() const;
    // Succeeded when an unprivileged child can write the file but cannot create another
    // file beside it.
    TChildOutcome Probe() const;

private:
    QTemporaryDir FDir;
    QString FFolder;
    QString FFilePath;
};

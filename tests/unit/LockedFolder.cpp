#include "LockedFolder.h"

#include <QDir>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int CannotDropExit = 3;

} // namespace

TChildOutcome RunInChild(const std::function<bool()>& work, bool dropPrivileges) {
    // Looked up before the fork: the name service may take locks the child cannot.
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* nobody = getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return TChildOutcome::Failed;
    if (pid == 0) {
        if (dropPrivileges && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(CannotDropExit);
            // Root for good would make the permissions moot.
            if (setuid(0) == 0)
                _exit(CannotDropExit);
        }
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            ok = false;
        }
        // No exit handlers: they belong to the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return TChildOutcome::Failed;
    switch (WEXITSTATUS(status)) {
    case 0:
        return TChildOutcome::Succeeded;
    case CannotDropExit:
        return TChildOutcome::CannotDropPrivileges;
    default:
        return TChildOutcome::Failed;
    }
}

TLockedFolder::TLockedFolder(const QString& fileName, const QByteArray& content)
    : FFolder(FDir.filePath(QStringLiteral("locked"))), FFilePath(FFolder + u'/' + fileName) {
    QDir().mkpath(FFolder);
    QFile file(FFilePath);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    file.close();
    constexpr auto anyoneReads = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                 QFile::ExeOther;
    QFile::setPermissions(FDir.path(), anyoneReads);
    QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(FFilePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                         QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
}

TLockedFolder::~TLockedFolder() {
    QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray TLockedFolder::Content() const {
    QFile file(FFilePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TChildOutcome TLockedFolder::Probe() const {
    const QString other = FFolder + QStringLiteral("/probe.tmp");
    const QString path = FFilePath;
    return RunInChild(
        [&] {
            QFile created(other);
            QFile existing(path);
            return !created.open(QIODevice::WriteOnly) && existing.open(QIODevice::Append);
        },
        true);
}

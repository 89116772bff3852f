/*
 * Runs a throwaway PostgreSQL server for the tests, with its data, socket and log in one temporary
 * folder. Shared builds a single cluster on first use: it finds the binaries, runs initdb once,
 * then launches the server on a free loopback port until a probe connection succeeds. Tests then
 * take a fresh database from NewDatabase, and can stop and restart the server over the same data.
 * Both child processes get the same cleaned environment and, when the tests run as root, an
 * unprivileged user.
 */
#include "PgCluster.h"

#include "results/PgConnection.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace {

std::unique_ptr<PgCluster> g_shared;

// The newest server of Debian's layout (/usr/lib/postgresql/<version>/bin), or
// QUILLON_PG_BIN; empty when there is none.
QString FindBinaries() {
    const QString chosen = qEnvironmentVariable("QUILLON_PG_BIN");
    // A variable that is set but names a folder without initdb gives an empty result; the Debian
    // layout is not tried instead.
    if (!chosen.isEmpty())
        return QFile::exists(chosen + QStringLiteral("/initdb")) ? chosen : QString();
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9.6" would sort ahead of "15". A folder name that is not
    // a number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toDouble() > b.toDouble(); });
    for (const QString& version : versions) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    return {};
}

// A port nobody listens on now; the server may still lose it to another program, which
// Start answers by trying another.
quint16 FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("no socket for a free port");
    // The port stays 0, so bind lets the kernel pick a free one and getsockname reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

} // namespace

// Returns null, with the reason in whyNot, only when no binaries are found; a cluster that fails
// to come up throws instead.
PgCluster* PgCluster::Shared(QString* whyNot) {
    if (g_shared)
        return g_shared.get();
    const QString binaries = FindBinaries();
    if (binaries.isEmpty()) {
        *whyNot =
            QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): "
                           "scripts/install-deps.sh installs Debian's postgresql package");
        return nullptr;
    }
    std::unique_ptr<PgCluster> cluster(new PgCluster(binaries));
    cluster->Start();
    // Stored only once Start has succeeded: if it throws, the local pointer destroys the half-made
    // cluster and the next call begins afresh.
    g_shared = std::move(cluster);
    return g_shared.get();
}

void PgCluster::StopShared() {
    g_shared.reset();
}

PgCluster::PgCluster(const QString& binaries)
    : FBinaries(binaries), FFolder(QStringLiteral("/tmp/quillon-pg-XXXXXX")) {
    if (!FFolder.isValid())
        throw std::runtime_error("cannot make a folder for the cluster under /tmp");
    // initdb and postgres refuse to run as root, so only root needs the change of user below.
    if (::geteuid() != 0)
        return;
    const passwd* user = ::getpwnam("postgres");
    if (!user)
        user = ::getpwnam("nobody");
    if (!user)
        throw std::runtime_error(
            "running as root, and neither a postgres nor a nobody user exists");
    FUser = user->pw_uid;
    FGroup = user->pw_gid;
    FDropPrivileges = true;
    // The temporary folder is open to its owner alone, so without this the server's user could not
    // enter it.
    if (::chown(QFile::encodeName(FFolder.path()).constData(), FUser, FGroup) != 0)
        throw std::runtime_error("cannot hand the cluster's folder to the server's user");
}

PgCluster::~PgCluster() {
    // Runs before the members are destroyed, so the server has been stopped by the time FFolder
    // removes its data.
    StopServer();
}

QString PgCluster::Log() const {
    QFile log(FFolder.filePath(QStringLiteral("server.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(4000)) : QString();
}

void PgCluster::Start() {
    const QString data = FFolder.filePath(QStringLiteral("data"));
    QProcess initdb;
    initdb.setProcessEnvironment(Environment());
    initdb.setWorkingDirectory(FFolder.path());
    initdb.setChildProcessModifier(ServerUser());
    // Merged so that the error thrown below carries what initdb wrote to stderr as well.
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    initdb.start(FBinaries + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("quillon"),
                  QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                  QStringLiteral("--no-sync")});
    if (!initdb.waitForFinished(120000) || initdb.exitStatus() != QProcess::NormalExit ||
        initdb.exitCode() != 0)
        throw std::runtime_error("initdb failed: " + initdb.readAll().toStdString());

    // Each attempt takes a new port but reuses the data folder, as initdb has already filled it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        FPort = FreePort();
        if (Launch())
            return;
        if (FServer.state() == QProcess::Running)
            break; // running but never answering: no use trying another port
        // Most likely another program took the port first.
    }
    throw std::runtime_error("the PostgreSQL server did not come up:\n" + Log().toStdString());
}

std::function<void()> PgCluster::ServerUser() const {
    // Copied into locals so that the child needs neither this object nor a user lookup after the
    // fork.
    const bool drop = FDropPrivileges;
    const uid_t uid = FUser;
    const gid_t gid = FGroup;
    // In the child between fork and exec: the server's user, and a death signal set after
    // the user change (which clears it), so no server outlives a crashed test program.
    return [drop, uid, gid] {
        // Groups go first: once setuid has given up root, setgroups and setgid would be refused.
        if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    };
}

QProcessEnvironment PgCluster::Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Variables such as PGPORT or PGDATA from the developer's shell would otherwise reach the
    // server. keys() returns a separate list, so removing while looping is fine.
    for (const QString& name : environment.keys())
        if (name.startsWith(QStringLiteral("PG")))
            environment.remove(name);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("HOME"), FFolder.path());
    return environment;
}

// The server on FPort; true once it answers.
bool PgCluster::Launch() {
    FServer.setProcessEnvironment(Environment());
    FServer.setWorkingDirectory(FFolder.path());
    FServer.setChildProcessModifier(ServerUser());
    FServer.setStandardOutputFile(FFolder.filePath(QStringLiteral("server.log")),
                                  QIODevice::Append);
    FServer.setStandardErrorFile(FFolder.filePath(QStringLiteral("server.log")), QIODevice::Append);
    const QString port = QString::number(FPort);
    // The socket goes into the cluster's own folder, as the default directory may not be writable
    // for this user. Turning off fsync and its companions trades durability in a system crash for
    // speed; a normal stop and restart still keeps the data.
    FServer.start(FBinaries + QStringLiteral("/postgres"),
                  {QStringLiteral("-D"), FFolder.filePath(QStringLiteral("data")),
                   QStringLiteral("-p"), port, QStringLiteral("-k"), FFolder.path(),
                   QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                   QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
                   QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"),
                   QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                   QStringLiteral("shared_buffers=32MB"), QStringLiteral("-c"),
                   QStringLiteral("max_connections=80")});
    // A binary that cannot be started throws, which ends Start's attempts too; another port would
    // not help.
    if (!FServer.waitForStarted(10000))
        throw std::runtime_error("postgres did not start: " + FServer.errorString().toStdString());
    // Up to 300 probes, 100 ms apart, so about 30 seconds or more if connecting itself is slow.
    for (int i = 0; i < 300 && FServer.state() == QProcess::Running; ++i) {
        try {
            TPgConnection probe(Uri(QStringLiteral("postgres")));
            return true;
        } catch (const EPostgres&) {
            // Serves as the pause between probes, but returns early if the server exits and lets
            // QProcess notice that, which ends the loop.
            FServer.waitForFinished(100);
        }
    }
    return false;
}

void PgCluster::StopServer() {
    // Makes a second stop harmless, as when the destructor follows an explicit StopServer.
    if (FServer.state() == QProcess::NotRunning)
        return;
    // Fast shutdown, as pg_ctl stop -m fast: the clients are cut off.
    ::kill(static_cast<pid_t>(FServer.processId()), SIGINT);
    if (!FServer.waitForFinished(20000)) {
        FServer.kill();
        FServer.waitForFinished(5000);
    }
}

// Keeps FPort and the data folder, so URIs handed out earlier work again; unlike Start, it tries
// no other port.
void PgCluster::StartServer() {
    if (!Launch())
        throw std::runtime_error("the PostgreSQL server did not come back:\n" +
                                 Log().toStdString());
}

QString PgCluster::Uri(const QString& database) const {
    return QStringLiteral("postgresql://quillon@127.0.0.1:%1/%2").arg(FPort).arg(database);
}

QString PgCluster::NewDatabase() {
    // The counter only goes up, so no name is used twice in a cluster, even after a failed CREATE
    // DATABASE.
    const QString name = QStringLiteral("t_%1").arg(++FDatabases);
    TPgConnection admin(Uri(QStringLiteral("postgres")));
    admin.Exec(QStringLiteral("CREATE DATABASE %1").arg(admin.Identifier(name)));
    return Uri(name);
}

#pragma once

// A throwaway PostgreSQL cluster for one test program, from Debian's postgresql package:
// initdb into a folder under /tmp, the server on a free 127.0.0.1 port (its socket in that
// folder, nothing else listening), stopped and removed when the program ends. PostgreSQL
// refuses to run as root: under root the cluster belongs to the "postgres" user the
// package makes (else "nobody"), which gets the folder; the server dies with the test
// program even when that crashes.
//
//     PgCluster* cluster = PgCluster::Shared(&whyNot); // null: PostgreSQL is not installed
//     QString uri = cluster->NewDatabase();           // postgresql://quillon@127.0.0.1:P/t_3

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class PgCluster {
public:
    // The program's cluster, started on first use. Null, with the reason, when PostgreSQL is
    // not installed; throws std::runtime_error (with the server's log) when it would not start.
    static PgCluster* Shared(QString* whyNot);
    // Stops the shared cluster and removes its folder.
    static void StopShared();

    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // A new, empty database; its URI.
    QString NewDatabase();
    QString Uri(const QString& database) const;
    quint16 Port() const { return FPort; }
    // Stops the server as pg_ctl stop -m fast does (every client cut off), and starts it
    // again on the same port: a server restart, or an outage between the two.
    void StopServer();
    void StartServer();

private:
    PgCluster(const QString& binaries);
    void Start();
    bool Launch();
    std::function<void()> ServerUser() const;
    QProcessEnvironment Environment() const;
    QString Log() const;

    QString FBinaries;
    QTemporaryDir FFolder;
    QProcess FServer;
    quint16 FPort = 0;
    unsigned FUser = 0; // the server's uid and gid under root
    unsigned FGroup = 0;
    bool FDropPrivileges = false;
    int FDatabases = 0;
};

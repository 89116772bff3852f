#pragma once

// The fixture of the search run's tests: a demo directory that logs its requests, a
// recording view, a result database in a temporary folder, and a run wired to them all.

#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ReferenceData.h"
#include "results/SQLiteUnit.h"
#include "search/HttpCli.h"
#include "search/RunDatabase.h"
#include "search/SearchRun.h"
#include "tests/QtPrinters.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/DemoExpectations.h"
#include "tests/integration/RecordingSearchView.h"
#include "tests/integration/StoredTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <ostream>

using namespace std::chrono_literals;

inline QString U(const char* s) {
    return QString::fromUtf8(s);
}

struct Request {
    QString city;
    int index;
    bool operator==(const Request&) const = default;
};

inline void PrintTo(const Request& r, std::ostream* os) {
    *os << r.city.toStdString() << '#' << r.index;
}

inline QList<Request> LoggedRequests(const QString& log) {
    QFile f(log);
    QList<Request> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("GET "))
            continue;
        const QByteArray target = line.split(' ').value(1);
        const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
        const QString city = QString::fromUtf8(QByteArray::fromPercentEncoding(
            query.queryItemValue(QStringLiteral("city"), QUrl::FullyEncoded).toLatin1()));
        out << Request{city, query.queryItemValue(QStringLiteral("index")).toInt()};
    }
    return out;
}

inline QStringList Tables(const QString& file) {
    sqlite3* db = nullptr;
    QStringList names;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid",
                               -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                names << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return names;
}

class SearchRunFixture : public ::testing::Test {
protected:
    // idleTimeout: how long the run's HTTP client waits without traffic.
    explicit SearchRunFixture(std::chrono::seconds idleTimeout = 30s) : http(idleTimeout) {}

    void SetUp() override {
        LoadReferenceData(ProgramStorage(), decoder, cityTable);
        view.FixedConditions.Province = U("北京市");
        view.Cities = cityTable.GetCityName(0);
        view.FixedSwitches.PageCount = 1;
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Data")));
    }

    void StartServer(QStringList args = {}) {
        server = std::make_unique<DemoDirectoryProcess>(
            QStringList{QStringLiteral("--log-requests"), log} + args);
        run = std::make_unique<TSearchRun>(TSearchEnvironment{
            view, http, [this](const QString& t) { return decoder.GetUsername(t); }, db, shutDown,
            TSystemSettings{server->baseUrl(), U("example.com")}, dir.path() + QLatin1Char('/')});
    }

    // A new server at the old one's address (the same directory as far as a run can tell)
    // and a new run, as after a restart of the program; the request log starts afresh.
    void RestartServer(const QStringList& args = {}) {
        const QString port = QString::number(server->port());
        run.reset();
        server.reset();
        QFile::remove(log);
        StartServer(args + QStringList{QStringLiteral("--port"), port});
    }

    // Lets the event loop run until the server has logged this many requests.
    bool WaitForRequests(qsizetype count, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (LoggedRequests(log).size() < count && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return LoggedRequests(log).size() >= count;
    }

    // Clicks Start and lets the event loop run until the end event has run.
    bool RunToEnd(std::chrono::seconds limit = 60s) {
        run->Btn_StartClick();
        return WaitForEnd(limit);
    }

    bool WaitForEnd(std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (run->Active() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !run->Active();
    }

    // The records a demo page lists, as the run derives them.
    QList<QStringList> ExpectedRows(const QString& city, int page, int membersPerPage = 50) {
        QList<QStringList> rows;
        for (const TUserRecord& r :
             ExpectedRecords(view.FixedConditions.Province, city, page, server->baseUrl(),
                             U("example.com"), membersPerPage))
            rows << r.Values();
        return rows;
    }

    QTemporaryDir dir;
    QString log = dir.filePath(QStringLiteral("requests.log"));
    QString dbFile = dir.filePath(QStringLiteral("Data/Data.db3"));
    TDecodeName decoder;
    TExtractCityName cityTable;
    // The definition a single-city sweep of the city over `pages` pages has.
    TSweepDefinition SingleCitySweep(const QString& city, int pages) const {
        TSweepDefinition d;
        d.BaseUrl = server->baseUrl();
        d.MailDomain = U("example.com");
        d.ResultDatabase =
            QFileInfo(DatabaseFile(QString(), dir.path() + QLatin1Char('/'))).absoluteFilePath();
        d.Province = view.FixedConditions.Province;
        d.AgeFrom = view.FixedConditions.AgeFrom;
        d.AgeTo = view.FixedConditions.AgeTo;
        d.Gender = view.FixedConditions.Gender;
        d.Cities = {city};
        d.PageCount = pages;
        return d;
    }

    RecordingSearchView view;
    RecordingShutDown shutDown;
    TResultDatabase db;
    THttpCli http;
    std::unique_ptr<DemoDirectoryProcess> server;
    std::unique_ptr<TSearchRun> run;
};

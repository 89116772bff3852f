// A whole search run against the demo directory on loopback, without pauses: pages per
// second, rows per second and the peak memory of the process.
//
//   quillon_run_bench BASE_URL PAGES MODE      MODE: nodb | db | db-rollback | db-only
//
// Prints one line: mode, pages, seconds, pages/s, rows/s, peak resident KiB.

#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ReferenceData.h"
#include "results/SQLiteUnit.h"
#include "search/HttpCli.h"
#include "search/SearchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

// Keeps rows the way the window's list does, counts pages, discards status text.
class BenchView final : public ISearchView {
public:
    TRunSwitches FixedSwitches;
    bool WriteDb = false;
    QString DbPath;
    // Counted in SetStatusItem without taking FLock, hence atomic; main reads it once, after the
    // run has ended.
    std::atomic<int> Pages{0};

    TSearchConditions Conditions() override {
        TSearchConditions c;
        c.Province = QStringLiteral("北京市");
        c.City = QStringLiteral("东城区");
        return c;
    }
    TRunSwitches Switches() override { return FixedSwitches; }
    void CheckSleep() override {}
    void SetSearchGroupsEnabled(bool) override {}
    bool WriteToDatabase() override { return WriteDb; }
    QString DatabasePath() override { return DbPath; }
    int CityCount() override { return 1; }
    // Taken from Conditions() so the list and the searched city cannot drift apart; it must stay
    // in step with CityCount() of 1 and SelectedCity() of 0.
    QStringList CityNames() override { return {Conditions().City}; }
    int SelectedCity() override { return 0; }
    void SelectCity(int) override {}
    void SetStatusText(const QString&) override {}
    void SetProgress(const TSweepProgress&) override {}
    // Item 3 carries the page number. A "0" there is a reset and not a page that was read, so it
    // is left out of the count.
    void SetStatusItem(int item, const QString& text) override {
        if (item == 3 && text != QStringLiteral("0"))
            ++Pages;
    }
    // Rows are kept, not just counted, so the peak memory printed at the end includes them. FLock
    // covers both this append and the size read in ResultRowCount.
    void AddResultRow(const TUserRecord& record) override {
        std::lock_guard lock(FLock);
        FRows.append(record);
    }
    int ResultRowCount() override {
        std::lock_guard lock(FLock);
        return static_cast<int>(FRows.size());
    }
    void ShowWarning(const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void ShowError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool AskQuestion(const QString&) override { return false; }

private:
    std::mutex FLock;
    QList<TUserRecord> FRows;
};

// Takes the peak from the VmHWM line of the process status: "VmHWM:  5120 kB" loses its
// 6-character label, is trimmed to "5120 kB" and gives 5120. The result is -1 when the file cannot
// be opened or has no such line, as on systems without /proc.
long PeakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The run needs something to call for a shutdown; this one does nothing, so a benchmark can never
// power off the machine.
class NoShutDown final : public IShutDown {
public:
    void ShutDown() override {}
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BASE_URL PAGES nodb|db|db-rollback|db-only\n", argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const int pages = QByteArray(argv[2]).toInt();
    const QByteArray mode = argv[3];

    // Declared ahead of db and run, so it is destroyed after them: the directory is removed only
    // once nothing here uses it any more.
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    TDecodeName decoder;
    TExtractCityName cities;
    LoadReferenceData(ProgramStorage(), decoder, cities);

    BenchView view;
    view.FixedSwitches.PageCount = pages; // the window caps this at 100; the engine does not
    // The mode sets three separate switches. "db" writes with the write-ahead log, "db-rollback"
    // writes without it, and "db-only" writes with the log and also sets NotShowNode; "nodb" turns
    // off writing alone.
    view.WriteDb = mode != "nodb";
    view.FixedSwitches.NotShowNode = mode == "db-only";
    THttpCli http;
    TResultDatabase db;
    db.SetWriteAheadLog(mode != "db-rollback");
    NoShutDown shutDown;
    // The lambda holds decoder by reference, so decoder has to outlive run; being declared earlier
    // guarantees that.
    TSearchRun run(TSearchEnvironment{
        view, http, [&decoder](const QString& t) { return decoder.GetUsername(t); }, db, shutDown,
        TSystemSettings{base, QStringLiteral("example.com")}, dir.path() + QLatin1Char('/')});
    bool ended = false;
    // Sets the flag as well as quitting, because quit() has no effect while no event loop is
    // running. If the run ends inside Btn_StartClick, the flag alone keeps main from entering
    // exec() and waiting forever.
    run.OnEnded = [&] {
        ended = true;
        QCoreApplication::quit();
    };
    // The clock starts after the reference data is loaded, so that one-time cost stays out of the
    // rates.
    const auto start = std::chrono::steady_clock::now();
    run.Btn_StartClick();
    while (!ended)
        QCoreApplication::exec();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int read = view.Pages;
    // Worked out from the page count, not from the stored rows: 10 pages count as 490 rows.
    const double rows = read * 49.0;
    std::printf("%-12s pages %5d  %7.2f s  %8.1f pages/s  %9.0f rows/s  peak %ld KiB\n",
                mode.constData(), read, seconds, read / seconds, rows / seconds, PeakResidentKiB());
    return run.EndedByFailures() ? 1 : 0;
}

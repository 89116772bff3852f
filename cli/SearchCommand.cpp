#include "cli/SearchCommand.h"

#include "ComponentPack/ZoPath.h"
#include "cli/CliRefusal.h"
#include "cli/CliSearchView.h"
#include "cli/CoreApplication.h"
#include "cli/PaceOptions.h"
#include "cli/StopOnInterrupt.h"
#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ReferenceData.h"
#include "results/PgConnection.h"
#include "results/PgResultStore.h"
#include "results/SQLiteUnit.h"
#include "results/TextExport.h"
#include "search/ProgramFolders.h"
#include "search/RunDatabase.h"
#include "search/SearchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Creates the file (and its folder) so the run's path rule takes it rather than the default.
void EnsureDatabaseFile(const QString& path) {
    const QFileInfo info(path);
    // Something that exists but is not a file, such as a folder, is refused; an existing file is
    // left untouched.
    if (info.exists() && !info.isFile())
        throw CliRefusal("--db \"" + path.toStdString() + "\" 不是一个文件.");
    if (info.exists())
        return;
    if (!QDir().mkpath(info.absolutePath()))
        throw CliRefusal("无法创建文件夹 \"" + info.absolutePath().toStdString() + "\".");
    // Opening for writing would empty an existing file, which is why the check above returns
    // first. The new file has no bytes, which SQLite accepts as an empty database.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw CliRefusal("无法创建数据库文件 \"" + path.toStdString() +
                         "\": " + file.errorString().toStdString());
}

} // namespace

std::string SearchCommand::Description() const {
    return "Run a whole search: pages of one city, of every city of a province, or of a name.";
}

void SearchCommand::Setup(CLI::App& command) {
    FConditions.Setup(command);
    command.add_flag("--sleep", FSleep, "Pause 2 to 18 seconds between pages");
    command.add_option("--db", FDb,
                       "Database file (created when missing; default Data/Data.db3 in the data "
                       "folder that 'quillon-cli paths' prints), or a postgresql:// URI of a "
                       "PostgreSQL database");
    command.add_flag("--no-db", FNoDb, "Write no database");
    command.add_flag("--db-only", FDbOnly, "Records go to the database only, not to the exports");
    command.add_flag("--shutdown", FShutDown, "Turn the computer off 20 s after an all-cities run");
    command.add_option("--timeout", FTimeout, "Seconds without traffic before a page fails")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    AddPaceOptions(command, FParallel, FMaxRate);
    command.add_flag("--no-retry", FNoRetry,
                     "Count a busy answer (429, 503) or a dropped connection as a failed page "
                     "at once instead of waiting and asking up to 3 times more");
    command.add_flag("--resume", FResume,
                     "Continue the interrupted sweep with the same conditions where it stopped");
    command.add_flag("--skip-known", FSkipKnown,
                     "Leave out members the city's table already holds");
    command.add_option("--export-blog", FExportBlog, "Write the blog addresses to this file");
    command.add_option("--export-mail", FExportMail, "Write the e-mail addresses to this file");
    command.add_option("--export-rows", FExportRows, "Write whole rows to this file");
}

int SearchCommand::Execute(std::ostream& out, std::ostream& err) {
    TDecodeName decoder;
    TExtractCityName cityTable;
    LoadReferenceData(ProgramStorage(), decoder, cityTable);

    CliSearchView view(out, err, FLiveProgress);
    try {
        FConditions.Check(cityTable);
        view.Cities = FConditions.Cities;
        view.CurrentCity = FConditions.CityIndex;
        if (FNoDb && (FDbOnly || !FDb.empty()))
            throw CliRefusal(FDbOnly ? "未勾选写入数据库." : "--db 与 --no-db 不能同时使用.");
        if (FNoDb && (FResume || FSkipKnown))
            throw CliRefusal(std::string(FResume ? "--resume" : "--skip-known") +
                             " 需要数据库, 不能与 --no-db 同时使用.");
        if (FDbOnly && (!FExportBlog.empty() || !FExportMail.empty() || !FExportRows.empty()))
            throw CliRefusal("--db-only 的记录只写入数据库, 没有可导出的内容.");
        if (FResume && IsDatabaseUri(Q(FDb)))
            throw CliRefusal("--resume 只用于数据库文件; PostgreSQL 上可续跑的扫描请用 plan 与 "
                             "worker.");
        if (!FNoDb && !FDb.empty() && !IsDatabaseUri(Q(FDb)))
            EnsureDatabaseFile(Q(FDb));
    } catch (const CliRefusal& e) {
        err << e.what() << '\n';
        return 2;
    }

    view.FixedConditions = FConditions.Conditions();
    view.FixedConditions.City.clear(); // the view's city list says it
    view.FixedSwitches = {FConditions.Pages,
                          FConditions.AllCities,
                          FSleep,
                          FDbOnly,
                          FShutDown,
                          !FNoRetry,
                          FSkipKnown,
                          FParallel,
                          FMaxRate};
    view.Answer = FResume;
    view.WriteDb = !FNoDb;
    view.DbPath = Q(FDb);

    // The default database goes to the data folder; an explicit --db stays as given.
    const QString programFolder = ProgramFolders(TZoPath::Current()).Data;
    if (!FNoDb && FDb.empty())
        QDir().mkpath(programFolder + QStringLiteral("Data"));

    const std::unique_ptr<QCoreApplication> ownApp = OwnCoreApplication();

    THttpCli http{std::chrono::seconds(FTimeout)};
    std::unique_ptr<IResultStore> db;
    TPgResultStore* server = nullptr;
    if (IsDatabaseUri(Q(FDb))) {
        auto store = std::make_unique<TPgResultStore>();
        server = store.get();
        db = std::move(store);
    } else {
        db = std::make_unique<TResultDatabase>();
    }
    TSystemShutDown systemShutDown;
    TSearchRun run(TSearchEnvironment{
        view, http, [&decoder](const QString& token) { return decoder.GetUsername(token); }, *db,
        FShutDownAction ? *FShutDownAction : systemShutDown,
        TSystemSettings{Q(FConditions.BaseUrl), Q(FConditions.MailDomain)}, programFolder,
        std::chrono::seconds(FTimeout)});

    // A server that restarts during the run costs a wait; Stop ends the wait.
    if (server)
        server->RideOutOutages(
            TPgRecovery{[&view](const QString& text) { view.SetStatusText(text); },
                        [&run] { return run.Stopping(); }});

    bool ended = false;
    run.OnEnded = [&ended] {
        ended = true;
        QCoreApplication::quit();
    };
    StopOnInterrupt interrupt([&run] { run.RequestStop(); }, [&run] { run.Abandon(); });
    run.ContinueOnly = FResume;
    run.Btn_StartClick();
    if (run.NothingToContinue()) {
        out << "该搜索已完成, 没有需要继续的页.\n";
        return 0;
    }
    if (!run.Active())
        return 2;
    while (!ended)
        QCoreApplication::exec();
    view.FinishProgress();

    // With a database, the rows it holds now: a write that failed stored nothing.
    out << "搜索已停止. 读取 " << view.PagesRead() << " 页, 记录 "
        << (FNoDb ? view.RecordCount().toStdString() : std::to_string(run.StoredCount())) << " 条";
    if (!FNoDb)
        out << ", 数据库: "
            << (IsDatabaseUri(Q(FDb))
                    ? MaskedUri(Q(FDb))
                    : QDir::toNativeSeparators(DatabaseFile(Q(FDb), programFolder)))
                   .toStdString();
    // A run refused before its first table names none.
    if (!FNoDb && !run.CurrentTableName.isEmpty())
        out << " (表 " << run.CurrentTableName.toStdString() << ")";
    if (FSkipKnown)
        out << ", 跳过已有用户 " << run.SkippedCount() << " 个";
    out << '\n';

    int status = run.EndedByFailures() || !run.RunError().isEmpty() ? 1 : 0;
    const std::pair<const std::string&, TExportForm> exports[] = {
        {FExportBlog, TExportForm::BlogAddress},
        {FExportMail, TExportForm::EMail},
        {FExportRows, TExportForm::All}};
    for (const auto& [file, form] : exports) {
        if (file.empty())
            continue;
        try {
            if (SaveUserList(Q(file), form, view.Rows()))
                out << "导出 " << view.Rows().size() << " 行到 " << file << '\n';
            else {
                err << "文件夹不存在, 未导出: " << file << '\n';
                status = 1;
            }
        } catch (const std::exception& e) {
            err << e.what() << '\n';
            status = 1;
        }
    }
    return status;
}

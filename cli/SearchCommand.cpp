#include "cli/SearchCommand.h"

#include "ComponentPack/ZoPath.h"
#include "cli/CliRefusal.h"
#include "cli/CliSearchView.h"
#include "cli/StopOnInterrupt.h"
#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ProvinceList.h"
#include "refdata/ReferenceData.h"
#include "results/SQLiteUnit.h"
#include "results/TextExport.h"
#include "search/ProgramFolders.h"
#include "search/SearchRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

int ParseAge(const std::string& text, bool ageTo) {
    bool ok = false;
    const int age = Q(text).toInt(&ok);
    if (!ok || age < 0 || age > 99 || (ageTo && age == 1))
        throw CliRefusal(
            "年龄 \"" + text + "\" 不在列表中: " +
            (ageTo ? "--age-to 可选 0 (不限) 或 2 到 99." : "--age-from 可选 0 到 99."));
    return age;
}

// Creates the file (and its folder) so the run's path rule takes it rather than the default.
void EnsureDatabaseFile(const QString& path) {
    const QFileInfo info(path);
    if (info.exists())
        return;
    if (!QDir().mkpath(info.absolutePath()))
        throw CliRefusal("无法创建文件夹 \"" + info.absolutePath().toStdString() + "\".");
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
    const TSystemSettings defaults;
    FBaseUrl = defaults.BaseUrl.toStdString();
    FMailDomain = defaults.MailDomain.toStdString();
    FProvince = ProvinceList().first().toStdString();
    command.add_option("--base-url", FBaseUrl, "Base address of the blog service, ending in /")
        ->capture_default_str();
    command.add_option("--mail-domain", FMailDomain, "Mail domain of account names without @")
        ->capture_default_str();
    command.add_option("--province", FProvince, "Province, exactly as the province list has it")
        ->capture_default_str();
    command.add_option("--city", FCity, "City of the province (default: its first city)");
    command.add_flag("--all-cities", FAllCities, "Every city of the province from --city on");
    FNameOption = command.add_option("--name", FName, "Name text: makes it a name search");
    command.add_option("--age-from", FAgeFrom, "Lowest age, 0 to 99")->capture_default_str();
    command.add_option("--age-to", FAgeTo, "Highest age, 0 (no limit) or 2 to 99")
        ->capture_default_str();
    command.add_option("--gender", FGender, "any, female or male")
        ->check(CLI::IsMember({"any", "female", "male"}))
        ->capture_default_str();
    command.add_option("--pages", FPages, "Pages per city, 0 to 100")->capture_default_str();
    command.add_flag("--sleep", FSleep, "Pause 2 to 18 seconds between pages");
    command.add_option("--db", FDb,
                       "Database file (created when missing; default Data/Data.db3 in the data "
                       "folder that 'quillon-cli paths' prints)");
    command.add_flag("--no-db", FNoDb, "Write no database");
    command.add_flag("--db-only", FDbOnly, "Records go to the database only, not to the exports");
    command.add_flag("--shutdown", FShutDown, "Turn the computer off 20 s after an all-cities run");
    command.add_option("--timeout", FTimeout, "Seconds without traffic before a page fails")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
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
        const QStringList& provinces = ProvinceList();
        const int province = static_cast<int>(provinces.indexOf(Q(FProvince)));
        if (province < 0)
            throw CliRefusal("未知的省份 \"" + FProvince +
                             "\". 可选: " + provinces.join(QStringLiteral(", ")).toStdString());
        view.Cities = cityTable.GetCityName(static_cast<uint8_t>(province));
        view.CurrentCity = FCity.empty() ? 0 : static_cast<int>(view.Cities.indexOf(Q(FCity)));
        if (view.CurrentCity < 0)
            throw CliRefusal("\"" + FProvince + "\" 没有城市 \"" + FCity +
                             "\". 可选: " + view.Cities.join(QStringLiteral(", ")).toStdString());
        if (FPages < 0 || FPages > 100)
            throw CliRefusal("搜索页数 " + std::to_string(FPages) + " 不在 0 到 100 之间.");
        ParseAge(FAgeFrom, false);
        ParseAge(FAgeTo, true);
        if (FNoDb && (FDbOnly || !FDb.empty()))
            throw CliRefusal(FDbOnly ? "未勾选写入数据库." : "--db 与 --no-db 不能同时使用.");
        if (FNoDb && (FResume || FSkipKnown))
            throw CliRefusal(std::string(FResume ? "--resume" : "--skip-known") +
                             " 需要数据库, 不能与 --no-db 同时使用.");
        if (FDbOnly && (!FExportBlog.empty() || !FExportMail.empty() || !FExportRows.empty()))
            throw CliRefusal("--db-only 的记录只写入数据库, 没有可导出的内容.");
        if (!FNoDb && !FDb.empty())
            EnsureDatabaseFile(Q(FDb));
    } catch (const CliRefusal& e) {
        err << e.what() << '\n';
        return 2;
    }

    view.FixedConditions.SearchMode = FNameOption->count() > 0 ? 1 : 0;
    view.FixedConditions.Province = Q(FProvince);
    view.FixedConditions.Name = Q(FName);
    view.FixedConditions.AgeFrom = Q(FAgeFrom);
    view.FixedConditions.AgeTo = Q(FAgeTo);
    view.FixedConditions.Gender = FGender == "male"     ? TGender::Man
                                  : FGender == "female" ? TGender::Woman
                                                        : TGender::Any;
    view.FixedSwitches = {FPages, FAllCities, FSleep, FDbOnly, FShutDown, !FNoRetry, FSkipKnown};
    view.Answer = FResume;
    view.WriteDb = !FNoDb;
    view.DbPath = Q(FDb);

    // The default database goes to the data folder; an explicit --db stays as given.
    const QString programFolder = ProgramFolders(TZoPath::Current()).Data;
    if (!FNoDb && FDb.empty())
        QDir().mkpath(programFolder + QStringLiteral("Data"));

    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quillon-cli";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QCoreApplication>(argc, argv);
    }

    THttpCli http{std::chrono::seconds(FTimeout)};
    TResultDatabase db;
    TSystemShutDown systemShutDown;
    TSearchRun run(TSearchEnvironment{
        view, http, [&decoder](const QString& token) { return decoder.GetUsername(token); }, db,
        FShutDownAction ? *FShutDownAction : systemShutDown,
        TSystemSettings{Q(FBaseUrl), Q(FMailDomain)}, programFolder});

    bool ended = false;
    run.OnEnded = [&ended] {
        ended = true;
        QCoreApplication::quit();
    };
    StopOnInterrupt interrupt([&run] { run.RequestStop(); }, [&run] { run.Abandon(); });
    run.Btn_StartClick();
    if (!run.Active())
        return 2;
    while (!ended)
        QCoreApplication::exec();
    view.FinishProgress();

    out << "搜索已停止. 读取 " << view.PagesRead() << " 页, 记录 "
        << view.RecordCount().toStdString() << " 条";
    if (!FNoDb)
        out << ", 数据库: "
            << QDir::toNativeSeparators(TSearchRun::DatabaseFile(Q(FDb), programFolder))
                   .toStdString()
            << " (表 " << run.CurrentTableName.toStdString() << ")";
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

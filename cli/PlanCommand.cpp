/*
 * Writes a sweep into the queue for workers to carry out; no page is read here. Execute checks the
 * options against the city table, turns them into a sweep definition, connects to the queue and
 * stores the plan, then the optional rate cap. Exit code 2 means that the options were refused or
 * the ledger could not be opened, 1 that storing failed after that.
 */
#include "cli/PlanCommand.h"

#include "cli/CliRefusal.h"
#include "cli/PaceOptions.h"
#include "cli/QueueOption.h"
#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ReferenceData.h"
#include "results/PgConnection.h"
#include "search/PgSitePaces.h"
#include "search/PgSweepLedger.h"

std::string PlanCommand::Description() const {
    return "Plan a shared sweep in a PostgreSQL queue: one job per city and page, for workers "
           "on any number of machines; prints the sweep's id.";
}

void PlanCommand::Setup(CLI::App& command) {
    AddQueueOption(command, FQueue);
    FConditions.Setup(command);
    command.add_flag("--skip-known", FSkipKnown,
                     "Store a member once per city table, however often the sweep finds it");
    AddMaxRateOption(command, FMaxRate,
                     "At most this many requests a second from all workers together on this "
                     "sweep, 1/3600 to 1000 (0: no cap)");
}

int PlanCommand::Execute(std::ostream& out, std::ostream& err) {
    TDecodeName decoder;
    TExtractCityName cityTable;
    LoadReferenceData(ProgramStorage(), decoder, cityTable);
    QString uri;
    // Both checks come before the connection, so a wrong option is reported without a server being
    // asked.
    try {
        uri = QueueUri(FQueue);
        FConditions.Check(cityTable);
    } catch (const CliRefusal& e) {
        err << e.what() << '\n';
        return 2;
    }
    const TSearchConditions c = FConditions.Conditions();
    // The sweep starts at the chosen city and takes the rest of the list: with 5 cities and
    // CityIndex 2, mid(2) leaves the last 3.
    TSweepDefinition d = SweepOfConditions(
        c, FConditions.AllCities, FConditions.Cities.mid(FConditions.CityIndex), FConditions.Pages);
    d.BaseUrl = QString::fromStdString(FConditions.BaseUrl);
    d.MailDomain = QString::fromStdString(FConditions.MailDomain);
    // Workers bring their own credentials: the password stays out of the queue.
    d.ResultDatabase = TPgUri(uri).WithoutPassword();

    // Opened in a try of its own so that an unreachable queue gives 2, while a fault during
    // planning gives 1.
    std::unique_ptr<TPgSweepLedger> ledger;
    try {
        ledger = std::make_unique<TPgSweepLedger>(uri);
    } catch (const EResultStore& e) {
        err << e.what() << '\n';
        return 2;
    }
    try {
        const qint64 id = ledger->Plan(d, FSkipKnown);
        // The cap is stored under the sweep's id, so it can only follow Plan. With 0 no cap is
        // written.
        if (FMaxRate > 0)
            TPgSitePaces(uri).SetSweepCap(id, FMaxRate);
        // The id alone on the output, for scripts; what was planned on the error stream.
        out << id << '\n';
        // The job count is cities times pages: 3 cities of 10 pages make 30 jobs.
        err << QStringLiteral("已计划扫描 %1: %2, %3 个城市, 每个城市 %4 页, 共 %5 个任务.")
                   .arg(id)
                   .arg(d.Province)
                   .arg(d.Cities.size())
                   .arg(d.PageCount)
                   .arg(d.Cities.size() * d.PageCount)
                   .toStdString()
            << '\n';
    } catch (const EResultStore& e) {
        err << e.what() << '\n';
        return 1;
    }
    return 0;
}

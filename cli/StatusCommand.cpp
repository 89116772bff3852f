/*
 * Prints a snapshot of the queue: for the chosen sweeps a summary line, a line per city and the
 * failures, then a line per site. Execute opens the ledger for reading, asks for the sweeps and
 * formats them with the two text helpers, which touch no database. Exit code 2 covers a refused
 * address, a queue that cannot be opened and an unknown sweep, and 1 a query that fails later.
 */
#include "cli/StatusCommand.h"

#include "cli/CliRefusal.h"
#include "cli/QueueOption.h"
#include "results/ResultStore.h"
#include "search/PgSitePaces.h"
#include "search/PgSweepLedger.h"
#include "search/SweepProgress.h"

#include <cmath>

namespace {

// Shared by the sweep's line and the city lines, so both show the same counts in the same order.
QString CountsText(const TJobCounts& jobs) {
    return QStringLiteral("完成 %1, 失败 %2, 等待 %3, 进行中 %4, 记录 %5")
        .arg(jobs.Done)
        .arg(jobs.Failed)
        .arg(jobs.Waiting)
        .arg(jobs.Claimed)
        .arg(jobs.Rows);
}

QString SiteText(const TSiteStatus& site) {
    QString line = QStringLiteral("站点 %1: ").arg(site.Site);
    // A rate of zero means no cap and is shown in words instead of as 0 requests a second.
    line += site.Rate > 0 ? QStringLiteral("每秒最多 %1 个请求").arg(site.Rate, 0, 'f', 1)
                          : QStringLiteral("未限速");
    line += QStringLiteral(", 同时 %1 页, 工作进程 %2").arg(site.InFlight).arg(site.Workers);
    // Rounded up so that a pause still running does not read as 0: 0.2 s left shows as 1, 12.4 s
    // as 13.
    if (site.HeldSeconds > 0)
        line += QStringLiteral(", 服务器要求暂停, 还剩 %1 秒")
                    .arg(static_cast<int>(std::ceil(site.HeldSeconds)));
    return line;
}

} // namespace

std::string StatusCommand::Description() const {
    return "Show where the shared sweeps of a PostgreSQL queue stand: per city the pages done, "
           "failed and waiting, the rows, the pages per minute and the time left.";
}

void StatusCommand::Setup(CLI::App& command) {
    AddQueueOption(command, FQueue);
    command.add_option("--sweep", FSweep, "Only this sweep (default: every sweep)");
}

int StatusCommand::Execute(std::ostream& out, std::ostream& err) {
    std::unique_ptr<TPgSweepLedger> ledger;
    try {
        // QueueUri is called inside the try because it throws CliRefusal for an address of the
        // wrong form, while the connection throws EResultStore.
        ledger = std::make_unique<TPgSweepLedger>(QueueUri(FQueue), TLedgerAccess::Read);
    } catch (const CliRefusal& e) {
        err << e.what() << '\n';
        return 2;
    } catch (const EResultStore& e) {
        err << e.what() << '\n';
        return 2;
    }
    try {
        // FSweep stays 0 when --sweep is not given, and 0 stands for all sweeps.
        const QList<TSweepStatus> sweeps = ledger->Status(FSweep, true);
        // A sweep asked for by id and not found is an error, 2; a queue without sweeps is a normal
        // state, 0. The message goes to the error stream in both cases.
        if (sweeps.isEmpty()) {
            err << (FSweep ? "队列中没有扫描 " + std::to_string(FSweep) + "."
                           : std::string("队列中没有扫描."))
                << '\n';
            return FSweep ? 2 : 0;
        }
        for (const TSweepStatus& s : sweeps) {
            QString line = QStringLiteral("扫描 %1 %2: %3 个城市, 每个城市 %4 页 | ")
                               .arg(s.Id)
                               .arg(s.Province)
                               .arg(s.CityCount)
                               .arg(s.PageCount) +
                           CountsText(s.Jobs);
            // Speed and time left are shown only while jobs are open. A negative SecondsLeft means
            // that there is no estimate and prints as "--".
            if (s.Jobs.Open() == 0)
                line += QStringLiteral(" | 已结束");
            else
                line += QStringLiteral(" | 每分钟 %1 页 | 剩余约 %2")
                            .arg(s.PagesPerMinute, 0, 'f', 1)
                            .arg(s.SecondsLeft < 0 ? QStringLiteral("--")
                                                   : DurationText(s.SecondsLeft));
            out << line.toStdString() << '\n';
            for (const TCityJobs& city : s.Cities)
                out << "  " << city.City.toStdString() << ": "
                    << CountsText(city.Jobs).toStdString() << '\n';
            // Asked for sweep by sweep while printing, so a query that fails here leaves the lines
            // already written and ends in exit code 1.
            for (const QString& failure : ledger->Failures(s.Id))
                out << "  失败: " << failure.toStdString() << '\n';
        }
        // Each site's pace as the workers share it; times are the server's. A role that may
        // read the sweeps but not the sites still gets the sweeps.
        QList<TSiteStatus> paces;
        // The inner try keeps this fault from the outer handler: the list stays empty, no site
        // lines follow and the command still returns 0.
        try {
            paces = TPgSitePaces(QueueUri(FQueue), true).Status();
        } catch (const EResultStore&) {
        }
        for (const TSiteStatus& site : paces)
            out << SiteText(site).toStdString() << '\n';
    } catch (const EResultStore& e) {
        err << e.what() << '\n';
        return 1;
    }
    return 0;
}

/*
 * Runs one queue worker from the command line and reports its totals. Execute first checks the
 * queue and the chosen sweep, then loads the reference data, builds the view, the HTTP client and
 * the worker, and lets the worker run under the interrupt handler. The worker keeps references to
 * these objects, so they are declared before it and outlive it. Status 2 means the check failed, 1
 * that the run broke off, 0 a normal end.
 */
#include "cli/WorkerCommand.h"

#include "cli/CliRefusal.h"
#include "cli/CliSearchView.h"
#include "cli/CoreApplication.h"
#include "cli/PaceOptions.h"
#include "cli/QueueOption.h"
#include "cli/StopOnInterrupt.h"
#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ReferenceData.h"
#include "results/ResultStore.h"
#include "search/HttpCli.h"
#include "search/SweepWorker.h"

#include <QCoreApplication>

std::string WorkerCommand::Description() const {
    return "Work on the jobs of shared sweeps in a PostgreSQL queue, beside workers on other "
           "machines.";
}

void WorkerCommand::Setup(CLI::App& command) {
    AddQueueOption(command, FQueue);
    command.add_option("--sweep", FSweep, "Only the jobs of this sweep (default: of every sweep)");
    command.add_flag("--sleep", FSleep, "Pause 2 to 18 seconds between pages");
    command.add_flag("--exit-when-done", FExitWhenDone,
                     "End once every job is done or failed instead of waiting for new ones");
    command.add_flag("--no-retry", FNoRetry,
                     "Count a busy answer (429, 503) or a dropped connection as a failed "
                     "attempt at once instead of waiting and asking up to 3 times more");
    command.add_option("--timeout", FTimeout, "Seconds without traffic before a page fails")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    AddPaceOptions(command, FParallel, FMaxRate);
    // Tests make the lease short to see a dead worker's job claimed again.
    command.add_option("--lease-seconds", FLeaseSeconds)->check(CLI::Range(1, 3600))->group("");
}

int WorkerCommand::Execute(std::ostream& out, std::ostream& err) {
    QString uri;
    // This ledger serves only the check and closes with the block; the worker gets the URI
    // instead. Sweep 0 stands for any sweep and skips the lookup.
    try {
        uri = QueueUri(FQueue);
        TPgSweepLedger ledger(uri);
        if (FSweep != 0 && !ledger.FindSweep(FSweep))
            throw CliRefusal("队列中没有扫描 " + std::to_string(FSweep) + ".");
    } catch (const CliRefusal& e) {
        err << e.what() << '\n';
        return 2;
    } catch (const EResultStore& e) {
        err << e.what() << '\n';
        return 2;
    }
    TDecodeName decoder;
    TExtractCityName cityTable;
    // Needed before the run, because the decoder returns empty names until its script is loaded.
    LoadReferenceData(ProgramStorage(), decoder, cityTable);

    const std::unique_ptr<QCoreApplication> ownApp = OwnCoreApplication();

    CliSearchView view(out, err, FLiveProgress);
    view.FixedSwitches.AllCity = true;
    THttpCli http{std::chrono::seconds(FTimeout)};
    TWorkerOptions options;
    options.QueueUri = uri;
    options.Sweep = FSweep;
    options.Sleep = FSleep;
    options.ExitWhenDone = FExitWhenDone;
    // The flag is negative and the option positive: --no-retry gives RetryBusy false.
    options.RetryBusy = !FNoRetry;
    options.LeaseSeconds = FLeaseSeconds;
    options.Parallel = FParallel;
    options.MaxRate = FMaxRate;
    options.IdleTimeout = std::chrono::seconds(FTimeout);
    TSweepWorker worker(
        options, http, [&decoder](const QString& token) { return decoder.GetUsername(token); },
        view);
    int status = 0;
    {
        // The handlers hold a reference to the worker, so the inner block ends them before the
        // summary and well before the worker is destroyed.
        StopOnInterrupt interrupt([&worker] { worker.Finish(); }, [&worker] { worker.Abandon(); });
        try {
            worker.Run();
        } catch (const std::exception& e) {
            // The queue could not be reached, or something no page caused went wrong.
            view.FinishProgress();
            err << e.what() << '\n';
            status = 1;
        }
    }
    // Reached after a failure too, so the pages and rows finished before the error are still
    // reported.
    view.FinishProgress();
    out << "工作进程已结束. 完成 " << worker.PagesDone() << " 页, 失败 " << worker.PagesFailed()
        << " 页, 写入记录 " << worker.Rows() << " 条";
    if (worker.Skipped() > 0)
        out << ", 跳过已有用户 " << worker.Skipped() << " 个";
    out << '\n';
    return status;
}

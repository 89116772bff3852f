// The main window's result list under a flood of rows: a worker thread pushes records
// through the window's own search view (the hand-over to the user-interface thread), page
// by page as fast as it can, while a 5 ms timer on the user-interface thread records how
// long each turn of the event loop kept it waiting.
//
//   quillon_list_stall_bench [ROWS] [MODE] [profile]   ROWS: 100000; MODE: engine | writes
//
// engine: each page as the search run does it (conditions, status texts and items,
//         switches, the rows, then the row count read back for item 5);
// writes: the rows and one status item a page, never waiting for an answer.
//
// Prints one line: mode, rows, seconds, rows/s, longest stall, 99th percentile gap, the
// processor time the thread itself used in its longest gap, then the time to scroll to the
// bottom and to select a row and clear the list. With "profile": the longest insertion into
// the list and what the event loop dispatched during the longest gap.
// QT_QPA_PLATFORM defaults to offscreen.

#include "ComponentPack/ZoDialog.h"
#include "ComponentPack/ZoMessagePresenter.h"
#include "app/CarbonStyle.h"
#include "app/DesktopServices.h"
#include "app/Main.h"
#include "app/OptionsUnit.h"
#include "app/PathBar.h"
#include "app/ResultListModel.h"
#include "app/SaveDialog.h"
#include "search/SearchView.h"
#include "search/ShutDown.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Counts message boxes instead of showing them: the run must show none.
struct TCountingPresenter final : IZoMessagePresenter {
    int Shown = 0;
    int ShowMessage(const TZoMessageRequest& request, const std::function<void()>&) override {
        ++Shown;
        std::fprintf(stderr, "message box: %s\n", request.Text.toLocal8Bit().constData());
        return 0;
    }
    bool ShowInput(QWidget*, const QString&, const QString&, QString&) override { return false; }
};

struct TNoDesktop final : IDesktopServices {
    void SetClipboardText(const QString&) override {}
    void OpenAddress(const QString&) override {}
};

struct TNoSaveDialog final : ISaveDialog {
    std::optional<QString> Execute(QWidget*, const TSaveDialogRequest&) override {
        return std::nullopt;
    }
};

struct TNoShutDown final : IShutDown {
    void ShutDown() override { std::fprintf(stderr, "shut-down requested\n"); }
};

qint64 ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double Ms(qint64 ns) {
    return static_cast<double>(ns) / 1e6;
}

// Ticks every 5 ms on the user-interface thread and keeps the time between ticks, as
// seen on the clock and as processor time the thread itself used: on a busy machine the
// first holds waits for a processor as well.
class THeartbeat {
public:
    THeartbeat() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
            const qint64 now = FClock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            FGaps.push_back(now - FLast);
            FCpuGaps.push_back(cpu - FLastCpu);
            if (OnGap)
                OnGap(now - FLast);
            FLast = now;
            FLastCpu = cpu;
        });
    }
    void Start() {
        FGaps.clear();
        FCpuGaps.clear();
        FClock.start();
        FLast = 0;
        FLastCpu = ThreadCpuNs();
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }

    std::function<void(qint64 gapNs)> OnGap;

    size_t Ticks() const { return FGaps.size(); }
    double LongestMs() const { return Longest(FGaps); }
    double LongestCpuMs() const { return Longest(FCpuGaps); }
    double PercentileMs(double p) const {
        if (FGaps.empty())
            return 0.0;
        std::vector<qint64> sorted = FGaps;
        std::sort(sorted.begin(), sorted.end());
        const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
        return Ms(sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1]);
    }

private:
    static double Longest(const std::vector<qint64>& gaps) {
        return gaps.empty() ? 0.0 : Ms(*std::max_element(gaps.begin(), gaps.end()));
    }

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLastCpu = 0;
    std::vector<qint64> FGaps;
    std::vector<qint64> FCpuGaps;
};

// With a profile asked for: what the event loop dispatched during the longest gap between
// two heartbeats, by receiver class and event type, so a stall can be traced to its steps.
class TTimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool Timing = false;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!Timing || FDepth > 0)
            return QApplication::notify(receiver, event);
        ++FDepth;
        const qint64 cpuBefore = ThreadCpuNs();
        QElapsedTimer clock;
        clock.start();
        const QEvent::Type type = event->type();
        const char* name = receiver->metaObject()->className();
        const bool done = QApplication::notify(receiver, event);
        FCurrent.push_back({clock.nsecsElapsed(), ThreadCpuNs() - cpuBefore, name, type});
        --FDepth;
        return done;
    }

    // At a heartbeat: keeps the dispatches since the last one when this gap is the longest.
    void EndGap(qint64 gapNs) {
        if (gapNs > FWorstGapNs) {
            FWorstGapNs = gapNs;
            FWorst.swap(FCurrent);
        }
        FCurrent.clear();
    }

    // Wall time beside the thread's own processor time: the difference is time the thread
    // waited for a processor (other processes on the machine) or in the event loop itself.
    void PrintWorstGap() const {
        struct TSum {
            const char* Receiver;
            QEvent::Type Type;
            int Count = 0;
            qint64 Ns = 0;
            qint64 CpuNs = 0;
            qint64 MaxCpuNs = 0;
        };
        std::vector<TSum> sums;
        for (const TDispatch& d : FWorst) {
            auto it = std::find_if(sums.begin(), sums.end(), [&](const TSum& x) {
                return x.Type == d.Type && std::strcmp(x.Receiver, d.Receiver) == 0;
            });
            if (it == sums.end())
                it = sums.insert(sums.end(), TSum{d.Receiver, d.Type});
            ++it->Count;
            it->Ns += d.Ns;
            it->CpuNs += d.CpuNs;
            it->MaxCpuNs = std::max(it->MaxCpuNs, d.CpuNs);
        }
        std::printf("  longest gap %.2f ms: count, wall ms, cpu ms, longest cpu ms, receiver, "
                    "event type\n",
                    Ms(FWorstGapNs));
        for (const TSum& x : sums)
            std::printf("  %5d %7.2f %7.2f %7.2f  %s, %d\n", x.Count, Ms(x.Ns), Ms(x.CpuNs),
                        Ms(x.MaxCpuNs), x.Receiver, static_cast<int>(x.Type));
    }

private:
    struct TDispatch {
        qint64 Ns;
        qint64 CpuNs;
        const char* Receiver;
        QEvent::Type Type;
    };
    int FDepth = 0;
    std::vector<TDispatch> FCurrent;
    std::vector<TDispatch> FWorst;
    qint64 FWorstGapNs = 0;
};

constexpr int PageSize = 50;
constexpr int StatusPageItem = 3;
constexpr int StatusCountItem = 5;

QList<TUserRecord> MakeRecords(int count) {
    QList<TUserRecord> records;
    records.reserve(count);
    const QString base = QStringLiteral("http://127.0.0.1:8080/");
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("member%1x").arg(i, 6, 10, QLatin1Char('0'));
        records.append(MakeUserRecord(name, QStringLiteral("昵称第%1号").arg(i), base,
                                      QStringLiteral("mail.test")));
    }
    return records;
}

// The worker's side: the rows page by page, returning the row count the window reports
// once the last page is in.
int PushRows(ISearchView& view, const QList<TUserRecord>& records, bool asEngine) {
    const auto total = static_cast<int>(records.size());
    int page = 0;
    for (int first = 0; first < total; first += PageSize) {
        ++page;
        const int last = std::min(first + PageSize, total);
        if (asEngine) {
            const TSearchConditions c = view.Conditions();
            view.SetStatusText(QStringLiteral("正在搜索:  ") + c.Province + QStringLiteral(" - ") +
                               c.City);
            view.SetStatusItem(StatusPageItem, QString::number(page));
            view.SetStatusText(QStringLiteral("正在处理 %1 个信息...").arg(last - first));
            const TRunSwitches switches = view.Switches();
            (void)switches;
            for (int i = first; i < last; ++i)
                view.AddResultRow(records[i]);
            view.SetStatusItem(StatusCountItem, QString::number(view.ResultRowCount()));
        } else {
            view.SetStatusItem(StatusPageItem, QString::number(page));
            for (int i = first; i < last; ++i)
                view.AddResultRow(records[i]);
            view.SetStatusItem(StatusCountItem, QString::number(last));
        }
    }
    return view.ResultRowCount();
}

// Lets the event loop run for a while (paints, layouts).
void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double TimeMs(const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    step();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication app(argc, argv);

    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("engine");
    const bool profile = argc > 3 && QByteArray(argv[3]) == "profile";
    if (rows <= 0 || (mode != QStringLiteral("engine") && mode != QStringLiteral("writes"))) {
        std::fprintf(stderr, "usage: quillon_list_stall_bench [ROWS] [engine|writes] [profile]\n");
        return 2;
    }

    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString programFolder = QDir(folder.path()).absolutePath() + QLatin1Char('/');
    QDir::setCurrent(programFolder);

    auto boxes = std::make_shared<TCountingPresenter>();
    TNoDesktop desktop;
    TNoSaveDialog saveDialog;
    TNoShutDown shutDown;
    TZoMessageBox styleBox;
    styleBox.SetPresenter(boxes);
    ApplyCarbonStyle(app, styleBox);
    TOptionsForm options(saveDialog, programFolder);
    TMainForm form(
        TMainFormServices{
            desktop, saveDialog, shutDown, TSystemSettings{}, programFolder, {}, programFolder},
        options);
    form.zoMessageBox.SetPresenter(boxes);
    form.show();
    form.activateWindow();
    RunEventsFor(300);

    const QList<TUserRecord> records = MakeRecords(rows);
    ISearchView& view = form.SearchView();
    const bool asEngine = mode == QStringLiteral("engine");

    // With a profile: the longest insertion into the list, from the model's announcement
    // to the last of the view's answers to it.
    QElapsedTimer insertClock;
    qint64 longestInsertNs = 0;
    int insertions = 0;
    if (profile) {
        QObject::connect(form.UserListModel, &QAbstractItemModel::rowsAboutToBeInserted,
                         form.UserListModel, [&] { insertClock.start(); });
        QObject::connect(
            form.UserListModel, &QAbstractItemModel::rowsInserted, form.UserListModel, [&] {
                ++insertions;
                longestInsertNs = std::max(longestInsertNs, insertClock.nsecsElapsed());
            });
    }

    THeartbeat heartbeat;
    if (profile)
        heartbeat.OnGap = [&app](qint64 gapNs) { app.EndGap(gapNs); };
    QEventLoop waiting;
    std::atomic<int> reported{-1};
    QElapsedTimer clock;
    heartbeat.Start();
    app.Timing = profile;
    clock.start();
    std::thread worker([&] {
        reported = PushRows(view, records, asEngine);
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    worker.join();
    // Whatever the last rows left for the loop (layout, paint) counts as well.
    RunEventsFor(100);
    heartbeat.Stop();
    app.Timing = false;

    const QString countShown = form.PathBar->ItemText(StatusCountItem);
    if (reported != rows || form.UserListModel->RowCount() != rows ||
        countShown != QString::number(rows) || boxes->Shown != 0) {
        std::fprintf(stderr, "wrong outcome: %d rows reported, %d listed, item 5 \"%s\"\n",
                     reported.load(), form.UserListModel->RowCount(),
                     countShown.toLocal8Bit().constData());
        return 1;
    }

    QTableView& list = *form.UserList;
    const double scrollMs = TimeMs([&] {
        list.scrollToBottom();
        form.repaint();
    });
    const QModelIndex lastShown = list.indexAt(QPoint(1, list.viewport()->height() - 2));
    const double clearMs = TimeMs([&] {
        list.selectRow(rows - 1);
        form.Clear1->trigger();
        form.repaint();
    });
    if (!lastShown.isValid() || lastShown.row() < rows - 40 ||
        form.UserListModel->RowCount() != 0) {
        std::fprintf(stderr, "scroll or clear failed: bottom row %d, %d rows left\n",
                     lastShown.row(), form.UserListModel->RowCount());
        return 1;
    }

    std::printf("%s rows %d seconds %.3f rows/s %.0f longest-stall-ms %.1f p99-gap-ms %.1f "
                "longest-stall-cpu-ms %.1f ticks %zu scroll-ms %.1f select-clear-ms %.1f\n",
                mode.toLocal8Bit().constData(), rows, seconds, rows / seconds,
                heartbeat.LongestMs(), heartbeat.PercentileMs(0.99), heartbeat.LongestCpuMs(),
                heartbeat.Ticks(), scrollMs, clearMs);
    if (profile) {
        std::printf("  %d insertions, the longest %.2f ms\n", insertions, Ms(longestInsertNs));
        app.PrintWorstGap();
    }
    return 0;
}

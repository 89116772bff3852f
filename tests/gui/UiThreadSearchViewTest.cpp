// The hand-over of the search run's calls from the worker to the window's thread.

#include "app/UiThreadSearchView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Records every call with the thread it ran on.
class TRecordingView final : public ISearchView {
public:
    QStringList Calls;
    bool OffThread = false; // a call ran away from the owner's thread
    int Rows = 0;
    int City = 0;
    TSearchConditions FixedConditions;

    TSearchConditions Conditions() override {
        Note(QStringLiteral("Conditions"));
        return FixedConditions;
    }
    TRunSwitches Switches() override {
        Note(QStringLiteral("Switches"));
        return {7, true, false, false, false};
    }
    void CheckSleep() override { Note(QStringLiteral("CheckSleep")); }
    void SetSearchGroupsEnabled(bool e) override { Note(QStringLiteral("Groups %1").arg(e)); }
    bool WriteToDatabase() override {
        Note(QStringLiteral("WriteToDatabase"));
        return true;
    }
    QString DatabasePath() override {
        Note(QStringLiteral("DatabasePath"));
        return QStringLiteral("/db");
    }
    int CityCount() override {
        Note(QStringLiteral("CityCount"));
        return 9;
    }
    QStringList CityNames() override {
        Note(QStringLiteral("CityNames"));
        return {QStringLiteral("A"), QStringLiteral("B")};
    }
    int SelectedCity() override {
        Note(QStringLiteral("SelectedCity"));
        return City;
    }
    void SelectCity(int index) override {
        Note(QStringLiteral("SelectCity %1").arg(index));
        City = index;
    }
    void SetStatusText(const QString& text) override { Note(QStringLiteral("Status ") + text); }
    void SetStatusItem(int item, const QString& text) override {
        Note(QStringLiteral("Item %1 %2").arg(item).arg(text));
    }
    void SetProgress(const TSweepProgress& p) override {
        Note(QStringLiteral("Progress %1/%2").arg(p.City).arg(p.CityCount));
    }
    void AddResultRow(const TUserRecord& r) override {
        Note(QStringLiteral("Row ") + r.Username);
        ++Rows;
    }
    int ResultRowCount() override {
        Note(QStringLiteral("RowCount"));
        return Rows;
    }
    void ShowWarning(const QString& text) override { Note(QStringLiteral("Warning ") + text); }
    void ShowError(const QString& text) override { Note(QStringLiteral("Error ") + text); }
    bool AskQuestion(const QString& text) override {
        Note(QStringLiteral("Question ") + text);
        return true;
    }

    QThread* Owner = QThread::currentThread();

private:
    void Note(const QString& call) {
        if (QThread::currentThread() != Owner)
            OffThread = true;
        Calls << call;
    }
};

} // namespace

class UiThreadSearchViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void workerCallsRunOnTheOwnerThreadInTheOrderIssued();
    void callsOnTheOwnerThreadRunAfterWaitingOnes();
    void detachAnswersAWaitingWorkerAndThenServesTheShownState();
    void aWorkerThatKeepsTheQueueFullLeavesTheLoopItsTurns_data();
    void aWorkerThatKeepsTheQueueFullLeavesTheLoopItsTurns();
};

void UiThreadSearchViewTest::workerCallsRunOnTheOwnerThreadInTheOrderIssued() {
    TRecordingView inner;
    TUiThreadSearchView view(inner);
    QStringList expected;
    std::atomic<bool> done{false};
    int countSeen = -1;
    std::thread worker([&] {
        for (int page = 1; page <= 50; ++page) {
            view.SetStatusText(QStringLiteral("page %1").arg(page));
            for (int i = 0; i < 3; ++i)
                view.AddResultRow({QStringLiteral("u%1-%2").arg(page).arg(i), {}, {}, {}});
            view.SetStatusItem(3, QString::number(page));
            countSeen = view.ResultRowCount(); // sees every row issued before it
            if (countSeen != page * 3)
                break;
        }
        done = true;
    });
    for (int page = 1; page <= 50; ++page) {
        expected << QStringLiteral("Status page %1").arg(page);
        for (int i = 0; i < 3; ++i)
            expected << QStringLiteral("Row u%1-%2").arg(page).arg(i);
        expected << QStringLiteral("Item 3 %1").arg(page) << QStringLiteral("RowCount");
    }
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    worker.join();
    QCOMPARE(countSeen, 150);
    QVERIFY(!inner.OffThread);
    QCOMPARE(inner.Calls, expected);
}

void UiThreadSearchViewTest::callsOnTheOwnerThreadRunAfterWaitingOnes() {
    TRecordingView inner;
    TUiThreadSearchView view(inner);
    std::thread worker([&] {
        view.SetStatusText(QStringLiteral("from worker"));
        view.SelectCity(4);
    });
    worker.join(); // both writes wait in the queue; no event has run yet
    QVERIFY(inner.Calls.isEmpty());
    QCOMPARE(view.SelectedCity(), 4);
    QCOMPARE(inner.Calls,
             (QStringList{QStringLiteral("Status from worker"), QStringLiteral("SelectCity 4"),
                          QStringLiteral("SelectedCity")}));
}

void UiThreadSearchViewTest::detachAnswersAWaitingWorkerAndThenServesTheShownState() {
    TRecordingView inner;
    inner.City = 2;
    inner.FixedConditions.City = QStringLiteral("c");
    TUiThreadSearchView view(inner);
    std::atomic<int> stage{0};
    std::atomic<bool> release{false};
    TRunSwitches seen;
    int cityAfter = -1;
    int rowsAfter = -1;
    std::thread worker([&] {
        view.AddResultRow({QStringLiteral("a"), {}, {}, {}});
        stage = 1;
        seen = view.Switches(); // waits: this thread does not run events
        stage = 2;
        while (!release)
            std::this_thread::yield();
        // Detached: no waiting, no widget touched.
        view.SetStatusText(QStringLiteral("dropped"));
        view.AddResultRow({QStringLiteral("b"), {}, {}, {}});
        view.SelectCity(5);
        view.CheckSleep();
        cityAfter = view.SelectedCity();
        rowsAfter = view.ResultRowCount();
        seen = view.Switches();
        stage = 3;
    });
    while (stage < 1)
        std::this_thread::yield();
    QThread::msleep(50); // let the read join the queue
    // The owner blocks instead of running events, as a closing window waiting for the run.
    view.Detach();
    QVERIFY(view.Detached());
    QElapsedTimer timer;
    timer.start();
    while (stage < 2 && timer.elapsed() < 5000)
        std::this_thread::yield();
    QCOMPARE(stage.load(), 2);
    QCOMPARE(seen.PageCount, 7);
    const QStringList beforeRelease = inner.Calls;
    release = true;
    worker.join();
    QCOMPARE(stage.load(), 3);
    QCOMPARE(inner.Calls, beforeRelease);
    QCOMPARE(inner.Calls.mid(0, 2),
             (QStringList{QStringLiteral("Row a"), QStringLiteral("Switches")}));
    QCOMPARE(cityAfter, 5);
    QCOMPARE(rowsAfter, 2);
    QVERIFY(seen.Sleep);
    QCOMPARE(view.Conditions().City, QStringLiteral("c")); // the owner still reads live
    QVERIFY(!inner.OffThread);
}

void UiThreadSearchViewTest::aWorkerThatKeepsTheQueueFullLeavesTheLoopItsTurns_data() {
    QTest::addColumn<bool>("reads");
    QTest::newRow("a read after every row") << true; // answered at once, it asks again
    QTest::newRow("rows only") << false;             // one long queue
}

void UiThreadSearchViewTest::aWorkerThatKeepsTheQueueFullLeavesTheLoopItsTurns() {
    QFETCH(bool, reads);
    TRecordingView inner;
    TUiThreadSearchView view(inner);
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    connect(&heartbeat, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    clock.start();
    heartbeat.start();
    std::thread worker([&] {
        QElapsedTimer own;
        own.start();
        while (own.elapsed() < 500 && sent < 200000) {
            view.AddResultRow({QString::number(sent), {}, {}, {}});
            ++sent;
            if (reads)
                view.ResultRowCount();
        }
        view.ResultRowCount(); // everything before it has run
        done = true;
    });
    // A plain event loop, as the window runs (QTRY's waits sleep between turns).
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done || clock.elapsed() > 60000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    QVERIFY(done.load());
    worker.join();
    // Starved, the loop would not tick again until the worker stopped asking.
    QVERIFY2(longestGap < 200, qPrintable(QStringLiteral("%1 ms without a tick, %2 ticks, %3 rows")
                                              .arg(longestGap)
                                              .arg(ticks)
                                              .arg(sent.load())));
    QVERIFY2(sent > 1000, qPrintable(QStringLiteral("%1 rows").arg(sent.load())));
    QCOMPARE(inner.Rows, sent.load());
    // In the order sent: rows "0", "1", ... between the reads.
    int next = 0;
    for (const QString& call : std::as_const(inner.Calls)) {
        if (!call.startsWith(QStringLiteral("Row ")))
            continue;
        if (call != QStringLiteral("Row %1").arg(next))
            QFAIL(qPrintable(call + QStringLiteral(" where row %1 was due").arg(next)));
        ++next;
    }
    QCOMPARE(next, sent.load());
    QVERIFY(!inner.OffThread);
}

QTEST_GUILESS_MAIN(UiThreadSearchViewTest)
#include "UiThreadSearchViewTest.moc"

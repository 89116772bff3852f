// Searches from the window against the demo directory on loopback.

#include "MainFormHarness.h"

#include "ComponentPack/ZoStdCtrls.h"
#include "app/BannerGroupBox.h"
#include "app/PageSpinBox.h"
#include "app/PathBar.h"
#include "app/ResultListModel.h"
#include "search/SQLiteSweepLedger.h"
#include "search/SearchRun.h"
#include "tests/integration/DemoDirectoryProcess.h"
#include "tests/integration/DemoExpectations.h"
#include "tests/integration/LoggedArrivals.h"
#include "tests/integration/StoredTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

#include <sqlite3.h>

namespace {

// Drives the main window with mouse clicks against a demo server process, then checks the list,
// the status bar, the message boxes and the SQLite file against each other. Each test starts its
// own server and builds a TMainFormHarness on a temporary folder; where a run is to finish, it
// waits for SearchEnded through a QSignalSpy before reading final counts. Path bar items 1, 3 and
// 5 are read as the message, the page under way (0 once ended) and the record count. Expected rows
// come from the demo directory's own calculation or from an earlier run.
int TableRows(const QString& file, const QString& table) {
    return static_cast<int>(StoredRows(file, table).size());
}

// The journal mode the file's header records: 1 rollback journal, 2 write-ahead log.
int JournalHeaderByte(const QString& file) {
    // The SQLite header keeps its write version at offset 18, so 20 bytes are enough. A file that
    // cannot be opened or is shorter gives -1, which matches neither mode.
    QFile f(file);
    const QByteArray header = f.open(QIODevice::ReadOnly) ? f.read(20) : QByteArray();
    return header.size() == 20 ? header[18] : -1;
}

// True only when both groups are enabled. A false result does not prove that both are disabled,
// which is why searchFromTheWindow tests each group by itself while a run is active.
bool GroupsEnabled(const TMainForm& f) {
    return f.Group_SearchMode->isEnabled() && f.Group_RunOptions->isEnabled();
}

} // namespace

// Holds nothing but the temporary folder, so tests share no window, server or database. The class
// is defined in a .cpp file and uses Q_OBJECT, so the .moc include at the end is needed for it to
// link.
class MainFormSearchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(FDir.isValid()); }
    // Runs after every test and every data row, once the test's local harness and server are gone.
    // The assignment makes a new folder, so the next row finds no database, ledger or Config.ini;
    // init then checks that the folder could be made.
    void cleanup() {
        FDir.remove();
        FDir = {};
    }

    void searchFromTheWindow();
    void pagesInFlightShowTheirPace();
    void theRateCapHoldsOnePageAtATime();
    void allCitiesMovesTheCitySelection();
    void busyWarningAndStopDuringAPause();
    void closeDuringARun();
    void closeDuringAHangingPageEndsAtOnceAndNeverPowersOff();
    void eachRunFilesItsRowsUnderItsCity();
    void aTableThatCannotBeMadeIsReported();
    void aDatabaseFaultShowsItsErrorBox();
    void aLockedLedgerNeverHoldsUpTheWindow();
    void theDatabaseChosenInOptionsIsTheOneWritten();
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row.
    void anInterruptedSearchAsksToContinue_data();
    void anInterruptedSearchAsksToContinue();
    void aSweepOfAnotherPageCountIsContinuedWithItsOwn_data();
    void aSweepOfAnotherPageCountIsContinuedWithItsOwn();
    void theRecordCountCountsRecords_data();
    void theRecordCountCountsRecords();
    void aRunEndedByFailedPagesSaysWhy();

private:
    QTemporaryDir FDir;
};

void MainFormSearchTest::searchFromTheWindow() {
    // The 300 ms delay keeps page 2 away long enough for the state after page 1 to be observed.
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("10"),
                                 QStringLiteral("--delay-ms"), QStringLiteral("300")});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    h.Options.Check_WriteTodb3->setChecked(true);
    f.SE_Page->setValue(3);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);

    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    // No wait stands between the click and these checks: the run must be active and both groups
    // locked by the time the click returns.
    QVERIFY(f.SearchRun().Active());
    QVERIFY(!f.Group_SearchMode->isEnabled() && !f.Group_RunOptions->isEnabled());
    QVERIFY(f.Btn_Save->isEnabled() && f.UserList->isEnabled());
    // Rows appear page by page while the run goes on.
    QTRY_COMPARE_WITH_TIMEOUT(f.PathBar->ItemText(3), QStringLiteral("1"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.PathBar->ItemText(5) != QStringLiteral("0"), 5000);
    // Checked again after the rows arrived: if page 2 were already under way, the count read next
    // might not be that of page 1 alone.
    QCOMPARE(f.PathBar->ItemText(3), QStringLiteral("1"));
    const int firstPage = f.PathBar->ItemText(5).toInt();
    QVERIFY(firstPage > 0 && firstPage <= 10);
    QCOMPARE(f.UserListModel->RowCount(), firstPage);
    QVERIFY(ended.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);

    const int rows = f.UserListModel->RowCount();
    // Three pages of at most 10 members cannot exceed 30. With 9 rows on the first page, the total
    // must lie between 19 and 30, so a run that stopped after page 1 fails here.
    QVERIFY(rows > 2 * firstPage && rows <= 30);
    QCOMPARE(f.PathBar->ItemText(5), QString::number(rows));
    QCOMPARE(f.PathBar->ItemText(3), QStringLiteral("0"));
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("搜索已停止."));
    QVERIFY(GroupsEnabled(f));
    QVERIFY(h.Boxes.Shown.isEmpty());
    const TUserRecord first = f.UserListModel->Row(0);
    QVERIFY(first.URL.startsWith(server.baseUrl()));
    QCOMPARE(first.URL, server.baseUrl() + first.Username);
    QVERIFY(first.EMail.endsWith(QStringLiteral("@mail.test")));
    QCOMPARE(f.SearchRun().CurrentTableName, QStringLiteral("东城区"));
    QCOMPARE(TableRows(h.Folder + QStringLiteral("Data/Data.db3"), QStringLiteral("东城区")), rows);

    // A second run adds its rows below the first.
    f.SE_Page->setValue(1);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 20000);
    // The second run reads page 1 only. With 27 rows listed and 9 on the first page, the list must
    // grow to 36, and row 27 must equal row 0 because both come from the same entry.
    QCOMPARE(f.UserListModel->RowCount(), rows + firstPage);
    QCOMPARE(f.UserListModel->Row(rows), first);
}

// Pages in flight from the options: the status bar leads with the pace while the run goes
// on, and the rows are those of a run one page at a time.
void MainFormSearchTest::pagesInFlightShowTheirPace() {
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("10"),
                                 QStringLiteral("--delay-ms"), QStringLiteral("300")});
    // Each call has its own folder and window, so the second run finds no database or ledger of
    // the first. Both use the same server, which keeps the URLs in the rows comparable.
    const auto search = [&](int parallel, QStringList* paces) {
        QTemporaryDir dir;
        TMainFormHarness h(dir.path(),
                           TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
        // QVERIFY returns without a value on failure and so cannot be used in this lambda. An
        // empty list stands for failure instead, and the checks on one and many below turn it into
        // a failed test.
        if (!h.ShowAndActivate())
            return QList<QStringList>();
        TMainForm& f = h.Form;
        h.Options.Check_WriteTodb3->setChecked(true);
        h.Options.SE_Parallel->setValue(parallel);
        f.SE_Page->setValue(8);
        QSignalSpy ended(&f, &TMainForm::SearchEnded);
        QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
        // Allows at most 4 pages in flight, the larger of the two settings tried.
        const QRegularExpression pace(QStringLiteral("^并发 [0-4] \\| 每分钟 \\d+ 页$"));
        // Samples the status bar every 5 ms because the pace is shown only while the run goes on.
        // 20000 ms of nominal waiting bounds the loop if the run never ends.
        for (int waited = 0; ended.isEmpty() && waited < 20000; waited += 5) {
            QTest::qWait(5);
            if (pace.match(f.PathBar->Position()).hasMatch())
                *paces << f.PathBar->Position();
        }
        if (ended.isEmpty() || f.PathBar->ItemText(1) != QStringLiteral("搜索已停止."))
            return QList<QStringList>();
        const QList<QStringList> stored =
            StoredRows(h.Folder + QStringLiteral("Data/Data.db3"), QStringLiteral("东城区"));
        // Listed and stored rows must agree in number before the stored ones are handed back for
        // comparison.
        return f.UserListModel->RowCount() == stored.size() ? stored : QList<QStringList>();
    };
    QStringList oneAtATime, inFlight;
    const QList<QStringList> one = search(1, &oneAtATime);
    const QList<QStringList> many = search(4, &inFlight);
    // More than 56 rows over eight pages, so two empty or nearly empty results cannot pass as
    // equal.
    QVERIFY(one.size() > 7 * 8); // eight pages of about 10 members
    // Compares order as well as content: pages that arrive out of turn must still be stored in
    // page order.
    QCOMPARE(many, one);
    QVERIFY(oneAtATime.isEmpty());
    QVERIFY(!inFlight.isEmpty());
}

// 每秒最多请求数 spaces the requests at 同时请求页数 1 too; a rate no run could keep is
// refused at Start, before any request.
void MainFormSearchTest::theRateCapHoldsOnePageAtATime() {
    const QString times = FDir.filePath(QStringLiteral("times.log"));
    DemoDirectoryProcess server({QStringLiteral("--log-times"), times});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    h.Options.SE_Parallel->setValue(1);
    // Below the lower limit of 1/3600, which is about 0.00028, so Start must refuse it.
    h.Options.SE_MaxRate->setValue(0.0001);
    f.SE_Page->setValue(5);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QCOMPARE(h.Boxes.Shown, QStringList{QStringLiteral(
                                "error: 每秒最多请求数应为 0 (不限) 或 1/3600 到 1000 之间的"
                                "数, 而不是 0.0001.")});
    QVERIFY(GroupsEnabled(f));
    // Gives a request sent by mistake time to reach the server's log before the log is checked for
    // being empty.
    QTest::qWait(300);
    QVERIFY(LoggedArrivals(times).isEmpty());

    h.Options.SE_MaxRate->setValue(4);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    const QList<LoggedArrival> arrivals = LoggedArrivals(times);
    // Must come before the loop, which would pass without checking anything if fewer than two
    // requests had been logged.
    QCOMPARE(arrivals.size(), 5);
    // A rate of 4 a second spaces requests 250 ms apart. The limit of 0.22 s leaves 30 ms for
    // jitter between sending and logging; five arrivals give four gaps to check.
    for (qsizetype i = 1; i < arrivals.size(); ++i)
        QVERIFY2(arrivals[i].seconds - arrivals[i - 1].seconds >= 0.22,
                 qPrintable(QString::number(arrivals[i].seconds - arrivals[i - 1].seconds)));
}

void MainFormSearchTest::allCitiesMovesTheCitySelection() {
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("5")});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    const int cities = f.Cb_CityList->count();
    // More than three cities, so that the start index below is not the first city and the test can
    // tell a sweep from the selection from a sweep of the whole list.
    QVERIFY(cities > 3);
    f.Cb_CityList->setCurrentIndex(cities - 3);
    f.Check_AllCity->setChecked(true);
    f.Check_ShutDown->setChecked(true);
    f.SE_Page->setValue(1); // one page a city: no pause between pages
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    const int rows = f.UserListModel->RowCount();
    // Three cities with one page each and at most 5 members a page: from 3 rows, if each gives at
    // least one, up to 15.
    QVERIFY(rows >= 3 && rows <= 15);
    QCOMPARE(f.PathBar->ItemText(5), QString::number(rows));
    // The selection follows the sweep from index cities - 3 and stays on the last city.
    QCOMPARE(f.Cb_CityList->currentIndex(), cities - 1);
    QVERIFY(f.Check_Sleep->isChecked()); // an all-cities run switches pausing on
    QCOMPARE(h.ShutDown.Calls, 1);       // the recording stand-in, never the real one
}

void MainFormSearchTest::busyWarningAndStopDuringAPause() {
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("4")});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    f.Check_Sleep->setChecked(true);
    f.SE_Page->setValue(5);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    // The message ends this way only while the run pauses between pages, so page 1 is complete and
    // page 2 has not been asked for. That makes the row count read next a stable one.
    QTRY_VERIFY_WITH_TIMEOUT(f.PathBar->ItemText(1).endsWith(QStringLiteral(" 秒 - 后执行.")),
                             10000);
    const int firstPage = f.UserListModel->RowCount();
    QVERIFY(firstPage > 0);

    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    // The second click on Start must only warn; the run already active goes on and is not
    // replaced.
    QCOMPARE(h.Boxes.Shown, QStringList{QStringLiteral("warning: 软件正在搜索中,您可选择停止.")});
    QVERIFY(f.SearchRun().Active());

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(f.Btn_Stop, Qt::LeftButton);
    // The wait is longer than the 2500 ms allowed below, so a slow stop is reported with its
    // measured time rather than as a bare timeout.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(f.UserListModel->RowCount(), firstPage); // the page before the pause only
    QCOMPARE(f.PathBar->ItemText(3), QStringLiteral("0"));
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("搜索已停止."));
    QVERIFY(GroupsEnabled(f));
}

void MainFormSearchTest::closeDuringARun() {
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("10"),
                                 QStringLiteral("--delay-ms"), QStringLiteral("300")});
    // Declared outside the block because the comparison with the database happens after the
    // harness is destroyed. Only then is the window's hold on the file gone, so that the journal
    // mode and the missing -wal file can be checked.
    int listRows = 0;
    {
        TMainFormHarness h(FDir.path(),
                           TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
        QVERIFY(h.ShowAndActivate());
        TMainForm& f = h.Form;
        h.Options.Check_WriteTodb3->setChecked(true);
        f.SE_Page->setValue(50);
        QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
        // Page 2 under way means that page 1 has been listed, so listRows is above zero while 48
        // or more pages are still to come.
        QTRY_COMPARE_WITH_TIMEOUT(f.PathBar->ItemText(3), QStringLiteral("2"), 10000);
        listRows = f.UserListModel->RowCount();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(f.close());
        // Nothing is waited for after close: the run must already be over when close returns.
        QVERIFY(!f.SearchRun().Active());
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(QFileInfo::exists(h.ConfigFile()));
        QVERIFY(h.Boxes.Shown.isEmpty());
    }
    // Every row of the pages read is in the file, page by page in order, and the file is
    // back in its own rollback-journal mode with no log beside it.
    const QString db = FDir.filePath(QStringLiteral("Data/Data.db3"));
    const QList<QStringList> stored = StoredRows(db, QStringLiteral("东城区"));
    // The file may hold more rows than were listed, since a further page can be stored between
    // reading listRows and the end of the close. It must never hold fewer.
    QVERIFY2(stored.size() >= listRows && listRows > 0,
             qPrintable(QStringLiteral("%1 stored, %2 listed").arg(stored.size()).arg(listRows)));
    // Whole pages are added until they cover the stored rows, so the comparison also proves that
    // no page was stored in part. With pages of 10 and 9 members, 19 stored rows match, but 14
    // would be compared with 19 and fail.
    QList<QStringList> expected;
    for (int page = 1; expected.size() < stored.size(); ++page)
        for (const TUserRecord& r :
             ExpectedRecords(QStringLiteral("北京市"), QStringLiteral("东城区"), page,
                             server.baseUrl(), QStringLiteral("mail.test"), 10))
            expected << r.Values();
    QCOMPARE(stored, expected);
    // 1 is the rollback journal; a file left in write-ahead mode would show 2.
    QCOMPARE(JournalHeaderByte(db), 1);
    QVERIFY(!QFileInfo::exists(db + QStringLiteral("-wal")));
}

void MainFormSearchTest::closeDuringAHangingPageEndsAtOnceAndNeverPowersOff() {
    DemoDirectoryProcess server({QStringLiteral("--stall-pages"), QStringLiteral("1")});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    h.Options.Check_WriteTodb3->setChecked(true);
    f.Check_AllCity->setChecked(true);
    f.Check_ShutDown->setChecked(true);
    f.SE_Page->setValue(1);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    // An all-cities sweep shows where it stands on a line of its own, beside the message.
    const QString where = QStringLiteral("城市 1/%1 ").arg(f.Cb_CityList->count());
    const QString searching = QStringLiteral("正在搜索:  %1 - %2")
                                  .arg(f.Cb_Province->currentText(), f.Cb_CityList->itemText(0));
    // Both texts must be right at the same moment: the position line for city 1 and the message
    // naming that city.
    QTRY_VERIFY_WITH_TIMEOUT(
        f.PathBar->Position().startsWith(where) && f.PathBar->ItemText(1) == searching, 10000);
    QTest::qWait(300); // the first city's page hangs after its head
    QElapsedTimer timer;
    timer.start();
    QVERIFY(f.close());
    QVERIFY(!f.SearchRun().Active());
    // The stalled page never completes by itself, so closing has to abandon the request rather
    // than wait for it.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    // The shut-down box is ticked, yet a sweep cut short by closing the window must not count as
    // finished. In allCitiesMovesTheCitySelection a completed sweep gives exactly one call.
    QCOMPARE(h.ShutDown.Calls, 0);
    QVERIFY(h.Boxes.Shown.isEmpty());
    QCOMPARE(TableRows(h.Folder + QStringLiteral("Data/Data.db3"), f.Cb_CityList->itemText(0)), 0);
}

void MainFormSearchTest::eachRunFilesItsRowsUnderItsCity() {
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("5")});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    h.Options.Check_WriteTodb3->setChecked(true);
    f.SE_Page->setValue(1);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    const QString db = h.Folder + QStringLiteral("Data/Data.db3");
    const QString first = f.Cb_CityList->itemText(0);
    const QString second = f.Cb_CityList->itemText(1);

    f.Cb_CityList->setCurrentIndex(0);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    const int firstRows = f.UserListModel->RowCount();
    f.Cb_CityList->setCurrentIndex(1);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 20000);
    // The list keeps the rows of earlier runs, so those of the second run are the difference. If
    // it grows from 5 to 9 rows, the second city gave 4.
    const int secondRows = f.UserListModel->RowCount() - firstRows;
    QVERIFY(firstRows > 0 && secondRows > 0);
    QCOMPARE(TableRows(db, first), firstRows);
    QCOMPARE(TableRows(db, second), secondRows);

    // The file went away between runs: the next run makes it and its table again.
    QVERIFY(QFile::remove(db));
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 3, 20000);
    // The same city and page give the same number of rows. Had the old table survived, it would
    // now hold twice as many.
    QCOMPARE(TableRows(db, second), secondRows);
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("搜索已停止."));
    QVERIFY(h.Boxes.Shown.isEmpty());
}

void MainFormSearchTest::aTableThatCannotBeMadeIsReported() {
    DemoDirectoryProcess server;
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    const QString db = h.Folder + QStringLiteral("Data/Data.db3");
    // SQLite keeps tables and indexes in one namespace, so an index bearing the city's name blocks
    // a table of that name. The city name is quoted as an identifier and passed as UTF-8.
    const QByteArray sql = "CREATE TABLE other (x); CREATE INDEX \"" +
                           f.Cb_CityList->currentText().toUtf8() + "\" ON other (x);";
    QVERIFY(RunSql(db, sql.constData()));
    h.Options.Check_WriteTodb3->setChecked(true);
    f.SE_Page->setValue(1);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    // The run still reports its end here, unlike a start refused for a missing folder, which gives
    // no SearchEnded at all.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    const QString error =
        QStringLiteral("数据库 \"%1\" 中已有名为 \"%2\" 的索引, 不是可以写入的表. 请删除或改名它, "
                       "或换一个数据库文件.")
            .arg(QDir::toNativeSeparators(db), f.Cb_CityList->currentText());
    QCOMPARE(h.Boxes.Shown, QStringList{QStringLiteral("error: ") + error});
    QCOMPARE(f.PathBar->ItemText(1), error);
    QCOMPARE(f.UserListModel->RowCount(), 0);
    QVERIFY(GroupsEnabled(f));
}

// A write the database refuses on page 2 ends the run with an error box naming the file;
// the list shows only the rows the file holds.
void MainFormSearchTest::aDatabaseFaultShowsItsErrorBox() {
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("10")});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    const QString db = h.Folder + QStringLiteral("Data/Data.db3");
    const QString city = f.Cb_CityList->currentText();
    // Worked out before the run so that the database can be set to refuse rows exactly after page
    // 1. Page 2 then meets the fault with page 1 already stored.
    const int page1 =
        static_cast<int>(ExpectedRecords(QStringLiteral("北京市"), city, 1, server.baseUrl(),
                                         QStringLiteral("mail.test"), 10)
                             .size());
    QVERIFY(FillsUpAfter(db, city, page1));
    h.Options.Check_WriteTodb3->setChecked(true);
    f.SE_Page->setValue(3);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    // SQLite's code 19 is a constraint failure, while a disk that is really full gives 13. The
    // expected text therefore pairs 19 with this wording, and changing how FillsUpAfter causes the
    // fault may change it.
    const QString error =
        QStringLiteral(
            "数据库 \"%1\" 出错, 搜索已停止: SQLite3 Error 19 - database or disk is full")
            .arg(QDir::toNativeSeparators(db));
    QCOMPARE(h.Boxes.Shown, QStringList{QStringLiteral("error: ") + error});
    QCOMPARE(f.PathBar->ItemText(1), error);
    // The refused rows of page 2 must not be listed either, so the list and the table both stop at
    // page1 rows.
    QCOMPARE(f.UserListModel->RowCount(), page1);
    QCOMPARE(TableRows(db, city), page1);
    QVERIFY(GroupsEnabled(f));
}

// Another program holding the ledger locked costs a click no more than a moment: the error
// box names the ledger, and the window is idle again at once.
void MainFormSearchTest::aLockedLedgerNeverHoldsUpTheWindow() {
    DemoDirectoryProcess server;
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    const QString ledger = h.Folder + QStringLiteral("Data/Sweeps.db3");
    { TSQLiteSweepLedger made(ledger); }
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(ledger.toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without anything being written, and holds it
    // until the transaction ends. The ledger has to exist already, which is why it is made and
    // closed just before.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    h.Options.Check_WriteTodb3->setChecked(true);
    f.SE_Page->setValue(1);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    // Read straight after the click returns, so it measures how long the click handler kept the
    // window from responding.
    const qint64 held = timer.elapsed();
    // Closing the connection rolls back its transaction and frees the lock. It comes before the
    // checks because a failing check leaves the function and would skip it.
    sqlite3_close(other);
    QVERIFY2(held < 1500, qPrintable(QString::number(held)));
    QCOMPARE(h.Boxes.Shown,
             QStringList{QStringLiteral("error: 搜索进度文件 \"%1\" 出错: SQLite3 Error 5 - "
                                        "database is locked")
                             .arg(QDir::toNativeSeparators(ledger))});
    QVERIFY(!f.SearchRun().Active());
    QVERIFY(GroupsEnabled(f));
}

// A new file picked in the options dialog gets the rows; one in a folder that does not
// exist stops the run before it starts, with the reason.
void MainFormSearchTest::theDatabaseChosenInOptionsIsTheOneWritten() {
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("5")});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    h.Options.Check_WriteTodb3->setChecked(true);
    f.SE_Page->setValue(1);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    const QString chosen = FDir.filePath(QStringLiteral("chosen.db3"));
    h.Options.Edit_DataFile->setText(QDir::toNativeSeparators(chosen));

    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QVERIFY(h.Boxes.Shown.isEmpty());
    const int rows = f.UserListModel->RowCount();
    QVERIFY(rows > 0);
    QCOMPARE(TableRows(chosen, f.Cb_CityList->currentText()), rows);
    // The default database must not appear beside the chosen one.
    QVERIFY(!QFileInfo::exists(h.Folder + QStringLiteral("Data/Data.db3")));

    const QString nowhere = FDir.filePath(QStringLiteral("nowhere/x.db3"));
    h.Options.Edit_DataFile->setText(QDir::toNativeSeparators(nowhere));
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QCOMPARE(h.Boxes.Shown,
             QStringList{QStringLiteral("error: 数据库文件 \"%1\" 所在的文件夹不存在, "
                                        "请在选项中重新选择.")
                             .arg(QDir::toNativeSeparators(nowhere))});
    QVERIFY(!f.SearchRun().Active());
    QVERIFY(GroupsEnabled(f));
    // Leaves time for a late SearchEnded; the count must stay at 1, the end of the first run.
    QTest::qWait(200);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(f.UserListModel->RowCount(), rows);
    // The missing folder must not have been created while the run was being refused.
    QVERIFY(!QFileInfo::exists(FDir.filePath(QStringLiteral("nowhere"))));
    QVERIFY(!QFileInfo::exists(h.Folder + QStringLiteral("Data/Data.db3")));
}

// Supplies main with an application object that can show widgets. It may stand before the
// remaining test bodies because the class is already complete and those bodies are only needed at
// link time.
QTEST_MAIN(MainFormSearchTest)
void MainFormSearchTest::anInterruptedSearchAsksToContinue_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("pagesAsked");  // by the second run
    QTest::addColumn<int>("storedPages"); // in the table at the end
    // Of three pages, page 1 is stored and page 2 is interrupted. Going on asks for pages 2 and 3,
    // giving 1 + 2 = 3 stored pages; starting over asks for all three, giving 1 + 3 = 4 because
    // the old rows stay.
    QTest::newRow("yes: from page 2 on") << true << 2 << 3;
    QTest::newRow("no: all over again") << false << 3 << 4;
}

// Stopped while page 2 is under way, the same search started again asks whether to go on
// where it stopped; yes asks for the pages not done only, no starts over.
void MainFormSearchTest::anInterruptedSearchAsksToContinue() {
    QFETCH(bool, answer);
    QFETCH(int, pagesAsked);
    QFETCH(int, storedPages);
    const QString log = FDir.filePath(QStringLiteral("requests.log"));
    DemoDirectoryProcess server({QStringLiteral("--delay-ms"), QStringLiteral("400"),
                                 QStringLiteral("--log-requests"), log});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    h.Options.Check_WriteTodb3->setChecked(true);
    f.SE_Page->setValue(3);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    const QString db = h.Folder + QStringLiteral("Data/Data.db3");
    const QString city = f.Cb_CityList->currentText();
    // Counts the requests logged so far, including those not answered yet. A log that cannot be
    // opened counts as 0, so the lambda can be polled before the first request.
    const auto asked = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count("GET ")) : 0;
    };

    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.PathBar->ItemText(3), QStringLiteral("1"), 10000);
    // The second request has reached the server but its answer is delayed by 400 ms, so Stop lands
    // while page 2 is in flight. Without this wait, the stop could come before page 2 was asked
    // for and the count of requests below would differ.
    QTRY_COMPARE_WITH_TIMEOUT(asked(), 2, 10000);
    QTest::mouseClick(f.Btn_Stop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    const int pageRows = TableRows(db, city);
    QVERIFY(pageRows > 0);
    QVERIFY(h.Boxes.Shown.isEmpty());

    // Set before the click, because the presenter gives this answer as soon as the question is
    // shown.
    h.Boxes.Answer = answer;
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 20000);
    // The question says what each answer does to the rows already stored.
    QCOMPARE(h.Boxes.Shown,
             QStringList{QStringLiteral("question: 上次的搜索在 %1 共 3 页, 第 2 页中断, 是否从中断"
                                        "处继续? 选 \"否\" 则从第 1 页重新开始: 上次已写入的 %2 "
                                        "行留在数据库中, 已读过的页会再写入一次.")
                             .arg(city)
                             .arg(pageRows)});
    // The log covers both runs: two requests from the first, then 2 for yes or 3 for no, making 4
    // or 5.
    QCOMPARE(asked(), 2 + pagesAsked);
    // Relies on pages 1 to 3 giving as many records as page 1. With 40 rows a page, yes must leave
    // 120 rows and no must leave 160.
    QCOMPARE(TableRows(db, city), storedPages * pageRows);

    // Finished now: the same search started again asks nothing.
    h.Boxes.Shown.clear();
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 3, 20000);
    QVERIFY(h.Boxes.Shown.isEmpty());
}

void MainFormSearchTest::aSweepOfAnotherPageCountIsContinuedWithItsOwn_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("pagesAsked"); // by the second run
    QTest::addColumn<int>("pageBox");    // after the second run
    // Pages 3 to 100 are 98 requests, and the page box takes over the 100 of the sweep being
    // continued. On no, the box keeps its 5 and just those five pages are asked for.
    QTest::newRow("yes: pages 3 to 100") << true << 98 << 100;
    QTest::newRow("no: pages 1 to 5 afresh") << false << 5 << 5;
}

// A search of 100 pages stopped on page 3 comes back after a restart with the page box at 5
// (a stored 100 is not restored). Start still finds it by its conditions and names its page
// count; yes goes on to its page 100, no starts the 5 pages afresh and the stopped sweep is
// not offered again.
void MainFormSearchTest::aSweepOfAnotherPageCountIsContinuedWithItsOwn() {
    QFETCH(bool, answer);
    QFETCH(int, pagesAsked);
    QFETCH(int, pageBox);
    const QString log = FDir.filePath(QStringLiteral("requests.log"));
    // A city has members on its first 4 pages only, so a sweep of 100 pages stays quick while
    // every page is still asked for. Page 3 is first met with a busy reply, which gives the test a
    // fixed place to stop.
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("5"),
                                 QStringLiteral("--pages-per-city"), QStringLiteral("4"),
                                 QStringLiteral("--busy-page"), QStringLiteral("3=429:60"),
                                 QStringLiteral("--log-requests"), log});
    const TSystemSettings settings{server.baseUrl(), QStringLiteral("mail.test")};
    const QString db = FDir.filePath(QStringLiteral("Data/Data.db3"));
    const auto asked = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count("GET ")) : 0;
    };
    // Known only once the first window is up, so rowsOfPages captures it by reference and must not
    // be called before it is set.
    QString city;
    const auto rowsOfPages = [&](int first, int last) {
        QList<QStringList> rows;
        for (int page = first; page <= last; ++page)
            for (const TUserRecord& r :
                 ExpectedRecords(QStringLiteral("北京市"), city, page, server.baseUrl(),
                                 QStringLiteral("mail.test"), 5))
                rows << r.Values();
        return rows;
    };
    {
        TMainFormHarness h(FDir.path(), settings);
        QVERIFY(h.ShowAndActivate());
        TMainForm& f = h.Form;
        city = f.Cb_CityList->currentText();
        h.Options.Check_WriteTodb3->setChecked(true);
        f.SE_Page->setValue(100);
        QSignalSpy ended(&f, &TMainForm::SearchEnded);
        QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.PathBar->ItemText(1).startsWith(QStringLiteral("服务器繁忙")),
                                 10000);
        QTest::mouseClick(f.Btn_Stop, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        // Two pages were read and the third request got the busy reply. Stopping during the wait
        // must not send it again.
        QCOMPARE(asked(), 3);
        QCOMPARE(StoredRows(db, city), rowsOfPages(1, 2));
        // Closing saves the settings, and the end of the block destroys the window. The second
        // harness on the same folder then acts as a restarted program.
        QVERIFY(f.close());
    }

    TMainFormHarness h(FDir.path(), settings);
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    QCOMPARE(f.SE_Page->value(), 5);
    // Not set in this window: it must come back from the saved settings, and without it the second
    // run would write no rows.
    QVERIFY(h.Options.Check_WriteTodb3->isChecked());
    h.Boxes.Answer = answer;
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    QCOMPARE(
        h.Boxes.Shown,
        QStringList{QStringLiteral("question: 上次的搜索在 %1 共 100 页, 第 3 页中断, 是否从中断"
                                   "处继续? 选 \"否\" 则按搜索页数 5 从第 1 页重新开始: 上次"
                                   "已写入的 %2 行留在数据库中, 已读过的页会再写入一次.")
                        .arg(city)
                        .arg(rowsOfPages(1, 2).size())});
    QCOMPARE(asked(), 3 + pagesAsked);
    QCOMPARE(f.SE_Page->value(), pageBox);
    // Pages past 4 add nothing. On yes, each of the four pages is stored once; on no, the rows of
    // pages 1 and 2 from the stopped sweep come first, followed by pages 1 to 4 again.
    QCOMPARE(StoredRows(db, city),
             answer ? rowsOfPages(1, 4) : rowsOfPages(1, 2) + rowsOfPages(1, 4));

    // Nothing is left to continue: the next Start asks nothing.
    f.SE_Page->setValue(5);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 60000);
    // Still the one question from the run before, as the list of boxes was not cleared.
    QCOMPARE(h.Boxes.Shown.size(), 1);
}

void MainFormSearchTest::theRecordCountCountsRecords_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("dbOnly");
    // If a run finds 98 records, this row expects 98 listed and 98 stored, the next expects none
    // listed and 98 stored, and the last expects 98 listed and none stored.
    QTest::newRow("listed and stored") << true << false;
    QTest::newRow("database only") << true << true;
    // Left on by a caller that never asked the window, the switch must not lose the rows.
    QTest::newRow("database only without writing") << false << true;
}

// "共搜到数据" counts the records a run found: entries that gave none are not counted; a run
// that does not write the database lists every record, whatever "只写入数据库" says.
void MainFormSearchTest::theRecordCountCountsRecords() {
    QFETCH(bool, write);
    QFETCH(bool, dbOnly);
    DemoDirectoryProcess server;
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    const QString city = f.Cb_CityList->currentText();
    // Read up to the first page with an entry that gives no record.
    int pages = 0, entries = 0, records = 0;
    // Without an entry that gives no record, counting entries and counting records would look the
    // same. If page 1 has 50 of each, the loop goes on; at 100 entries and 98 records it stops
    // with pages at 2. The limit of 20 pages ends a fruitless search, and the check after the loop
    // then fails.
    while (entries == records && pages < 20) {
        ++pages;
        DemoQuery query;
        query.province = f.Cb_Province->currentText();
        query.city = city;
        query.index = pages;
        // The server is started without a page size, so the 50 given here has to agree with its
        // default.
        entries += static_cast<int>(DemoDirectory(50).members(query).size());
        records += static_cast<int>(ExpectedRecords(query.province, city, pages, server.baseUrl(),
                                                    QStringLiteral("mail.test"))
                                        .size());
    }
    QVERIFY(entries > records);
    h.Options.Check_WriteTodb3->setChecked(write);
    f.Check_NotShowNode->setChecked(dbOnly);
    f.SE_Page->setValue(pages);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("搜索已停止."));
    QCOMPARE(f.PathBar->ItemText(5), QString::number(records));
    // Rows are kept out of the list only when they go to the database instead; with writing off,
    // the list is the only place left for them.
    QCOMPARE(f.UserListModel->RowCount(), write && dbOnly ? 0 : records);
    const QString db = h.Folder + QStringLiteral("Data/Data.db3");
    QCOMPARE(TableRows(db, city), write ? records : 0);
    QVERIFY(h.Boxes.Shown.isEmpty());
}

// Ended by the failure rule, the run says why rather than ending as a finished one does.
void MainFormSearchTest::aRunEndedByFailedPagesSaysWhy() {
    // Pages 1 and 3 succeed, so the three failures do not come in a row. With 8 pages asked for,
    // pages 6 to 8 are still to come when the third failure ends the run.
    DemoDirectoryProcess server({QStringLiteral("--members-per-page"), QStringLiteral("5"),
                                 QStringLiteral("--fail-pages"), QStringLiteral("2,4,5")});
    TMainFormHarness h(FDir.path(), TSystemSettings{server.baseUrl(), QStringLiteral("mail.test")});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    f.SE_Page->setValue(8);
    QSignalSpy ended(&f, &TMainForm::SearchEnded);
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QVERIFY(f.SearchRun().EndedByFailures());
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("3 页读取失败, 搜索已停止."));
    const int rows = f.UserListModel->RowCount();
    // The rows read before the run gave up stay listed, and the record count must agree with them.
    QVERIFY(rows > 0);
    QCOMPARE(f.PathBar->ItemText(5), QString::number(rows));
    QVERIFY(GroupsEnabled(f));
}

#include "MainFormSearchTest.moc"

// The main window without a server: controls, settings, switches, list commands, export.

#include "MainFormHarness.h"

#include "ComponentPack/ZoCodePage.h"
#include "ComponentPack/ZoLabelText.h"
#include "ComponentPack/ZoStdCtrls.h"
#include "app/BannerGroupBox.h"
#include "app/CarbonStyle.h"
#include "app/PageSpinBox.h"
#include "app/PathBar.h"
#include "app/ResultListModel.h"
#include "app/SettingsFile.h"
#include "refdata/ProvinceList.h"
#include "search/PaceController.h"
#include "search/PagePacing.h"
#include "search/RunDatabase.h"
#include "search/SearchRun.h"
#include "search/SweepProgress.h"
#include "tests/ExportReader.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyleOption>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <future>

namespace {

QString Gender(const TMainForm& f) {
    return f.Rb_Man->isChecked()     ? QStringLiteral("男")
           : f.Rb_Woman->isChecked() ? QStringLiteral("女")
           : f.Rb_Any->isChecked()   ? QStringLiteral("不限")
                                     : QString();
}

// One observable value of the window, by name.
QString Probe(const TMainFormHarness& h, const QString& name) {
    const TMainForm& f = h.Form;
    if (name == QStringLiteral("page"))
        return QString::number(f.SE_Page->value());
    if (name == QStringLiteral("ageFrom"))
        return QString::number(f.Cb_ageFrom->currentIndex());
    if (name == QStringLiteral("ageTo"))
        return QString::number(f.Cb_ageTo->currentIndex());
    if (name == QStringLiteral("sex"))
        return Gender(f);
    if (name == QStringLiteral("place"))
        return f.Cb_Province->currentText() + QLatin1Char('/') + f.Cb_CityList->currentText();
    if (name == QStringLiteral("nick"))
        return f.Edit_Nick->text();
    if (name == QStringLiteral("sleep"))
        return f.Check_Sleep->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QStringLiteral("?");
}

TUserRecord Record(const QString& name, const QString& nick) {
    return {name, nick, QStringLiteral("http://blog.test/") + name,
            name + QStringLiteral("@mail.test")};
}

void FillList(TMainForm& form) {
    form.UserListModel->AddRow(Record(QStringLiteral("alice"), QStringLiteral("爱丽丝")));
    form.UserListModel->AddRow(Record(QStringLiteral("bob"), QString()));
    form.UserListModel->AddRow(Record(QStringLiteral("carol"), QStringLiteral("卡罗尔")));
    form.UserListModel->Flush();
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(FDir.isValid()); }
    void cleanup() {
        FDir.remove();
        FDir = {};
    }

    void controlsAsTheWindowShowsThem();
    void firstStartGivesEveryDefault();
    void settingsAndDataInFoldersOfTheirOwn();
    void windowShowsTheInstalledIcon();
    void settingsRoundTrip();
    void restoreRules_data();
    void restoreRules();
    void conditionsNotSavedStayInTheFileUntouched();
    void firstActivationOnly();
    void closedBeforeFirstActivationKeepsTheFile();
    void startedFromASystemFolderMakesNoDataThere();
    void startRefusals_data();
    void startRefusals();
    void databaseOnlySwitch();
    void databaseOnlySwitchIgnoresLeavingTheWindow();
    void listCommands();
    void exportThroughTheMenu();
    void saveTellsWhenItFails();
    void exportForExcelThroughTheMenu();
    void nameField();
    void optionsDialog();
    void retryAndSkipFromTheFile_data();
    void retryAndSkipFromTheFile();
    void paceFromTheFile_data();
    void paceFromTheFile();
    void sweepPositionHasALineOfItsOwn();
    void positionAndCountdownShowWhole_data();
    void positionAndCountdownShowWhole();
    void skipKnownNeedsDatabaseWriting();
    void databaseSwitchesInAnyClickOrder_data();
    void databaseSwitchesInAnyClickOrder();
    void databaseSwitchesFromAHandWrittenFile_data();
    void databaseSwitchesFromAHandWrittenFile();
    void questionFromTheSearchView();
    void toolbarHooks();
    void aboutDialog();
    void carbonStyle();
    void carbonDrawsTheArrows();

private:
    QTemporaryDir FDir;
};

void MainFormTest::controlsAsTheWindowShowsThem() {
    TMainFormHarness h(FDir.path());
    TMainForm& f = h.Form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Quillon"));
    QCOMPARE(f.size(), QSize(656, 633));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));

    const QList<QPair<QToolButton*, QString>> hints = {
        {f.Btn_Start, QStringLiteral("开启搜索数据.")},
        {f.Btn_Stop, QStringLiteral("停止搜索数据.")},
        {f.Btn_Save, QStringLiteral("保存搜索到的数据信息.")},
        {f.Btn_Options, QStringLiteral("软件选项.")},
        {f.Btn_About, QStringLiteral("关于信息.")}};
    int lastLeft = -1;
    for (const auto& [button, hint] : hints) {
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->size(), QSize(38, 38));
        QCOMPARE(button->iconSize(), QSize(32, 32));
        QVERIFY(!button->icon().pixmap(32, 32).isNull());
        QVERIFY(button->x() > lastLeft);
        lastLeft = button->x();
    }
    const auto* groove = f.ToolBar->findChild<QWidget*>(QStringLiteral("ToolBarGroove"));
    QVERIFY(groove);
    QVERIFY(groove->x() > f.Btn_Save->x() + 38 - 1 && groove->x() < f.Btn_Options->x());

    QCOMPARE(f.Group_SearchMode->Caption(), QStringLiteral("搜索方式"));
    QCOMPARE(f.Group_RunOptions->Caption(), QStringLiteral("搜素执行选项"));
    QCOMPARE(f.Group_SearchMode->geometry(), QRect(0, 0, 656, 86));
    QCOMPARE(f.Group_RunOptions->geometry(), QRect(0, 86, 656, 49));
    QCOMPARE(f.Cb_Province->geometry(), QRect(40, 29, 140, 22));
    QCOMPARE(f.Cb_CityList->geometry(), QRect(228, 30, 138, 22));
    QCOMPARE(f.Cb_ageFrom->geometry(), QRect(415, 30, 38, 22));
    QCOMPARE(f.Cb_ageTo->geometry(), QRect(475, 30, 38, 22));
    QCOMPARE(f.Edit_Nick->geometry(), QRect(40, 58, 326, 21));
    QCOMPARE(f.SE_Page->geometry(), QRect(65, 24, 48, 21));
    QCOMPARE(f.Panel_SerarchType->geometry(), QRect(370, 58, 272, 22));
    QCOMPARE(f.RB_SearchUserName->pos(), QPoint(8, 2));
    QCOMPARE(f.Rb_SearchCity->pos(), QPoint(117, 2));
    QCOMPARE(f.Check_ShutDown->pos(), QPoint(428, 25));

    QCOMPARE(f.Cb_Province->count(), 35);
    QCOMPARE(f.Cb_Province->itemText(0), QStringLiteral("北京市"));
    QCOMPARE(f.Cb_Province->focusPolicy() & Qt::TabFocus, 0);
    QCOMPARE(f.Cb_ageFrom->count(), 100);
    QCOMPARE(f.Cb_ageFrom->itemText(99), QStringLiteral("99"));
    QCOMPARE(f.Cb_ageTo->count(), 99);
    QCOMPARE(f.Cb_ageTo->itemText(1), QStringLiteral("2"));
    QVERIFY(f.Cb_ageTo->findText(QStringLiteral("1")) < 0);
    QCOMPARE(f.Cb_CityList->count(), 0); // until the first activation
    QVERIFY(f.Rb_Any->isChecked() && f.Rb_SearchCity->isChecked());
    QCOMPARE(f.Check_AllCity->toolTip(), QStringLiteral("将整个省内所有城市循环提取,直辖市/区."));
    QCOMPARE(f.Check_Sleep->toolTip(), QStringLiteral("执行一次让软件稍作休息."));
    QCOMPARE(f.Check_NotShowNode->toolTip(), QString());

    // The page count moves by 1 and by 10 with the keys, never by typing.
    h.ShowAndActivate();
    f.SE_Page->setFocus();
    QTest::keyClick(f.SE_Page, Qt::Key_PageUp);
    QCOMPARE(f.SE_Page->value(), 15);
    QTest::keyClick(f.SE_Page, Qt::Key_Down);
    QCOMPARE(f.SE_Page->value(), 14);
    QTest::keyClicks(f.SE_Page, QStringLiteral("7"));
    QCOMPARE(f.SE_Page->value(), 14);
    QCOMPARE(f.SE_Page->maximum(), 100);

    // Tab order: run options, then the conditions, then the list.
    const QList<QWidget*> expected = {f.Check_AllCity,     f.Check_Sleep,    f.SE_Page,
                                      f.Check_NotShowNode, f.Check_ShutDown, f.Rb_Any,
                                      f.Rb_Woman,          f.Rb_Man,         f.Cb_ageTo,
                                      f.Cb_ageFrom,        f.Cb_CityList,    f.Edit_Nick,
                                      f.RB_SearchUserName, f.Rb_SearchCity,  f.UserList};
    QList<QWidget*> chain;
    for (QWidget* w = f.Check_AllCity; chain.size() < expected.size(); w = w->nextInFocusChain())
        if (expected.contains(w) && !chain.contains(w))
            chain << w;
        else if (chain.contains(w))
            break;
    QCOMPARE(chain, expected);

    QCOMPARE(f.PathBar->Text(), QStringLiteral("信息 >  > 已搜索页 > 0 > 共搜到数据 > 0"));
    QCOMPARE(f.UserListModel->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("博客地址"));
    QCOMPARE(f.UserList->columnWidth(2), 242);
    QCOMPARE(f.PM_UserList->actions().size(), 9);
    QCOMPARE(f.AccBlog1->text(), QStringLiteral("访问博客"));
    QVERIFY(f.N1->isSeparator());
    QStringList saveCaptions;
    for (const QAction* action : f.PM_Save->actions())
        saveCaptions << action->text();
    QCOMPARE(saveCaptions, (QStringList{QStringLiteral("博客地址"), QStringLiteral("邮箱"),
                                        QStringLiteral("全部"), QStringLiteral("CSV (Excel)"),
                                        QStringLiteral("Excel 工作簿")}));
}

void MainFormTest::firstStartGivesEveryDefault() {
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    QVERIFY(QFileInfo(FDir.filePath(QStringLiteral("Data"))).isDir());
    QVERIFY(!f.Check_Sleep->isChecked() && !f.Check_AllCity->isChecked() &&
            !f.Check_NotShowNode->isChecked() && !f.Check_ShutDown->isChecked());
    QVERIFY(!h.Options.Check_WriteTodb3->isChecked() &&
            !h.Options.Check_SearchCondition->isChecked());
    QCOMPARE(h.Options.Edit_DataFile->text(), QString());
    QVERIFY(h.Options.Check_RetryBusy->isChecked() && !h.Options.Check_SkipKnown->isChecked());
    const TRunSwitches switches = f.SearchView().Switches();
    QVERIFY(switches.RetryBusy && !switches.SkipKnown);
    QCOMPARE(switches.Parallel, 1);
    QCOMPARE(switches.MaxRate, 0.0);
    QCOMPARE(Probe(h, QStringLiteral("place")), QStringLiteral("北京市/东城区"));
    QCOMPARE(f.Cb_CityList->count(), 18);
    QCOMPARE(f.Cb_ageFrom->currentText(), QStringLiteral("0"));
    QCOMPARE(f.Cb_ageTo->currentText(), QStringLiteral("0"));
    QCOMPARE(Probe(h, QStringLiteral("nick")), QString());
    QCOMPARE(Probe(h, QStringLiteral("sex")), QStringLiteral("不限"));
    QCOMPARE(Probe(h, QStringLiteral("page")), QStringLiteral("5"));
    QVERIFY(h.Boxes.Shown.isEmpty());

    f.close();
    QCOMPARE(ReadFileBytes(h.ConfigFile()),
             QByteArray("[Options]\r\ndb3File=\r\nSleep=0\r\nPage=5\r\nWriteDb3=0\r\nAllCity=0\r\n"
                        "NSNode=0\r\nAutoSave=0\r\nRetryBusy=1\r\nSkipKnown=0\r\n"
                        "Parallel=1\r\nMaxRate=0\r\n"));
    QCOMPARE(f.SettingsFile(), nullptr);
}

// Installed where the user cannot write, the window keeps Config.ini in one folder and
// Data in another.
void MainFormTest::settingsAndDataInFoldersOfTheirOwn() {
    const QString data = FDir.filePath(QStringLiteral("share"));
    const QString config = FDir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(config));
    {
        TMainFormHarness h(data, {}, config);
        QVERIFY(h.ShowAndActivate());
        QVERIFY(QFileInfo(QDir(data).filePath(QStringLiteral("Data"))).isDir());
        h.Form.SE_Page->setValue(17);
        h.Form.close();
    }
    QVERIFY(!QFileInfo::exists(QDir(data).filePath(QStringLiteral("Config.ini"))));
    QVERIFY(ReadFileBytes(QDir(config).filePath(QStringLiteral("Config.ini")))
                .contains("\r\nPage=17\r\n"));

    TMainFormHarness again(data, {}, config);
    QVERIFY(again.ShowAndActivate());
    QCOMPARE(again.Form.SE_Page->value(), 17);
}

// The window's icon is the one the package installs for the desktop, at every size.
void MainFormTest::windowShowsTheInstalledIcon() {
    TMainFormHarness h(FDir.path());
    const QIcon icon = h.Form.windowIcon();
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage installed(
            QStringLiteral(QUILLON_SOURCE_DIR "/packaging/icons/quillon-%1.png").arg(size));
        QVERIFY2(!installed.isNull(), qPrintable(QString::number(size)));
        QCOMPARE(icon.pixmap(QSize(size, size))
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

void MainFormTest::settingsRoundTrip() {
    const QString dataFile = QStringLiteral("/srv/库/my data.db3");
    {
        TMainFormHarness h(FDir.path());
        QVERIFY(h.ShowAndActivate());
        TMainForm& f = h.Form;
        h.Options.Edit_DataFile->setText(dataFile);
        h.Options.Check_WriteTodb3->setChecked(true);
        h.Options.Check_SearchCondition->setChecked(true);
        h.Options.Check_RetryBusy->setChecked(false);
        h.Options.Check_SkipKnown->setChecked(true);
        h.Options.SE_Parallel->setValue(12);
        h.Options.SE_MaxRate->setValue(25);
        f.Check_Sleep->setChecked(true);
        f.Check_AllCity->setChecked(true);
        f.Check_NotShowNode->setChecked(true);
        f.Cb_Province->setCurrentIndex(ProvinceList().indexOf(QStringLiteral("黑龙江省 ")));
        f.Cb_ProvinceSelect();
        f.Cb_CityList->setCurrentIndex(2);
        f.Cb_ageFrom->setCurrentText(QStringLiteral("20"));
        f.Cb_ageTo->setCurrentText(QStringLiteral("30"));
        f.Edit_Nick->setText(QStringLiteral("小明 "));
        f.Rb_Woman->setChecked(true);
        f.SE_Page->setValue(42);
        f.close();
    }
    const QByteArray bytes = ReadFileBytes(FDir.filePath(QStringLiteral("Config.ini")));
    QVERIFY(bytes.contains(QByteArray("\r\nProvince=") + Zo::ToGbk(QStringLiteral("黑龙江省 ")) +
                           "\r\n"));
    QVERIFY(bytes.contains("\r\nSex=1\r\n") && bytes.contains("\r\nPage=42\r\n"));
    QVERIFY(bytes.startsWith("[Options]\r\ndb3File=" + Zo::ToGbk(dataFile) +
                             "\r\nSleep=1\r\nPage=42\r\n"
                             "WriteDb3=1\r\nAllCity=1\r\nNSNode=1\r\nAutoSave=1\r\n"
                             "RetryBusy=0\r\nSkipKnown=1\r\nParallel=12\r\nMaxRate=25\r\n"
                             "Province="));

    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    QCOMPARE(h.Options.Edit_DataFile->text(), dataFile);
    QVERIFY(h.Options.Check_WriteTodb3->isChecked() &&
            h.Options.Check_SearchCondition->isChecked());
    QVERIFY(!h.Options.Check_RetryBusy->isChecked() && h.Options.Check_SkipKnown->isChecked());
    const TRunSwitches switches = f.SearchView().Switches();
    QCOMPARE(switches.Parallel, 12);
    QCOMPARE(switches.MaxRate, 25.0);
    QVERIFY(f.Check_Sleep->isChecked() && f.Check_AllCity->isChecked() &&
            f.Check_NotShowNode->isChecked());
    QCOMPARE(f.Cb_Province->currentText(), QStringLiteral("黑龙江省 "));
    QCOMPARE(f.Cb_CityList->currentIndex(), 2);
    QCOMPARE(f.Cb_ageFrom->currentText(), QStringLiteral("20"));
    QCOMPARE(f.Cb_ageTo->currentText(), QStringLiteral("30"));
    QCOMPARE(f.Edit_Nick->text(), QStringLiteral("小明 "));
    QCOMPARE(Probe(h, QStringLiteral("sex")), QStringLiteral("女"));
    QCOMPARE(f.SE_Page->value(), 42);
}

void MainFormTest::restoreRules_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");
    const QString on = QStringLiteral("AutoSave=1\r\n");
    QTest::newRow("page 100") << QStringLiteral("Page=100") << "page"
                              << "5";
    QTest::newRow("page 0") << QStringLiteral("Page=0") << "page"
                            << "5";
    QTest::newRow("page 99") << QStringLiteral("Page=99") << "page"
                             << "99";
    QTest::newRow("page hex") << QStringLiteral("Page=0x10") << "page"
                              << "16";
    QTest::newRow("page text") << QStringLiteral("Page=many") << "page"
                               << "5";
    QTest::newRow("ageTo 1") << on + QStringLiteral("AgeTo=1") << "ageTo"
                             << "-1";
    QTest::newRow("ageTo 30") << on + QStringLiteral("AgeTo=30") << "ageTo"
                              << "29";
    QTest::newRow("ageFrom text") << on + QStringLiteral("AgeFrom=x") << "ageFrom"
                                  << "-1";
    QTest::newRow("sex 7") << on + QStringLiteral("Sex=7") << "sex"
                           << "不限";
    QTest::newRow("sex 1") << on + QStringLiteral("Sex=1") << "sex"
                           << "女";
    QTest::newRow("sex 0") << on + QStringLiteral("Sex=0") << "sex"
                           << "男";
    QTest::newRow("unknown province") << on + QStringLiteral("Province=火星\r\nCity=x") << "place"
                                      << "北京市/东城区";
    QTest::newRow("unknown city") << on + QStringLiteral("Province=天津市\r\nCity=x") << "place"
                                  << "天津市/和平区";
    QTest::newRow("city") << on + QStringLiteral("Province=天津市\r\nCity=南开区") << "place"
                          << "天津市/南开区";
    QTest::newRow("conditions ignored")
        << QStringLiteral("AutoSave=0\r\nProvince=天津市\r\nCity=南开区") << "place"
        << "北京市/东城区";
    QTest::newRow("nick ignored") << QStringLiteral("AutoSave=0\r\nNick=n") << "nick"
                                  << "";
    QTest::newRow("sleep 5") << QStringLiteral("Sleep=5") << "sleep"
                             << "1";
    QTest::newRow("sleep text") << QStringLiteral("Sleep=yes") << "sleep"
                                << "0";
}

void MainFormTest::restoreRules() {
    QFETCH(QString, ini);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    WriteFileBytes(FDir.filePath(QStringLiteral("Config.ini")),
                   Zo::ToGbk(QStringLiteral("[Options]\r\n") + ini + QStringLiteral("\r\n")));
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    QCOMPARE(Probe(h, probe), expected);
}

void MainFormTest::conditionsNotSavedStayInTheFileUntouched() {
    const QByteArray kept =
        Zo::ToGbk(QStringLiteral("Province=天津市\r\nCity=南开区\r\nAgeFrom=20\r\n"
                                 "AgeTo=1\r\nNick=旧的 \r\nSex=7\r\nUnknown=保留\r\n"));
    const QByteArray other = Zo::ToGbk(QStringLiteral("[Else]\r\nx=其他\r\n"));
    WriteFileBytes(FDir.filePath(QStringLiteral("Config.ini")),
                   "[Options]\r\nAutoSave=0\r\n" + kept + other);
    {
        TMainFormHarness h(FDir.path());
        QVERIFY(h.ShowAndActivate());
        h.Form.Cb_Province->setCurrentIndex(3); // changed, but not saved
        h.Form.Check_Sleep->setChecked(true);
        h.Form.close();
    }
    const QByteArray after = ReadFileBytes(FDir.filePath(QStringLiteral("Config.ini")));
    QCOMPARE(after, "[Options]\r\nAutoSave=0\r\n" + kept +
                        "db3File=\r\nSleep=1\r\nPage=5\r\nWriteDb3=0\r\nAllCity=0\r\nNSNode=0\r\n"
                        "RetryBusy=1\r\nSkipKnown=0\r\nParallel=1\r\nMaxRate=0\r\n" +
                        other);
}

void MainFormTest::firstActivationOnly() {
    WriteFileBytes(FDir.filePath(QStringLiteral("Config.ini")),
                   Zo::ToGbk(QStringLiteral("[Options]\r\nAutoSave=1\r\nProvince=天津市\r\n")));
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    QCOMPARE(f.Cb_Province->currentText(), QStringLiteral("天津市"));
    f.Cb_Province->setCurrentIndex(5);
    f.Cb_ProvinceSelect();
    const QString city = f.Cb_CityList->itemText(0);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&f, &activate);
    f.FormActivate();
    QCOMPARE(f.Cb_Province->currentIndex(), 5);
    QCOMPARE(f.Cb_CityList->currentText(), city);
}

void MainFormTest::closedBeforeFirstActivationKeepsTheFile() {
    const QByteArray before = Zo::ToGbk(
        QStringLiteral("[Options]\r\ndb3File=D:\\库\\a.db3\r\nSleep=1\r\nPage=42\r\nWriteDb3=1\r\n"
                       "AllCity=1\r\nNSNode=1\r\nAutoSave=1\r\nProvince=天津市\r\nCity=南开区\r\n"
                       "AgeFrom=20\r\nAgeTo=30\r\nNick=小明\r\nSex=1\r\n"));
    WriteFileBytes(FDir.filePath(QStringLiteral("Config.ini")), before);
    {
        TMainFormHarness h(FDir.path());
        QDir::setCurrent(h.Folder);
        // Closed before the loop delivers the activation that would restore the settings.
        h.Form.show();
        QVERIFY(h.Form.SettingsFile());
        QVERIFY(!h.Options.Check_WriteTodb3->isChecked()); // nothing restored yet
        h.Form.close();
        QCOMPARE(h.Form.SettingsFile(), nullptr);
        QCoreApplication::processEvents();
    }
    QCOMPARE(ReadFileBytes(FDir.filePath(QStringLiteral("Config.ini"))), before);
}

// Started from a system folder (root in /usr/bin, say), the first activation makes its
// data folder where the data goes and leaves the working directory alone.
void MainFormTest::startedFromASystemFolderMakesNoDataThere() {
    QTemporaryDir system(QStringLiteral("/opt/quillon-gui-XXXXXX"));
    if (!system.isValid())
        QSKIP("no folder can be made under /opt here");
    const QString before = QDir::currentPath();
    {
        TMainFormHarness h(FDir.path());
        QDir::setCurrent(system.path());
        h.Form.show();
        QVERIFY(QTest::qWaitForWindowActive(&h.Form));
        QTRY_VERIFY(QFileInfo::exists(h.Folder + QStringLiteral("Data")));
        h.Form.close();
    }
    QDir::setCurrent(before);
    QVERIFY(!QFileInfo::exists(system.filePath(QStringLiteral("Data"))));
}

void MainFormTest::startRefusals_data() {
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("ageFrom");
    QTest::addColumn<QString>("ageTo");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty name") << true << "0"
                                << "0"
                                << "error: 搜索名称不能为空.";
    QTest::newRow("ages reversed") << false << "30"
                                   << "20"
                                   << "error: 年龄段选择错误,正确: 20~30";
    QTest::newRow("no upper age") << false << "20"
                                  << ""
                                  << "error: 年龄 \"\" 不是有效的数字, 请选择年龄.";
}

void MainFormTest::startRefusals() {
    QFETCH(bool, byName);
    QFETCH(QString, ageFrom);
    QFETCH(QString, ageTo);
    QFETCH(QString, message);
    TMainFormHarness h(FDir.path(), TSystemSettings{QStringLiteral("http://127.0.0.1:9/"), {}});
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    (byName ? f.RB_SearchUserName : f.Rb_SearchCity)->setChecked(true);
    f.Cb_ageFrom->setCurrentIndex(f.Cb_ageFrom->findText(ageFrom));
    f.Cb_ageTo->setCurrentIndex(ageTo.isEmpty() ? -1 : f.Cb_ageTo->findText(ageTo));
    QTest::mouseClick(f.Btn_Start, Qt::LeftButton);
    QCOMPARE(h.Boxes.Shown, QStringList{message});
    // The window's own message box: the error caption, icon and one OK button.
    const TZoMessageRequest& box = h.Boxes.Requests.constFirst();
    QCOMPARE(box.Caption, QStringLiteral("错误"));
    QCOMPARE(box.Flags, 0x10u);
    QCOMPARE(box.Owner.data(), &f);
    QVERIFY(!f.SearchRun().Active());
    QVERIFY(f.Group_SearchMode->isEnabled() && f.Group_RunOptions->isEnabled());
}

void MainFormTest::databaseOnlySwitch() {
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    f.Check_NotShowNode->setFocus();
    QTest::mouseClick(f.Check_NotShowNode, Qt::LeftButton);
    QTRY_COMPARE(h.Boxes.Shown, QStringList{QStringLiteral("warning: 未勾选写入数据库.")});
    QCOMPARE(h.Boxes.Requests.constFirst().Caption, QStringLiteral("警告"));
    QCOMPARE(h.Boxes.Requests.constFirst().Flags, 0x30u);
    QCOMPARE(f.zoMessageBox.MbIcon(), mbiWarning);
    QCOMPARE(f.zoMessageBox.MbHandle(), &f);
    QVERIFY(!f.Check_NotShowNode->isChecked());
    QVERIFY(!f.Check_NotShowNode->hasFocus()); // passed on as a Tab does

    h.Options.Check_WriteTodb3->setChecked(true);
    QTest::mouseClick(f.Check_NotShowNode, Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(f.Check_NotShowNode->isChecked());
    QCOMPARE(h.Boxes.Shown.size(), 1);
}

void MainFormTest::databaseOnlySwitchIgnoresLeavingTheWindow() {
    // The switch is on from the last run; database writing is off (as no click leaves it).
    WriteFileBytes(FDir.filePath(QStringLiteral("Config.ini")),
                   QByteArray("[Options]\r\nNSNode=1\r\nWriteDb3=1\r\n"));
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    h.Options.Check_WriteTodb3->setChecked(false);
    QVERIFY(f.Check_NotShowNode->isChecked());
    f.Check_NotShowNode->setFocus();
    QVERIFY(f.Check_NotShowNode->hasFocus());

    // Another window becomes the active one, then the main window again.
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QVERIFY(h.Boxes.Shown.isEmpty());
    QVERIFY(f.Check_NotShowNode->isChecked());
    QVERIFY(f.Check_NotShowNode->hasFocus());

    // A menu opens over the window and closes again.
    f.PM_UserList->popup(f.mapToGlobal(QPoint(100, 300)));
    QTRY_VERIFY(f.PM_UserList->isVisible());
    f.PM_UserList->close();
    QTRY_VERIFY(!f.PM_UserList->isVisible());
    QVERIFY(f.Check_NotShowNode->hasFocus());
    QVERIFY(h.Boxes.Shown.isEmpty());
    QVERIFY(f.Check_NotShowNode->isChecked());

    // Moving on to another control of the window is what checks the switch.
    QTest::keyClick(f.Check_NotShowNode, Qt::Key_Tab);
    QCOMPARE(h.Boxes.Shown, QStringList{QStringLiteral("warning: 未勾选写入数据库.")});
    QVERIFY(!f.Check_NotShowNode->isChecked());
}

void MainFormTest::listCommands() {
    TMainFormHarness h(FDir.path());
    TMainForm& f = h.Form;
    FillList(f);
    f.PathBar->SetItemText(5, QStringLiteral("3"));
    // Without a selection every command, Clear included, does nothing.
    for (QAction* action : {f.Clear1, f.Delete1, f.Copy5, f.AccBlog1})
        action->trigger();
    QCOMPARE(f.UserListModel->RowCount(), 3);
    QCOMPARE(f.PathBar->ItemText(5), QStringLiteral("3"));
    QVERIFY(h.Desktop.Clipboard.isEmpty() && h.Desktop.Opened.isEmpty());

    f.UserList->selectRow(1);
    for (QAction* action : {f.Copy1, f.Copy2, f.Copy3, f.copy4, f.Copy5})
        action->trigger();
    QCOMPARE(
        h.Desktop.Clipboard,
        (QStringList{QStringLiteral("bob"), QString(), QStringLiteral("http://blog.test/bob"),
                     QStringLiteral("bob@mail.test"),
                     QStringLiteral(
                         "用户名: bob  昵称:   博客: http://blog.test/bob  邮箱: bob@mail.test")}));
    f.AccBlog1->trigger();
    QCOMPARE(h.Desktop.Opened, QStringList{QStringLiteral("http://blog.test/bob")});

    f.Delete1->trigger();
    QCOMPARE(f.UserListModel->RowCount(), 2);
    QCOMPARE(f.UserListModel->Row(1).Username, QStringLiteral("carol"));
    QCOMPARE(f.PathBar->ItemText(5), QStringLiteral("3")); // the count stays

    f.UserList->selectRow(0);
    f.Clear1->trigger();
    QCOMPARE(f.UserListModel->RowCount(), 0);
    QCOMPARE(f.PathBar->ItemText(5), QStringLiteral("0"));
}

void MainFormTest::exportThroughTheMenu() {
    TMainFormHarness h(FDir.path());
    TMainForm& f = h.Form;
    f.All1->trigger();
    QCOMPARE(h.Boxes.Shown, QStringList{QStringLiteral("warning: 无内容可保存.")});
    QVERIFY(h.SaveDialog.Requests.isEmpty());

    FillList(f);
    const QString blog = FDir.filePath(QStringLiteral("blog.txt"));
    const QString all = FDir.filePath(QStringLiteral("all.txt"));
    const QString mail = FDir.filePath(QStringLiteral("mail.txt"));
    WriteFileBytes(all, "old content that is longer than nothing");
    h.SaveDialog.Answers = {blog, mail, all};
    f.BlogAddress1->trigger();
    f.EMail1->trigger();
    f.All1->trigger();
    const TSaveDialogRequest& r = h.SaveDialog.Requests.constFirst();
    QCOMPARE(r.FilterDescription, QStringLiteral("( Text File ) "));
    QCOMPARE(r.FilterPattern, QStringLiteral("*.txt"));
    QCOMPARE(r.DefaultExt, QStringLiteral("txt"));
    QCOMPARE(r.InitialDir, QString());
    QCOMPARE(r.FileName, QString());
    QCOMPARE(
        ReadFileBytes(blog),
        QByteArray("http://blog.test/alice\r\nhttp://blog.test/bob\r\nhttp://blog.test/carol\r\n"));
    QCOMPARE(ReadFileBytes(mail),
             QByteArray("alice@mail.test\r\nbob@mail.test\r\ncarol@mail.test\r\n"));
    QByteArray rows;
    for (int i = 0; i < 3; ++i)
        rows += Zo::ToGbk(WholeRowText(f.UserListModel->Row(i))) + "\r\n";
    QCOMPARE(ReadFileBytes(all), rows);

    // Cancelled: nothing.
    h.SaveDialog.Answers = {std::nullopt};
    f.All1->trigger();
    QCOMPARE(h.Boxes.Shown.size(), 1);
}

// Every form tells in an error box why it wrote nothing: a folder that does not exist, a
// name that is a folder.
void MainFormTest::saveTellsWhenItFails() {
    TMainFormHarness h(FDir.path());
    TMainForm& f = h.Form;
    FillList(f);
    const QString missing = FDir.filePath(QStringLiteral("none/x.file"));
    const QString folder = FDir.filePath(QStringLiteral("taken"));
    QVERIFY(QDir().mkpath(folder));
    for (QAction* item : {f.BlogAddress1, f.EMail1, f.All1, f.Csv1, f.Workbook1}) {
        h.Boxes.Shown.clear();
        h.SaveDialog.Answers = {missing, folder};
        item->trigger();
        item->trigger();
        QCOMPARE(h.Boxes.Shown,
                 (QStringList{
                     QStringLiteral("error: 无法写入文件 \"%1\": 文件夹不存在").arg(missing),
                     QStringLiteral("error: 无法写入文件 \"%1\": 这是一个文件夹").arg(folder)}));
    }
    QVERIFY(!QFileInfo::exists(FDir.filePath(QStringLiteral("none"))));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// The list as it stands goes into a CSV file and a workbook that readers other than ours
// read back cell for cell.
void MainFormTest::exportForExcelThroughTheMenu() {
    TMainFormHarness h(FDir.path());
    TMainForm& f = h.Form;
    FillList(f);
    f.UserListModel->AddRow({QStringLiteral("=dave"), QStringLiteral("-1,\"x\""),
                             QStringLiteral("http://blog.test/d"), QStringLiteral("@dave")});
    f.UserListModel->Flush();
    f.UserList->selectRow(1);
    f.Delete1->trigger();
    QCOMPARE(f.UserListModel->RowCount(), 3);

    const QString csv = FDir.filePath(QStringLiteral("list.csv"));
    const QString book = FDir.filePath(QStringLiteral("list.xlsx"));
    h.SaveDialog.Answers = {csv, book};
    f.Csv1->trigger();
    f.Workbook1->trigger();
    QCOMPARE(h.SaveDialog.Requests.size(), 2);
    const TSaveDialogRequest& csvRequest = h.SaveDialog.Requests[0];
    QCOMPARE(csvRequest.FilterDescription, QStringLiteral("( CSV File ) "));
    QCOMPARE(csvRequest.FilterPattern, QStringLiteral("*.csv"));
    QCOMPARE(csvRequest.DefaultExt, QStringLiteral("csv"));
    const TSaveDialogRequest& bookRequest = h.SaveDialog.Requests[1];
    QCOMPARE(bookRequest.FilterDescription, QStringLiteral("( Excel Workbook ) "));
    QCOMPARE(bookRequest.FilterPattern, QStringLiteral("*.xlsx"));
    QCOMPARE(bookRequest.DefaultExt, QStringLiteral("xlsx"));
    QVERIFY(h.Boxes.Shown.isEmpty());

    const QStringList header = {QStringLiteral("用户名"), QStringLiteral("昵称"),
                                QStringLiteral("博客地址"), QStringLiteral("邮箱")};
    const QStringList alice = {QStringLiteral("alice"), QStringLiteral("爱丽丝"),
                               QStringLiteral("http://blog.test/alice"),
                               QStringLiteral("alice@mail.test")};
    const QStringList carol = {QStringLiteral("carol"), QStringLiteral("卡罗尔"),
                               QStringLiteral("http://blog.test/carol"),
                               QStringLiteral("carol@mail.test")};
    const QJsonObject csvRead = ReadExport(QStringLiteral("csv"), csv);
    QVERIFY2(!csvRead.contains(QStringLiteral("error")),
             qPrintable(csvRead[QStringLiteral("error")].toString()));
    QVERIFY(csvRead[QStringLiteral("bom")].toBool());
    // In the CSV a value that would start a formula keeps the "'" that guards it.
    QCOMPARE(
        ExportRows(csvRead[QStringLiteral("rows")]),
        (QList<QStringList>{header,
                            alice,
                            carol,
                            {QStringLiteral("'=dave"), QStringLiteral("'-1,\"x\""),
                             QStringLiteral("http://blog.test/d"), QStringLiteral("'@dave")}}));

    const QJsonObject bookRead = ReadExport(QStringLiteral("xlsx"), book);
    const QJsonArray sheets = bookRead[QStringLiteral("sheets")].toArray();
    QVERIFY2(sheets.size() == 1, qPrintable(bookRead[QStringLiteral("error")].toString()));
    const QJsonObject sheet = sheets[0].toObject();
    QCOMPARE(sheet[QStringLiteral("name")].toString(), QStringLiteral("用户列表"));
    QCOMPARE(sheet[QStringLiteral("formulas")].toInt(-1), 0);
    QCOMPARE(ExportRows(sheet[QStringLiteral("rows")]),
             (QList<QStringList>{header,
                                 alice,
                                 carol,
                                 {QStringLiteral("=dave"), QStringLiteral("-1,\"x\""),
                                  QStringLiteral("http://blog.test/d"), QStringLiteral("@dave")}}));
}

void MainFormTest::nameField() {
    TMainFormHarness h(FDir.path());
    TMainForm& f = h.Form;
    QCOMPARE(f.Edit_Nick->geometry(), QRect(40, 58, 326, 21));
    TZoBoundLabel* label = f.Edit_Nick->EditLabel();
    QVERIFY(label);
    QCOMPARE(label->Caption(), QStringLiteral("名称: "));
    QCOMPARE(label->parentWidget(), f.Group_SearchMode);
    QCOMPARE(f.Edit_Nick->LabelPosition(), lpLeft);
    // Sized to its caption in the window's font, flush left of the edit, 3 pixels away
    // and centred on it.
    QVERIFY(label->AutoSize() && label->width() > 0);
    QCOMPARE(label->x() + label->width() + 3, 40);
    QCOMPARE(label->y(), 58 + (21 - label->height()) / 2);
    // Tahoma is not on every machine; its 8-point caption measures 31 x 13 and sits at
    // (6, 62).
    label->SetAutoSize(false);
    label->SetWidth(31);
    label->SetHeight(13);
    QCOMPARE(label->pos(), QPoint(6, 62));

    // The label goes with the edit when a run disables the conditions.
    QVERIFY(h.ShowAndActivate());
    QVERIFY(label->isVisible());
    f.Group_SearchMode->setEnabled(false);
    QVERIFY(!label->isEnabled());
    f.Group_SearchMode->setEnabled(true);
    QVERIFY(label->isEnabled());
}

void MainFormTest::optionsDialog() {
    TMainFormHarness h(FDir.path());
    TOptionsForm& o = h.Options;
    QCOMPARE(o.windowTitle(), QStringLiteral("选项"));
    QCOMPARE(o.size(), QSize(363, 138));
    QCOMPARE(o.Check_WriteTodb3->text(), QStringLiteral("写入信息到数据库."));
    QCOMPARE(o.Check_SearchCondition->pos(), QPoint(150, 44));
    QCOMPARE(o.Check_RetryBusy->text(), QStringLiteral("服务器繁忙时等待后重试"));
    QCOMPARE(o.Check_SkipKnown->text(), QStringLiteral("跳过数据库中已有的用户"));
    // A row each under the first column, whole captions inside the dialog, no overlaps.
    const QList<QCheckBox*> boxes = {o.Check_WriteTodb3, o.Check_SearchCondition, o.Check_RetryBusy,
                                     o.Check_SkipKnown};
    for (QCheckBox* box : boxes) {
        QCOMPARE(box->font(), o.Check_WriteTodb3->font());
        QVERIFY(box->width() >= box->sizeHint().width());
        QVERIFY2(o.rect().contains(box->geometry()), qPrintable(box->objectName()));
        for (QCheckBox* other : boxes)
            QVERIFY(box == other || !box->geometry().intersects(other->geometry()));
    }
    QCOMPARE(o.Check_RetryBusy->x(), o.Check_WriteTodb3->x());
    QCOMPARE(o.Check_SkipKnown->x(), o.Check_WriteTodb3->x());
    QVERIFY(o.Check_WriteTodb3->y() < o.Check_RetryBusy->y() &&
            o.Check_RetryBusy->y() < o.Check_SkipKnown->y());
    QCOMPARE(o.Check_SkipKnown->y() - o.Check_RetryBusy->y(),
             o.Check_RetryBusy->y() - o.Check_WriteTodb3->y());
    // The pace row below them: each spin box with its caption, whole and apart.
    QList<QWidget*> parts(boxes.begin(), boxes.end());
    const struct {
        QAbstractSpinBox* spin;
        const char* caption;
        double low, high, value;
        const char* hint; // on the caption and the box alike
    } spins[] = {{o.SE_Parallel, "同时请求页数", 1, 16, 1,
                  "同时向服务器请求的页数, 1 到 16; 1 表示一次一页."},
                 {o.SE_MaxRate, "每秒最多请求数", 0, 1000, 0, "每秒最多发出的请求数, 0 表示不限."}};
    for (const auto& row : spins) {
        QCOMPARE(row.spin->property("minimum").toDouble(), row.low);
        QCOMPARE(row.spin->property("maximum").toDouble(), row.high);
        QCOMPARE(row.spin->property("value").toDouble(), row.value);
        QVERIFY(row.spin->y() > o.Check_SkipKnown->y());
        QLabel* caption = nullptr;
        for (QLabel* label : o.findChildren<QLabel*>())
            if (label->buddy() == row.spin)
                caption = label;
        QVERIFY(caption);
        QCOMPARE(caption->text(), QString::fromUtf8(row.caption));
        QCOMPARE(row.spin->toolTip(), QString::fromUtf8(row.hint));
        QCOMPARE(caption->toolTip(), QString::fromUtf8(row.hint));
        QVERIFY(caption->x() + caption->width() <= row.spin->x());
        parts << row.spin << caption;
    }
    for (QWidget* part : parts) {
        QVERIFY2(o.rect().contains(part->geometry()), qPrintable(part->objectName()));
        for (QWidget* other : parts)
            QVERIFY(part == other || !part->geometry().intersects(other->geometry()));
    }
    // A small dialog: title and close button, nothing to minimise or maximise.
    QVERIFY(o.windowFlags().testFlag(Qt::CustomizeWindowHint));
    QVERIFY(o.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!(o.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)));

    // The database path: the kit's button edit with its ellipsis button inside the right
    // end of the client area, (268, 0)-(285, 16), and the text kept 19 pixels clear of it.
    o.show();
    QVERIFY(QTest::qWaitForWindowActive(&o));
    TZoLabBtnEdit& edit = *o.Edit_DataFile;
    QCOMPARE(edit.geometry(), QRect(64, 8, 289, 19));
    QCOMPARE(edit.EditLabel()->Caption(), QStringLiteral("DB3路径: "));
    QCOMPARE(edit.EditLabel()->x() + edit.EditLabel()->width() + 3, 64);
    QVERIFY(edit.Button()->isVisible());
    QCOMPARE(edit.RightButton().Style(), bsDefault);
    const auto buttonRect = [&edit] {
        return edit.Button()->geometry().translated(-edit.ClientOrigin());
    };
    QCOMPARE(buttonRect(), QRect(268, 0, 17, 16));
    QCOMPARE(edit.EditMargins(), QMargins(0, 0, 19, 0));
    edit.RightButton().SetVisible(false);
    QVERIFY(!edit.Button()->isVisible());
    QCOMPARE(edit.Button()->width(), 0);
    QCOMPARE(edit.EditMargins(), QMargins(0, 0, 2, 0));
    edit.RightButton().SetVisible(true);
    QVERIFY(edit.Button()->isVisible());
    QCOMPARE(buttonRect(), QRect(268, 0, 17, 16));
    QCOMPARE(edit.EditMargins(), QMargins(0, 0, 19, 0));

    // The button opens the save dialog and leaves the focus in the field.
    edit.setText(QStringLiteral("typed.db3"));
    QTest::mouseClick(edit.Button(), Qt::LeftButton); // cancelled
    QCOMPARE(edit.text(), QStringLiteral("typed.db3"));
    QVERIFY(edit.hasFocus());
    const QString picked = FDir.filePath(QStringLiteral("Data/new.db3"));
    h.SaveDialog.Answers = {picked};
    QTest::mouseClick(edit.Button(), Qt::LeftButton);
    QCOMPARE(edit.text(), QDir::toNativeSeparators(picked));
    QTest::mouseClick(edit.Button(), Qt::RightButton); // only the left button picks
    QCOMPARE(h.SaveDialog.Requests.size(), 2);
    const TSaveDialogRequest& r = h.SaveDialog.Requests.constFirst();
    QCOMPARE(r.FilterDescription, QStringLiteral("( DB3 FILE )"));
    QCOMPARE(r.FilterPattern, QStringLiteral("*.db3"));
    QCOMPARE(r.DefaultExt, QStringLiteral("db3"));
    QCOMPARE(r.InitialDir, h.Folder + QStringLiteral("Data"));
    QCOMPARE(r.FileName, QString());
    // Not a file yet: a run makes it where it was picked, once its folder is there (the
    // window makes "Data" at its first activation).
    QVERIFY_THROWS_EXCEPTION(EResultStore, DatabaseFile(edit.text(), h.Folder));
    QVERIFY(QDir(h.Folder).mkpath(QStringLiteral("Data")));
    QCOMPARE(DatabaseFile(edit.text(), h.Folder), edit.text());
    o.close();
}

void MainFormTest::retryAndSkipFromTheFile_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("skip");
    QTest::newRow("both turned") << QByteArray("RetryBusy=0\r\nSkipKnown=1\r\n") << false << true;
    QTest::newRow("keys missing") << QByteArray("Sleep=1\r\n") << true << false;
    QTest::newRow("not numbers") << QByteArray("RetryBusy=no\r\nSkipKnown=yes\r\n") << true
                                 << false;
    QTest::newRow("any number on") << QByteArray("RetryBusy=7\r\nSkipKnown=-1\r\n") << true << true;
}

void MainFormTest::retryAndSkipFromTheFile() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, retry);
    QFETCH(bool, skip);
    // Leaving members out needs database writing.
    WriteFileBytes(FDir.filePath(QStringLiteral("Config.ini")),
                   "[Options]\r\nWriteDb3=1\r\n" + ini);
    {
        TMainFormHarness h(FDir.path());
        QVERIFY(h.ShowAndActivate());
        QCOMPARE(h.Options.Check_RetryBusy->isChecked(), retry);
        QCOMPARE(h.Options.Check_SkipKnown->isChecked(), skip);
        const TRunSwitches shown = h.Form.SearchView().Switches();
        QCOMPARE(shown.RetryBusy, retry);
        QCOMPARE(shown.SkipKnown, skip);

        // Turned over in the dialog: the switches and, at close, the file follow.
        h.Options.Check_RetryBusy->setChecked(!retry);
        h.Options.Check_SkipKnown->setChecked(!skip);
        const TRunSwitches turned = h.Form.SearchView().Switches();
        QCOMPARE(turned.RetryBusy, !retry);
        QCOMPARE(turned.SkipKnown, !skip);
        h.Form.close();
    }
    const QByteArray after = ReadFileBytes(FDir.filePath(QStringLiteral("Config.ini")));
    QVERIFY2(after.contains(QByteArray("RetryBusy=") + (retry ? "0" : "1") + "\r\n"),
             after.constData());
    QVERIFY2(after.contains(QByteArray("SkipKnown=") + (skip ? "0" : "1") + "\r\n"),
             after.constData());
    QCOMPARE(after.count("RetryBusy="), 1);
    QCOMPARE(after.count("SkipKnown="), 1);

    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    QCOMPARE(h.Options.Check_RetryBusy->isChecked(), !retry);
    QCOMPARE(h.Options.Check_SkipKnown->isChecked(), !skip);
}

// Values out of range are taken for damaged ones: the defaults stand.
void MainFormTest::paceFromTheFile_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<double>("maxRate");
    QTest::newRow("keys missing") << QByteArray() << 1 << 0.0;
    QTest::newRow("the largest") << QByteArray("Parallel=16\r\nMaxRate=1000\r\n") << 16 << 1000.0;
    QTest::newRow("over the top") << QByteArray("Parallel=17\r\nMaxRate=1001\r\n") << 1 << 0.0;
    QTest::newRow("below the bottom") << QByteArray("Parallel=0\r\nMaxRate=-5\r\n") << 1 << 0.0;
    QTest::newRow("not numbers") << QByteArray("Parallel=many\r\nMaxRate=fast\r\n") << 1 << 0.0;
    // The rate as --max-rate takes it: fractions too, nothing a run could not keep.
    QTest::newRow("a fraction") << QByteArray("Parallel=1\r\nMaxRate=0.5\r\n") << 1 << 0.5;
    QTest::newRow("not a number") << QByteArray("Parallel=1\r\nMaxRate=nan\r\n") << 1 << 0.0;
    QTest::newRow("infinite") << QByteArray("Parallel=1\r\nMaxRate=inf\r\n") << 1 << 0.0;
    QTest::newRow("under one an hour") << QByteArray("Parallel=1\r\nMaxRate=1e-9\r\n") << 1 << 0.0;
}

void MainFormTest::paceFromTheFile() {
    QFETCH(QByteArray, ini);
    QFETCH(int, parallel);
    QFETCH(double, maxRate);
    WriteFileBytes(FDir.filePath(QStringLiteral("Config.ini")), "[Options]\r\n" + ini);
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    QCOMPARE(h.Options.SE_Parallel->value(), parallel);
    QCOMPARE(h.Options.SE_MaxRate->value(), maxRate);
    const TRunSwitches shown = h.Form.SearchView().Switches();
    QCOMPARE(shown.Parallel, parallel);
    QCOMPARE(shown.MaxRate, maxRate);
    h.Form.close();
    const QByteArray after = ReadFileBytes(FDir.filePath(QStringLiteral("Config.ini")));
    QVERIFY2(after.contains("\r\nParallel=" + QByteArray::number(parallel) +
                            "\r\nMaxRate=" + QByteArray::number(maxRate) + "\r\n"),
             after.constData());
}

void MainFormTest::sweepPositionHasALineOfItsOwn() {
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    ISearchView& view = f.SearchView();
    view.SetStatusText(QStringLiteral("正在搜索."));
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("正在搜索."));
    QVERIFY(f.PathBar->Position().isEmpty());

    TSweepProgress p;
    p.City = 2;
    p.CityCount = 21;
    p.CityName = QStringLiteral("广州");
    p.Page = 3;
    p.PageCount = 10;
    p.Rows = 150;
    p.SecondsLeft = 3723;
    f.SetSweepProgress(p);
    // The position goes on its own line; the message stays as it is.
    QCOMPARE(f.PathBar->Position(), SweepProgressText(p));
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("正在搜索."));
    view.SetStatusText(QStringLiteral("第 3 页."));
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("第 3 页."));

    // The search view carries the next position the same way.
    p.Page = 4;
    p.Rows = 200;
    view.SetProgress(p);
    QCOMPARE(f.PathBar->Position(), SweepProgressText(p));

    p.City = 0;
    view.SetProgress(p);
    QVERIFY(f.PathBar->Position().isEmpty());
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("第 3 页."));

    // Pages in flight: the pace is on the position line, after the position when there is
    // one, until the run ends.
    const QString pace = PaceText(8, 960);
    QCOMPARE(pace, QStringLiteral("并发 8 | 每分钟 960 页"));
    view.SetPace(pace);
    QCOMPARE(f.PathBar->Position(), pace);
    TSweepProgress shortOne;
    shortOne.City = 1;
    shortOne.CityCount = 2;
    shortOne.CityName = QStringLiteral("广州");
    shortOne.Page = 1;
    shortOne.PageCount = 2;
    view.SetProgress(shortOne);
    QCOMPARE(f.PathBar->Position(), SweepProgressText(shortOne) + QStringLiteral(" | ") + pace);
    shortOne.City = 0;
    view.SetProgress(shortOne);
    view.SetPace(QString());
    QVERIFY(f.PathBar->Position().isEmpty());
    view.SetStatusText(QStringLiteral("搜索已停止."));
    QCOMPARE(f.PathBar->ItemText(1), QStringLiteral("搜索已停止."));
}

void MainFormTest::positionAndCountdownShowWhole_data() {
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<QString>("message");
    QTest::newRow("time left, pause") << 12345 << SleepTimeText(12000);
    QTest::newRow("no estimate yet, pause") << -1 << SleepTimeText(13000);
    QTest::newRow("time left, busy wait") << 9 << RetryWaitText(30, 3);
}

// During an all-cities run the position (with the time left) and the message (a pause's or
// a busy server's countdown) are both shown whole at the window's own size, each in its own
// place, with the list still above them; the tooltips hold the whole texts.
void MainFormTest::positionAndCountdownShowWhole() {
    QFETCH(int, secondsLeft);
    QFETCH(QString, message);
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    QCOMPARE(f.size(), QSize(656, 633));
    const int listHeight = f.UserList->height();
    TSweepProgress p;
    p.City = 12;
    p.CityCount = 18;
    p.CityName = QStringLiteral("乌鲁木齐市米东区");
    p.Page = 37;
    p.PageCount = 100;
    p.Rows = 123456;
    p.Skipped = 789;
    p.SecondsLeft = secondsLeft;
    f.SearchView().SetProgress(p);
    f.SearchView().SetPace(PaceText(16, 12345));
    f.SearchView().SetStatusText(message);
    const QString position = SweepProgressText(p) + QStringLiteral(" | ") + PaceText(16, 12345);
    QVERIFY(position.contains(secondsLeft < 0
                                  ? QStringLiteral("剩余约 --")
                                  : QStringLiteral("剩余约 ") + DurationText(secondsLeft)));

    const auto* line = f.PathBar->findChild<QLabel*>(QStringLiteral("PathBarPosition"));
    const auto* item = f.PathBar->findChild<QLabel*>(QStringLiteral("PathBarItem1"));
    QVERIFY(line && item);
    QTRY_VERIFY(line->isVisible());
    QCOMPARE(line->text(), position);
    QCOMPARE(item->text(), message);
    // Whole: each text has the room it needs inside the window.
    for (const QLabel* label : {line, item}) {
        const auto shown = [&f, label] {
            return QRect(label->mapTo(&f, label->contentsRect().topLeft()),
                         label->contentsRect().size());
        };
        // Once the bar's layout has taken in the new texts.
        QTRY_VERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <=
                         shown().width(),
                     qPrintable(label->text()));
        QVERIFY2(f.rect().contains(shown()), qPrintable(label->text()));
        QCOMPARE(label->toolTip(), label->text());
    }
    // Nothing of the position is joined to the message.
    QVERIFY(!item->text().contains(QStringLiteral("剩余约")));
    QVERIFY(!f.PathBar->Text().contains(QStringLiteral("-- - ")));
    // The list makes room above the bar and takes it back when the run ends.
    QCOMPARE(f.UserList->geometry().bottom() + 1, f.PathBar->geometry().top());
    QCOMPARE(f.PathBar->geometry().bottom() + 1, f.height());
    QVERIFY(f.UserList->height() < listHeight);
    f.SearchView().SetProgress({});
    f.SearchView().SetPace(QString());
    QTRY_VERIFY(!line->isVisible());
    QCOMPARE(f.UserList->height(), listHeight);
    QCOMPARE(f.PathBar->geometry().bottom() + 1, f.height());
}

// Leaving out members the database holds needs the database: as with "只写入数据库", the
// switch is refused with a warning while database writing is off.
void MainFormTest::skipKnownNeedsDatabaseWriting() {
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TOptionsForm& o = h.Options;
    o.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o));
    o.Check_WriteTodb3->setChecked(false);
    o.Check_SkipKnown->setChecked(false);
    QTest::mouseClick(o.Check_SkipKnown, Qt::LeftButton);
    QCOMPARE(h.Boxes.Shown, QStringList{QStringLiteral("warning: 未勾选写入数据库.")});
    QVERIFY(!o.Check_SkipKnown->isChecked());

    o.Check_WriteTodb3->setChecked(true);
    QTest::mouseClick(o.Check_SkipKnown, Qt::LeftButton);
    QVERIFY(o.Check_SkipKnown->isChecked());
    // Turning it off needs no database.
    o.Check_WriteTodb3->setChecked(false);
    QTest::mouseClick(o.Check_SkipKnown, Qt::LeftButton);
    QVERIFY(!o.Check_SkipKnown->isChecked());
    QCOMPARE(h.Boxes.Shown.size(), 1);
    o.close();
}

void MainFormTest::databaseSwitchesInAnyClickOrder_data() {
    // Clicks: "写入" and "跳过" in the options dialog, "只写入" on the main window.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("dbOnly");
    QTest::addColumn<QStringList>("warnedOver"); // the window each warning belongs to
    const QString w = QStringLiteral("写入"), s = QStringLiteral("跳过"),
                  d = QStringLiteral("只写入"), options = QStringLiteral("OptionsForm"),
                  main = QStringLiteral("MainForm");
    QTest::newRow("skip, then writing off")
        << QStringList{w, s, w} << false << false << false << QStringList{options};
    QTest::newRow("database only, then writing off")
        << QStringList{w, d, w} << false << false << false << QStringList{options};
    QTest::newRow("both, then writing off")
        << QStringList{w, s, d, w} << false << false << false << QStringList{options};
    QTest::newRow("skip without writing")
        << QStringList{s} << false << false << false << QStringList{options};
    QTest::newRow("database only without writing")
        << QStringList{d} << false << false << false << QStringList{main};
    QTest::newRow("all on") << QStringList{w, s, d} << true << true << true << QStringList{};
    QTest::newRow("skip off before writing")
        << QStringList{w, s, s, w} << false << false << false << QStringList{};
    QTest::newRow("writing on again, then database only")
        << QStringList{w, d, w, w, d} << true << false << true << QStringList{options};
}

// Whichever order the switches are clicked in, the two that lean on the database are on
// only while database writing is; each warning is shown over the window clicked in; the
// file keeps what the window shows.
void MainFormTest::databaseSwitchesInAnyClickOrder() {
    QFETCH(QStringList, clicks);
    QFETCH(bool, write);
    QFETCH(bool, skip);
    QFETCH(bool, dbOnly);
    QFETCH(QStringList, warnedOver);
    {
        TMainFormHarness h(FDir.path());
        QVERIFY(h.ShowAndActivate());
        TMainForm& f = h.Form;
        TOptionsForm& o = h.Options;
        for (const QString& click : clicks) {
            if (click == QStringLiteral("只写入")) {
                // The options dialog is modal: it is closed before the main window is used.
                if (o.isVisible())
                    o.close();
                f.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&f));
                QTest::mouseClick(f.Check_NotShowNode, Qt::LeftButton);
                // The check runs once the click has passed the focus on.
                QTRY_VERIFY(!f.Check_NotShowNode->hasFocus());
                continue;
            }
            if (!o.isVisible()) {
                o.show();
                QVERIFY(QTest::qWaitForWindowActive(&o));
            }
            QTest::mouseClick(click == QStringLiteral("写入") ? o.Check_WriteTodb3
                                                              : o.Check_SkipKnown,
                              Qt::LeftButton);
        }
        QCOMPARE(o.Check_WriteTodb3->isChecked(), write);
        QCOMPARE(o.Check_SkipKnown->isChecked(), skip);
        QCOMPARE(f.Check_NotShowNode->isChecked(), dbOnly);
        const TRunSwitches switches = f.SearchView().Switches();
        QCOMPARE(switches.SkipKnown, skip);
        QCOMPARE(switches.NotShowNode, dbOnly);
        QCOMPARE(h.Boxes.Shown,
                 QStringList(warnedOver.size(), QStringLiteral("warning: 未勾选写入数据库.")));
        QStringList owners;
        for (const TZoMessageRequest& box : h.Boxes.Requests)
            owners << (box.Owner ? box.Owner->objectName() : QStringLiteral("none"));
        QCOMPARE(owners, warnedOver);
        o.close();
        f.close();
    }
    const QByteArray ini = ReadFileBytes(FDir.filePath(QStringLiteral("Config.ini")));
    const auto has = [&ini](const char* key, bool on) {
        return ini.contains(QByteArray(key) + (on ? "=1\r\n" : "=0\r\n"));
    };
    QVERIFY2(has("WriteDb3", write) && has("SkipKnown", skip) && has("NSNode", dbOnly),
             ini.constData());
}

void MainFormTest::databaseSwitchesFromAHandWrittenFile_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("dbOnly");
    for (int bits = 0; bits < 8; ++bits) {
        const bool write = bits & 1, skip = bits & 2, dbOnly = bits & 4;
        QTest::addRow("WriteDb3=%d SkipKnown=%d NSNode=%d", write, skip, dbOnly)
            << write << skip << dbOnly;
    }
}

// Config.ini written by hand: without database writing the two switches that lean on it
// come up off, quietly, and are saved off.
void MainFormTest::databaseSwitchesFromAHandWrittenFile() {
    QFETCH(bool, write);
    QFETCH(bool, skip);
    QFETCH(bool, dbOnly);
    const QString config = FDir.filePath(QStringLiteral("Config.ini"));
    WriteFileBytes(config, QStringLiteral("[Options]\r\nWriteDb3=%1\r\nSkipKnown=%2\r\n"
                                          "NSNode=%3\r\n")
                               .arg(int(write))
                               .arg(int(skip))
                               .arg(int(dbOnly))
                               .toLatin1());
    {
        TMainFormHarness h(FDir.path());
        QVERIFY(h.ShowAndActivate());
        const TRunSwitches switches = h.Form.SearchView().Switches();
        QCOMPARE(h.Options.Check_WriteTodb3->isChecked(), write);
        QCOMPARE(switches.SkipKnown, write && skip);
        QCOMPARE(switches.NotShowNode, write && dbOnly);
        QVERIFY(h.Boxes.Shown.isEmpty());
        h.Form.close();
    }
    const QByteArray ini = ReadFileBytes(config);
    QVERIFY2(ini.contains(QByteArray("SkipKnown=") + (write && skip ? "1" : "0")) &&
                 ini.contains(QByteArray("NSNode=") + (write && dbOnly ? "1" : "0")),
             ini.constData());
}

void MainFormTest::questionFromTheSearchView() {
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    const QString text = QStringLiteral("上次的全部城市搜索没有完成, 是否继续?\n(第 3 个城市)");
    h.Boxes.Answer = true;
    QVERIFY(f.SearchView().AskQuestion(text));
    h.Boxes.Answer = false;
    QVERIFY(!f.SearchView().AskQuestion(text));
    QCOMPARE(h.Boxes.Shown, QStringList(2, QStringLiteral("question: ") + text));
    for (const TZoMessageRequest& box : h.Boxes.Requests) {
        QCOMPARE(box.Text, text);
        QCOMPARE(box.Caption, QStringLiteral("询问"));
        QCOMPARE(box.Flags, ZoMbQuestionFlags);
        QCOMPARE(box.Owner.data(), &f);
    }

    // Asked from a worker thread, as a run asks: the box shows on the window's thread.
    h.Boxes.Answer = true;
    std::future<bool> answer =
        std::async(std::launch::async, [&f, text] { return f.SearchView().AskQuestion(text); });
    QTRY_VERIFY(answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(answer.get());
    QCOMPARE(h.Boxes.Shown.size(), 3);
}

void MainFormTest::toolbarHooks() {
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    // Options opens modally; the close button is its only way out.
    bool wasVisible = false;
    QTimer::singleShot(0, &h.Options, [&] {
        wasVisible = h.Options.isVisible() && h.Options.isModal();
        h.Options.close();
    });
    QTest::mouseClick(h.Form.Btn_Options, Qt::LeftButton);
    QVERIFY(wasVisible);
    QVERIFY(!h.Options.isVisible());
    // Stop without a run does nothing.
    QTest::mouseClick(h.Form.Btn_Stop, Qt::LeftButton);
    QVERIFY(h.Boxes.Shown.isEmpty());
}

void MainFormTest::aboutDialog() {
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    TMainForm& f = h.Form;
    QVERIFY(h.AboutOutput);
    TZoScriptedAudioOutput& audio = *h.AboutOutput;
    QVERIFY(audio.Calls.isEmpty()); // silent until the window opens
    const QByteArray wave = f.zoAboutDialog.WaveData();
    QVERIFY(wave.startsWith("RIFF"));
    const qsizetype dataStart = wave.indexOf("data") + 8;

    // Looked at once the window is open, then closed as its close button would.
    int shown = 0;
    bool modal = false;
    QString caption;
    QStringList lines;
    bool soundOpen = false;
    QByteArray heard;
    f.zoAboutDialog.OnShow = [&](QObject* sender) {
        ++shown;
        auto* form = qobject_cast<QDialog*>(sender);
        QTimer::singleShot(0, form, [&, form] {
            modal = form->isVisible() && form->isModal();
            caption = form->windowTitle();
            lines = f.zoAboutDialog.TextControl()->Lines();
            soundOpen = audio.IsOpen();
            heard = audio.WrittenBytes();
            // The device finishes what it holds, so the stop at closing need not wait.
            audio.AutoComplete = true;
            while (audio.CompleteNext()) {
            }
            form->reject();
        });
    };
    QTest::mouseClick(f.Btn_About, Qt::LeftButton);
    QCOMPARE(shown, 1);
    QVERIFY(modal);
    QCOMPARE(caption, QStringLiteral("关于..."));
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines.mid(0, 2),
             (QStringList{QStringLiteral("软件: Quillon"), QStringLiteral("版本: 1.0.0.2")}));

    // While open, the device got the sound: 16 000 Hz, 2 channels, 32 bits, and its first
    // eight buffers of a sixty-fourth of a second each.
    QVERIFY(soundOpen);
    QCOMPARE(audio.Opened.size(), 1);
    const TZoWaveFormatEx& format = audio.Opened.constFirst().Format;
    QCOMPARE(format.SamplesPerSec, 16000u);
    QCOMPARE(format.Channels, uint16_t(2));
    QCOMPARE(format.BitsPerSample, uint16_t(32));
    QCOMPARE(heard, wave.mid(dataStart, 8 * 2000));
    // Closing the window stopped it and freed the device.
    QVERIFY(!f.zoAboutDialog.Form()->isVisible());
    QVERIFY(!audio.IsOpen());
    QCOMPARE(audio.Calls.last(), QStringLiteral("Close"));
    QVERIFY(h.Boxes.Shown.isEmpty());
}

void MainFormTest::carbonStyle() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    TZoMessageBox box;
    const auto boxes = std::make_shared<TRecordingPresenter>();
    box.SetPresenter(boxes);
    QVERIFY(!ApplyCarbonStyle(*app, box, QStringLiteral(":/styles/NoSuchStyle")));
    QCOMPARE(boxes->Shown, QStringList{QStringLiteral("error: 找不到界面样式 \"Carbon\".")});
    QCOMPARE(boxes->Requests.constFirst().Caption, QStringLiteral("错误"));
    QVERIFY(app->styleSheet().isEmpty());
    QVERIFY(ApplyCarbonStyle(*app, box));
    QCOMPARE(boxes->Shown.size(), 1);
    QVERIFY(app->styleSheet().contains(QStringLiteral("#PathBar")));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x2B, 0x2D, 0x31));
    app->setStyleSheet(QString());
}

// Under the style sheet the spin boxes' and drop-down lists' buttons keep their arrows:
// light marks on the dark buttons, in the window and in the options dialog alike.
void MainFormTest::carbonDrawsTheArrows() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    TZoMessageBox box;
    QVERIFY(ApplyCarbonStyle(*app, box));
    const auto plain = qScopeGuard([app] { app->setStyleSheet(QString()); });
    TMainFormHarness h(FDir.path());
    QVERIFY(h.ShowAndActivate());
    const auto lightPixels = [](QWidget* w, const QRect& r) {
        const QImage image = w->grab().toImage();
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) > 150)
                    ++count;
        return count;
    };
    for (QAbstractSpinBox* spin : std::initializer_list<QAbstractSpinBox*>{
             h.Form.SE_Page, h.Options.SE_Parallel, h.Options.SE_MaxRate}) {
        QStyleOptionSpinBox opt;
        opt.initFrom(spin);
        opt.rect = spin->rect();
        opt.subControls = QStyle::SC_All;
        opt.buttonSymbols = spin->buttonSymbols();
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        for (const QStyle::SubControl button : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect r = spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, button, spin);
            QVERIFY2(!r.isEmpty() && lightPixels(spin, r) >= 3, qPrintable(spin->objectName()));
        }
    }
    for (QComboBox* combo : {h.Form.Cb_Province, h.Form.Cb_CityList, h.Form.Cb_ageFrom}) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.rect = combo->rect();
        opt.subControls = QStyle::SC_All;
        const QRect r = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                       QStyle::SC_ComboBoxArrow, combo);
        QVERIFY2(!r.isEmpty() && lightPixels(combo, r) >= 3, qPrintable(combo->objectName()));
    }
}

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"

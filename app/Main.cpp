/*
 * Builds the main window and ties its controls to the search run. The constructor creates the
 * controls, then stacks a form view, a thread view and the run on top of them. Showing the window
 * opens the settings file and loads the reference data, the first activation restores the
 * settings, and closing ends a run still going before saving them. Handlers run through Guarded,
 * which shows their exceptions in an error box. Progress comes back through SetStatusText,
 * SetSweepProgress and SetPace to the path bar.
 */
#include "app/Main.h"

#include "ComponentPack/ZoStdCtrls.h"
#include "app/AboutContent.h"
#include "app/BannerGroupBox.h"
#include "app/MainFormView.h"
#include "app/OptionsUnit.h"
#include "app/PageSpinBox.h"
#include "app/PathBar.h"
#include "app/ProgramIcon.h"
#include "app/ResultListModel.h"
#include "app/SettingsFile.h"
#include "app/ToolbarIcons.h"
#include "app/UiThreadSearchView.h"
#include "refdata/ProgramStorage.h"
#include "refdata/ProvinceList.h"
#include "refdata/ReferenceData.h"
#include "search/ProgramFolders.h"
#include "search/SearchRun.h"
#include "search/SweepProgress.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QToolButton>

namespace {

// No layout manages these controls, so each helper positions its widget itself and adjustSize fits
// it to the caption. The parent owns the result.
QLabel* MakeLabel(const QString& caption, QWidget* parent, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QComboBox* MakeList(const QString& name, QWidget* parent, const QRect& bounds) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(false);
    combo->setGeometry(bounds);
    return combo;
}

// Serves radio buttons and check boxes alike; Button needs a constructor taking caption and
// parent.
template <class Button>
Button* MakeButton(const QString& name, const QString& caption, QWidget* parent, int left,
                   int top) {
    auto* button = new Button(caption, parent);
    button->setObjectName(name);
    button->move(left, top);
    button->adjustSize();
    return button;
}

// Shared by the code that builds these areas and by PlaceStatusBar, which starts the list below
// them. The panel's 135 is the sum of its two stacked groups, 86 + 49.
const int ToolBarHeight = 42;
const int PanelHeight = 135;

} // namespace

// The audio output is made through FServices because the parameter has been moved from by then;
// without a NewAudioOutput function the player gets a null output.
TMainForm::TMainForm(TMainFormServices services, TOptionsForm& optionsForm, QWidget* parent)
    : QWidget(parent), OptionsForm(optionsForm), zoMessageBox(this), zoAboutDialog(this),
      FServices(std::move(services)),
      FAboutWave(FServices.NewAudioOutput ? FServices.NewAudioOutput() : nullptr) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quillon"));
    setWindowIcon(ProgramIcon());
    // CustomizeWindowHint turns off the default title bar buttons, so only the ones named here
    // appear and there is no maximize button.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Must precede the Create methods, which lay out their areas by width() and height().
    setFixedSize(656, 633);
    zoMessageBox.SetMessageLanguage(MlChinese);

    // FormShow later reads the reference data from this storage.
    LoadProgramStorage(zoDfmFileStorage);

    // Comes before the player is loaded, since the next line reads the wave back from the dialog.
    FillAboutContent(zoAboutDialog);
    FAboutWave.LoadFromStream(TZoMemoryStream(zoAboutDialog.WaveData()));
    zoAboutDialog.OnPlaySound = [this] { FAboutWave.Play(); };
    zoAboutDialog.OnStopSound = [this] { FAboutWave.Stop(); };

    CreateToolBar();
    CreateSearchGroups();
    CreateUserList();
    PathBar = new TPathBar(this);
    // Needs both the list and the path bar to exist, as it divides the remaining height between
    // them.
    PlaceStatusBar();
    SetTabOrder();

    // Each layer is handed a reference to the one before it, so they are built from the controls
    // outwards and the run must go first on destruction.
    FView = std::make_unique<TMainFormView>(*this);
    FThreadView = std::make_unique<TUiThreadSearchView>(*FView);
    FSearchRun = std::make_unique<TSearchRun>(TSearchEnvironment{
        *FThreadView, HttpCli,
        [this](const QString& token) { return FDecodeName.GetUsername(token); }, ResultDb,
        FServices.ShutDown, FServices.Settings, FServices.ProgramFolder});
    FSearchRun->OnEnded = [this] { Q_EMIT SearchEnded(); };
    // The page box restores only some counts: an interrupted sweep is known by its conditions.
    FSearchRun->ResumeAnyPageCount = true;
    // The options form is only referenced here and may outlive this window; naming this as the
    // context drops the connection when the window is destroyed.
    connect(OptionsForm.Check_SkipKnown, &QCheckBox::clicked, this,
            [this] { Guarded([this] { Check_SkipKnownClick(); }); });
    connect(OptionsForm.Check_WriteTodb3, &QCheckBox::clicked, this,
            [this] { Guarded([this] { Check_WriteTodb3Click(); }); });

    // Centres the window in the area left free by task bars: with 1920 x 1040 available, (959,
    // 519) - (327, 316) puts the corner at (632, 203). Without a primary screen the position is
    // left to the window system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm() {
    // A run still going (the window was never closed) ends before its view goes.
    if (FSearchRun && FSearchRun->Active()) {
        // The same three steps in the same order as in FormClose; after a normal close the run is
        // no longer active and they are skipped.
        FSearchRun->Abandon();
        FThreadView->Detach();
        FSearchRun->WaitForEnd();
    }
    // The run refers to the thread view and that one to the form view, so it is destroyed
    // explicitly before either.
    FSearchRun.reset();
}

// Gives out the same view that the run itself reports to.
ISearchView& TMainForm::SearchView() {
    return *FThreadView;
}

// Works through a table in which each row names the member that receives the button and the method
// a click calls; a new button needs only a row and its member and handler.
void TMainForm::CreateToolBar() {
    ToolBar = new QWidget(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setGeometry(0, 0, width(), ToolBarHeight);
    struct TButtonInfo {
        QToolButton** Button;
        const char* Name;
        QString Hint;
        QIcon Icon;
        void (TMainForm::*Handler)();
    };
    const TButtonInfo buttons[] = {
        {&Btn_Start, "Btn_Start", QStringLiteral("开启搜索数据."), StartIcon(),
         &TMainForm::Btn_StartClick},
        {&Btn_Stop, "Btn_Stop", QStringLiteral("停止搜索数据."), StopIcon(),
         &TMainForm::Btn_StopClick},
        {&Btn_Save, "Btn_Save", QStringLiteral("保存搜索到的数据信息."), SaveIcon(),
         &TMainForm::Btn_SaveClick},
        {&Btn_Options, "Btn_Options", QStringLiteral("软件选项."), OptionsIcon(),
         &TMainForm::Btn_OptionsClick},
        {&Btn_About, "Btn_About", QStringLiteral("关于信息."), AboutIcon(),
         &TMainForm::Btn_AboutClick},
    };
    // Buttons are 38 wide with gaps of 4, so they start at 2, 44 and 86; the groove after Save
    // sits at 126 and moves the last two to 134 and 176.
    int left = 2;
    for (const TButtonInfo& info : buttons) {
        auto* button = new QToolButton(ToolBar);
        button->setObjectName(QString::fromLatin1(info.Name));
        button->setToolTip(info.Hint);
        button->setIcon(info.Icon);
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        // A click leaves the focus where it was, so it does not count as leaving Check_NotShowNode
        // in eventFilter.
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setGeometry(left, 2, 38, 38);
        // The handler is copied into the lambda because the table is gone once this method
        // returns.
        connect(button, &QToolButton::clicked, this, [this, handler = info.Handler] {
            Guarded([this, handler] { (this->*handler)(); });
        });
        *info.Button = button;
        left += 38;
        // Save is recognised by its member's address rather than its index, so the groove follows
        // it if the rows are reordered.
        if (info.Button == &Btn_Save) {
            // The groove parts the search commands from Options and About.
            auto* groove = new QFrame(ToolBar);
            groove->setObjectName(QStringLiteral("ToolBarGroove"));
            groove->setFrameShape(QFrame::VLine);
            groove->setFrameShadow(QFrame::Sunken);
            groove->setGeometry(left + 2, 5, 6, 32);
            left += 10;
        } else {
            left += 4;
        }
    }
}

void TMainForm::CreateSearchGroups() {
    Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setGeometry(0, ToolBarHeight, width(), PanelHeight);

    Group_SearchMode = new TBannerGroupBox(QStringLiteral("搜索方式"), Panel);
    Group_SearchMode->setObjectName(QStringLiteral("Group_SearchMode"));
    Group_SearchMode->setGeometry(0, 0, width(), 86);
    QWidget* g = Group_SearchMode;

    Label5 = MakeLabel(QStringLiteral("省份: "), g, 8, 33);
    Cb_Province = MakeList(QStringLiteral("Cb_Province"), g, {40, 29, 140, 22});
    Cb_Province->addItems(ProvinceList());
    Cb_Province->setCurrentIndex(0);
    // Takes the focus by click only, and so is absent from the chain in SetTabOrder.
    Cb_Province->setFocusPolicy(Qt::ClickFocus);
    // activated reports a user's choice only; setting the index from code does not run
    // Cb_ProvinceSelect.
    connect(Cb_Province, &QComboBox::activated, this,
            [this] { Guarded([this] { Cb_ProvinceSelect(); }); });

    Label2 = MakeLabel(QStringLiteral("城市: "), g, 191, 33);
    Cb_CityList = MakeList(QStringLiteral("Cb_CityList"), g, {228, 30, 138, 22});

    Label3 = MakeLabel(QStringLiteral("年龄: "), g, 378, 33);
    Cb_ageFrom = MakeList(QStringLiteral("Cb_ageFrom"), g, {415, 30, 38, 22});
    // Here the index equals the age.
    for (int age = 0; age <= 99; ++age)
        Cb_ageFrom->addItem(QString::number(age));
    Cb_ageFrom->setCurrentIndex(0);

    Label4 = MakeLabel(QStringLiteral("~"), g, 461, 33);
    Cb_ageTo = MakeList(QStringLiteral("Cb_ageTo"), g, {475, 30, 38, 22});
    // The list skips 1, so from the second entry on the age is the index plus one: index 1 is 2
    // and index 98 is 99. Read the text, not the index.
    Cb_ageTo->addItem(QStringLiteral("0"));
    for (int age = 2; age <= 99; ++age)
        Cb_ageTo->addItem(QString::number(age));
    Cb_ageTo->setCurrentIndex(0);
    // The narrow lists open wide enough for their numbers.
    for (QComboBox* ages : {Cb_ageFrom, Cb_ageTo})
        ages->view()->setMinimumWidth(48);

    Rb_Man = MakeButton<QRadioButton>(QStringLiteral("Rb_Man"), QStringLiteral("男"), g, 527, 31);
    Rb_Woman =
        MakeButton<QRadioButton>(QStringLiteral("Rb_Woman"), QStringLiteral("女"), g, 564, 31);
    Rb_Any = MakeButton<QRadioButton>(QStringLiteral("Rb_Any"), QStringLiteral("不限"), g, 601, 31);
    Rb_Any->setChecked(true);

    Edit_Nick = new TZoLabeledEdit(g);
    Edit_Nick->setObjectName(QStringLiteral("Edit_Nick"));
    Edit_Nick->EditLabel()->SetCaption(QStringLiteral("名称: "));
    Edit_Nick->SetBounds(40, 58, 326, 21);

    // Radio buttons exclude each other among siblings. This separate parent keeps the search type
    // pair apart from the three sex buttons, so each set holds its own choice.
    Panel_SerarchType = new QWidget(g);
    Panel_SerarchType->setObjectName(QStringLiteral("Panel_SerarchType"));
    Panel_SerarchType->setGeometry(370, 58, 272, 22);
    RB_SearchUserName =
        MakeButton<QRadioButton>(QStringLiteral("RB_SearchUserName"),
                                 QStringLiteral("匹配用户名搜索"), Panel_SerarchType, 8, 2);
    Rb_SearchCity = MakeButton<QRadioButton>(
        QStringLiteral("Rb_SearchCity"), QStringLiteral("根据地区搜索"), Panel_SerarchType, 117, 2);
    Rb_SearchCity->setChecked(true);

    Group_RunOptions = new TBannerGroupBox(QStringLiteral("搜素执行选项"), Panel);
    Group_RunOptions->setObjectName(QStringLiteral("Group_RunOptions"));
    Group_RunOptions->setGeometry(0, 86, width(), 49);
    QWidget* r = Group_RunOptions;

    Label1 = MakeLabel(QStringLiteral("搜索页数: "), r, 6, 27);
    SE_Page = new TPageSpinBox(r);
    SE_Page->setObjectName(QStringLiteral("SE_Page"));
    SE_Page->setRange(0, 100);
    SE_Page->setValue(5);
    SE_Page->setSingleStep(1);
    SE_Page->setGeometry(65, 24, 48, 21);

    Check_AllCity = MakeButton<QCheckBox>(QStringLiteral("Check_AllCity"),
                                          QStringLiteral("循环提取所有城市"), r, 119, 25);
    Check_AllCity->setToolTip(QStringLiteral("将整个省内所有城市循环提取,直辖市/区."));
    Check_Sleep = MakeButton<QCheckBox>(QStringLiteral("Check_Sleep"), QStringLiteral("启用休眠"),
                                        r, 246, 25);
    Check_Sleep->setToolTip(QStringLiteral("执行一次让软件稍作休息."));
    Check_NotShowNode = MakeButton<QCheckBox>(QStringLiteral("Check_NotShowNode"),
                                              QStringLiteral("只写入数据库"), r, 327, 25);
    Check_ShutDown = MakeButton<QCheckBox>(QStringLiteral("Check_ShutDown"),
                                           QStringLiteral("完成后自动关机"), r, 428, 25);
    Check_ShutDown->setToolTip(
        QStringLiteral("扫描完成后关闭计算机,该功能只有在循环提取所有城市后起效."));

    // clicked is not emitted by setChecked, so changing the box from code does not run the
    // handler.
    connect(Check_NotShowNode, &QCheckBox::clicked, this,
            [this] { Guarded([this] { Check_NotShowNodeClick(); }); });
    // A check box has no signal for losing the focus; the filter lets eventFilter see it and call
    // Check_NotShowNodeExit.
    Check_NotShowNode->installEventFilter(this);
}

void TMainForm::CreateUserList() {
    UserListModel = new TResultListModel(this);
    UserList = new QTableView(this);
    UserList->setObjectName(QStringLiteral("UserList"));
    UserList->setModel(UserListModel);
    UserList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UserList->setSelectionBehavior(QAbstractItemView::SelectRows);
    UserList->setSelectionMode(QAbstractItemView::SingleSelection);
    UserList->setSortingEnabled(false);
    UserList->setShowGrid(false);
    UserList->setWordWrap(false);
    UserList->verticalHeader()->hide();
    // Rows have one fixed height and are not measured by their content.
    UserList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    UserList->verticalHeader()->setDefaultSectionSize(18);
    UserList->horizontalHeader()->setHighlightSections(false);
    UserList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Must follow setModel, because the header has no columns to size before that.
    for (int c = 0; c < 4; ++c)
        UserList->setColumnWidth(c, TResultListModel::ColumnWidths[c]);

    PM_UserList = new QMenu(this);
    PM_UserList->setObjectName(QStringLiteral("PM_UserList"));
    // One row of either menu: the member that receives the action and the Tag its handler finds in
    // the action's data. A negative Tag makes a separator, which gets no data and no handler.
    struct TItem {
        QAction** Action;
        const char* Name;
        int Tag;
        QString Caption;
    };
    const TItem items[] = {
        {&Delete1, "Delete1", 0, QStringLiteral("删除")},
        {&Clear1, "Clear1", 1, QStringLiteral("清空")},
        {&Copy1, "Copy1", 2, QStringLiteral("复制用户名")},
        {&Copy2, "Copy2", 3, QStringLiteral("复制昵称")},
        {&Copy3, "Copy3", 4, QStringLiteral("复制博址")},
        {&copy4, "copy4", 5, QStringLiteral("复制邮箱")},
        {&Copy5, "Copy5", 6, QStringLiteral("复制整行")},
        {&N1, "N1", -1, QString()},
        {&AccBlog1, "AccBlog1", 7, QStringLiteral("访问博客")},
    };
    for (const TItem& item : items) {
        QAction* action =
            item.Tag < 0 ? PM_UserList->addSeparator() : PM_UserList->addAction(item.Caption);
        action->setObjectName(QString::fromLatin1(item.Name));
        if (item.Tag >= 0) {
            action->setData(item.Tag);
            connect(action, &QAction::triggered, this,
                    [this, action] { Guarded([this, action] { UserDataExecEvent(action); }); });
        }
        *item.Action = action;
    }
    UserList->setContextMenuPolicy(Qt::CustomContextMenu);
    // A table view reports this position in viewport coordinates; mapping it through UserList
    // itself would be off by the header's height.
    connect(UserList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PM_UserList->popup(UserList->viewport()->mapToGlobal(pos));
    });

    PM_Save = new QMenu(this);
    PM_Save->setObjectName(QStringLiteral("PM_Save"));
    // The tags start again at 0, as these actions go to SaveMenuEvent and not to
    // UserDataExecEvent.
    const TItem saveItems[] = {
        {&BlogAddress1, "BlogAddress1", 0, QStringLiteral("博客地址")},
        {&EMail1, "EMail1", 1, QStringLiteral("邮箱")},
        {&All1, "All1", 2, QStringLiteral("全部")},
        {&Csv1, "Csv1", 3, QStringLiteral("CSV (Excel)")},
        {&Workbook1, "Workbook1", 4, QStringLiteral("Excel 工作簿")},
    };
    for (const TItem& item : saveItems) {
        QAction* action = PM_Save->addAction(item.Caption);
        action->setObjectName(QString::fromLatin1(item.Name));
        action->setData(item.Tag);
        connect(action, &QAction::triggered, this,
                [this, action] { Guarded([this, action] { SaveMenuEvent(action); }); });
        *item.Action = action;
    }
}

// Links neighbours pairwise, 14 calls for 15 widgets, so the controls must all have been created
// before.
void TMainForm::SetTabOrder() {
    QWidget* const chain[] = {Check_AllCity,     Check_Sleep,   SE_Page,     Check_NotShowNode,
                              Check_ShutDown,    Rb_Any,        Rb_Woman,    Rb_Man,
                              Cb_ageTo,          Cb_ageFrom,    Cb_CityList, Edit_Nick,
                              RB_SearchUserName, Rb_SearchCity, UserList};
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        setTabOrder(chain[i], chain[i + 1]);
}

// Qt does not support exceptions leaving an event handler, so they end here. Only those derived
// from std::exception are caught, and their text is taken as UTF-8.
void TMainForm::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        zoMessageBox.MbErrorDlg(QString::fromUtf8(e.what()));
    }
}

// WindowActivate arrives each time the window gains activation; FormActivate itself lets only the
// first one through.
bool TMainForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        Guarded([this] { FormActivate(); });
    return QWidget::event(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as on restoring a minimised
    // window, and must not reload the data.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
    Guarded([this] { FormClose(); });
    // The window closes even when FormClose threw; Guarded has already shown the error.
    event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Check_NotShowNode && event->type() == QEvent::FocusOut) {
        // Switching to another window or opening a menu does not move on from the switch.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Guarded([this] { Check_NotShowNodeExit(); });
    }
    // The event is only observed here, so the check box still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void TMainForm::FormShow() {
    const QString& folder =
        FServices.SettingsFolder.isEmpty() ? FServices.ProgramFolder : FServices.SettingsFolder;
    // The file name is appended directly, so either folder must end with a separator.
    FSettingsFile = std::make_unique<TSettingsFile>(folder + QStringLiteral("Config.ini"));
    LoadReferenceData(zoDfmFileStorage, FDecodeName, FExtractCityName);
}

void TMainForm::FormActivate() {
    if (FFirstActivation != 0)
        return;
    // Set before the work: an error box shown by what follows would activate the window again on
    // closing and start all this a second time.
    FFirstActivation = 1;
    // Started from a system folder (say /usr/bin, as root), the working directory is not ours.
    if (!IsInstalledFolder(QDir::currentPath()))
        QDir().mkdir(QDir::currentPath() + QStringLiteral("/Data"));
    // The default database lives beside the program; started from another folder, the
    // run could not open it without this.
    QDir().mkdir(FServices.ProgramFolder + QStringLiteral("Data"));
    // Runs after the folders have been requested; mkdir merely returns false for one that exists,
    // and that result is ignored.
    RestoreSettings();
}

void TMainForm::FormClose() {
    if (FClosed)
        return;
    // Set first, so a further close event neither waits again nor saves through the settings file
    // released below.
    FClosed = true;
    // A run still going is abandoned (never followed by the power-off) and waited for,
    // so the database is closed before anything it uses goes away.
    if (FSearchRun->Active()) {
        FSearchRun->Abandon();
        FThreadView->Detach();
        FSearchRun->WaitForEnd();
    }
    // Saved while the settings file is still open, and after the run has ended.
    SaveSettings();
    FSettingsFile.reset();
}

void TMainForm::Btn_StartClick() {
    FSearchRun->Btn_StartClick();
}

void TMainForm::Btn_StopClick() {
    FSearchRun->Btn_StopClick();
}

void TMainForm::Btn_SaveClick() {
    // popup returns at once; the choice arrives later through the action's own connection to
    // SaveMenuEvent.
    PM_Save->popup(QCursor::pos());
}

void TMainForm::Btn_OptionsClick() {
    // Blocks this handler until the options form is closed, while events are still processed.
    OptionsForm.exec();
}

void TMainForm::Btn_AboutClick() {
    zoAboutDialog.Show();
}

void TMainForm::SetStatusText(const QString& text) {
    PathBar->SetItemText(1, text);
}

void TMainForm::SetSweepProgress(const TSweepProgress& progress) {
    // City 0 or less means there is no sweep position to show; the empty text removes that part
    // from the line.
    FProgressText = progress.City > 0 ? SweepProgressText(progress) : QString();
    ShowPosition();
}

void TMainForm::SetPace(const QString& pace) {
    FPaceText = pace;
    ShowPosition();
}

// The two texts are kept apart so that updating one preserves the other. Both present are joined
// as "progress | pace"; a single one stands without the bar, and none gives an empty line. The
// bar's needed height may change with the text, so the layout is redone.
void TMainForm::ShowPosition() {
    QStringList parts;
    for (const QString& part : {FProgressText, FPaceText})
        if (!part.isEmpty())
            parts << part;
    PathBar->SetPosition(parts.join(QStringLiteral(" | ")));
    PlaceStatusBar();
}

// The bar sits at the bottom and the list takes what is left under the panel: with a bar of 20 in
// the 633-high window it starts at 613, and the list runs from 177 with height 436.
void TMainForm::PlaceStatusBar() {
    // The list gives the position line its room while there is one.
    const int barHeight = PathBar->NeededHeight();
    PathBar->setGeometry(0, height() - barHeight, width(), barHeight);
    const int top = ToolBarHeight + PanelHeight;
    UserList->setGeometry(0, top, width(), height() - top - barHeight);
}

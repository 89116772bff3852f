#pragma once

#include "ComponentPack/ZoAboutDialog.h"
#include "ComponentPack/ZoDialog.h"
#include "ComponentPack/ZoOaFile.h"
#include "ComponentPack/ZoWave.h"
#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"
#include "results/SQLiteUnit.h"
#include "results/TextExport.h"
#include "search/HttpCli.h"
#include "search/SearchView.h"
#include "search/SystemSettings.h"

#include <QWidget>

#include <functional>
#include <memory>

class IDesktopServices;
class ISearchView;
class ISaveDialog;
class IShutDown;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;
class TBannerGroupBox;
class TMainFormView;
class TOptionsForm;
class TPageSpinBox;
class TPathBar;
class TResultListModel;
class TSearchRun;
class TSettingsFile;
class TUiThreadSearchView;
class TZoLabeledEdit;

// What the main window works with besides its own controls.
struct TMainFormServices {
    IDesktopServices& Desktop; // clipboard and browser
    ISaveDialog& SaveDialog;
    IShutDown& ShutDown;
    TSystemSettings Settings;
    QString ProgramFolder; // holds "Data", the default database's; ends with a separator
    // Makes the device the About sound plays on; empty: the platform's audio output.
    std::function<std::unique_ptr<TZoAudioOutput>()> NewAudioOutput;
    QString SettingsFolder; // holds "Config.ini"; empty: the program folder
};

// The main window: search conditions and run options, the result list, the status bar,
// and the toolbar commands. The search run talks to it through TMainFormView, carried to
// this thread by TUiThreadSearchView.
class TMainForm final : public QWidget {
    Q_OBJECT

public:
    TMainForm(TMainFormServices services, TOptionsForm& optionsForm, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Toolbar.
    QWidget* ToolBar;
    QToolButton* Btn_Start;
    QToolButton* Btn_Stop;
    QToolButton* Btn_Save;
    QToolButton* Btn_Options;
    QToolButton* Btn_About;

    // Search conditions.
    QWidget* Panel;
    TBannerGroupBox* Group_SearchMode;
    QLabel* Label5;
    QComboBox* Cb_Province;
    QLabel* Label2;
    QComboBox* Cb_CityList;
    QLabel* Label3;
    QComboBox* Cb_ageFrom;
    QLabel* Label4;
    QComboBox* Cb_ageTo;
    QRadioButton* Rb_Man;
    QRadioButton* Rb_Woman;
    QRadioButton* Rb_Any;
    TZoLabeledEdit* Edit_Nick;
    QWidget* Panel_SerarchType;
    QRadioButton* RB_SearchUserName;
    QRadioButton* Rb_SearchCity;

    // Run options.
    TBannerGroupBox* Group_RunOptions;
    QLabel* Label1;
    TPageSpinBox* SE_Page;
    QCheckBox* Check_AllCity;
    QCheckBox* Check_Sleep;
    QCheckBox* Check_NotShowNode;
    QCheckBox* Check_ShutDown;

    QTableView* UserList;
    TResultListModel* UserListModel;
    TPathBar* PathBar;

    QMenu* PM_UserList;
    QAction* Delete1;
    QAction* Clear1;
    QAction* Copy1;
    QAction* Copy2;
    QAction* Copy3;
    QAction* copy4;
    QAction* Copy5;
    QAction* N1;
    QAction* AccBlog1;

    QMenu* PM_Save;
    QAction* BlogAddress1;
    QAction* EMail1;
    QAction* All1;
    QAction* Csv1;
    QAction* Workbook1;

    TOptionsForm& OptionsForm;
    // Every user error and notice of the window.
    TZoMessageBox zoMessageBox;
    // The program's About window; its sound plays while it is open.
    TZoAboutDialog zoAboutDialog;

    // Handlers.
    void Btn_StartClick();
    void Btn_StopClick();
    void Btn_SaveClick();
    void Btn_OptionsClick();
    void Btn_AboutClick();
    void FormShow();
    void FormActivate();
    void FormClose();
    void Cb_ProvinceSelect();
    void Check_NotShowNodeClick();
    void Check_NotShowNodeExit();
    void Check_SkipKnownClick();
    void Check_WriteTodb3Click();
    void UserDataExecEvent(QAction* sender);
    void SaveMenuEvent(QAction* sender);
    void SaveUserList(const QString& fileName, TExportForm form);

    void SetStatusText(const QString& text);
    // An all-cities sweep's position shows on a line of its own until City is 0 again, and
    // with several pages in flight their pace beside it.
    void SetSweepProgress(const TSweepProgress& progress);
    void SetPace(const QString& pace);

    TSearchRun& SearchRun() { return *FSearchRun; }
    // The view the search run talks to: callable from any thread.
    ISearchView& SearchView();
    // Exists from FormShow to FormClose.
    TSettingsFile* SettingsFile() const { return FSettingsFile.get(); }
    const TExtractCityName& CityTable() const { return FExtractCityName; }

Q_SIGNALS:
    // A search run has ended (after its end event).
    void SearchEnded();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateToolBar();
    void CreateSearchGroups();
    void CreateUserList();
    void SetTabOrder();
    void ShowPosition();
    void PlaceStatusBar();
    void RestoreSettings();
    // "只写入数据库" and "跳过数据库中已有的用户": on only while database writing is.
    bool DatabaseSwitchesOn() const;
    void TurnOffDatabaseSwitches();
    void SaveSettings();
    // Runs a handler; an error escaping it is shown in an error box.
    void Guarded(const std::function<void()>& handler);

    TMainFormServices FServices;
    TZoWave FAboutWave;
    TZoDfmFileStorage zoDfmFileStorage;
    TDecodeName FDecodeName;
    TExtractCityName FExtractCityName;
    THttpCli HttpCli;
    TResultDatabase ResultDb;
    std::unique_ptr<TSettingsFile> FSettingsFile;
    std::unique_ptr<TMainFormView> FView;
    std::unique_ptr<TUiThreadSearchView> FThreadView;
    std::unique_ptr<TSearchRun> FSearchRun;
    int FFirstActivation = 0;
    // Until the file has been read into the controls, saving would overwrite it with
    // their defaults.
    bool FSettingsRestored = false;
    bool FClosed = false;
    QString FProgressText;
    QString FPaceText;
};

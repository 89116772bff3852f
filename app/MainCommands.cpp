// The main window's commands on the result list, the save menu and the switches.

#include "app/Main.h"

#include "app/ComboDropDown.h"
#include "app/DesktopServices.h"
#include "app/OptionsUnit.h"
#include "app/PathBar.h"
#include "app/ResultListModel.h"
#include "app/SaveDialog.h"
#include "refdata/CityListRules.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QTableView>

void TMainForm::Cb_ProvinceSelect() {
    TComboDropDown provinces(*Cb_Province);
    TComboDropDown cities(*Cb_CityList);
    FillCityList(FExtractCityName, provinces, cities);
}

void TMainForm::Check_NotShowNodeClick() {
    if (Check_NotShowNode->hasFocus()) {
        // Pass the focus on as a Tab would; losing it runs the check.
        QCoreApplication::postEvent(Check_NotShowNode,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    } else {
        // Without the focus (an inactive window) there is nothing to lose: check now.
        Check_NotShowNodeExit();
    }
}

void TMainForm::Check_NotShowNodeExit() {
    if (OptionsForm.Check_WriteTodb3->isChecked())
        return;
    if (Check_NotShowNode->isChecked()) {
        zoMessageBox.MbWarningDlg(QStringLiteral("未勾选写入数据库."));
        Check_NotShowNode->setChecked(false);
    }
}

void TMainForm::Check_SkipKnownClick() {
    // Members are only known from the database: without writing to it nothing is skipped.
    if (OptionsForm.Check_WriteTodb3->isChecked() || !OptionsForm.Check_SkipKnown->isChecked())
        return;
    OptionsForm.zoMessageBox.MbWarningDlg(QStringLiteral("未勾选写入数据库."));
    OptionsForm.Check_SkipKnown->setChecked(false);
}

void TMainForm::Check_WriteTodb3Click() {
    // The switches that lean on the database go off with it, whatever order they were
    // ticked in: a run must not skip against a database it does not write, nor hide rows
    // it does not store.
    if (OptionsForm.Check_WriteTodb3->isChecked() || !DatabaseSwitchesOn())
        return;
    OptionsForm.zoMessageBox.MbWarningDlg(QStringLiteral("未勾选写入数据库."));
    TurnOffDatabaseSwitches();
}

bool TMainForm::DatabaseSwitchesOn() const {
    return Check_NotShowNode->isChecked() || OptionsForm.Check_SkipKnown->isChecked();
}

void TMainForm::TurnOffDatabaseSwitches() {
    Check_NotShowNode->setChecked(false);
    OptionsForm.Check_SkipKnown->setChecked(false);
}

void TMainForm::UserDataExecEvent(QAction* sender) {
    const QModelIndexList selected = UserList->selectionModel()->selectedRows();
    if (selected.isEmpty() || !sender)
        return;
    const int row = selected.constFirst().row();
    if (row < 0 || row >= UserListModel->RowCount())
        return;
    const TUserRecord record = UserListModel->Row(row);
    switch (sender->data().toInt()) {
    case 0:
        UserListModel->RemoveRow(row);
        break;
    case 1:
        UserListModel->Clear();
        UserList->viewport()->update();
        PathBar->SetItemText(5, QStringLiteral("0"));
        break;
    case 2:
        FServices.Desktop.SetClipboardText(record.Username);
        break;
    case 3:
        FServices.Desktop.SetClipboardText(record.Nick);
        break;
    case 4:
        FServices.Desktop.SetClipboardText(record.URL);
        break;
    case 5:
        FServices.Desktop.SetClipboardText(record.EMail);
        break;
    case 6:
        FServices.Desktop.SetClipboardText(WholeRowText(record));
        break;
    case 7:
        FServices.Desktop.OpenAddress(record.URL);
        break;
    default:
        break;
    }
}

void TMainForm::SaveMenuEvent(QAction* sender) {
    if (UserListModel->RowCount() == 0) {
        zoMessageBox.MbWarningDlg(QStringLiteral("无内容可保存."));
        return;
    }
    const int tag = sender ? sender->data().toInt() : -1;
    TSaveDialogRequest request;
    switch (tag) {
    case 3:
        request.FilterDescription = QStringLiteral("( CSV File ) ");
        request.FilterPattern = QStringLiteral("*.csv");
        request.DefaultExt = QStringLiteral("csv");
        break;
    case 4:
        request.FilterDescription = QStringLiteral("( Excel Workbook ) ");
        request.FilterPattern = QStringLiteral("*.xlsx");
        request.DefaultExt = QStringLiteral("xlsx");
        break;
    default:
        request.FilterDescription = QStringLiteral("( Text File ) ");
        request.FilterPattern = QStringLiteral("*.txt");
        request.DefaultExt = QStringLiteral("txt");
        break;
    }
    const std::optional<QString> file = FServices.SaveDialog.Execute(this, request);
    if (!file || tag < 0 || tag > 4)
        return;
    SaveUserList(*file, static_cast<TExportForm>(tag));
}

void TMainForm::SaveUserList(const QString& fileName, TExportForm form) {
    // A failed write throws, and Guarded shows it; a missing folder is told the same way.
    if (!::SaveUserList(fileName, form, UserListModel->Rows()))
        zoMessageBox.MbErrorDlg(CannotWriteText(fileName, QStringLiteral("文件夹不存在")));
}

/*
 * Answers a search run's questions from the widgets of the main window and its options form, and
 * passes what the run reports back to them. Nothing is cached: each getter reads the control at
 * the moment of the call, so two calls can differ if the user changed something in between.
 * Messages and progress go on to the form's own methods, status bar, list model and message box.
 */
#include "app/MainFormView.h"

#include "ComponentPack/ZoStdCtrls.h"
#include "app/BannerGroupBox.h"
#include "app/Main.h"
#include "app/OptionsUnit.h"
#include "app/PageSpinBox.h"
#include "app/PathBar.h"
#include "app/ResultListModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Gives an empty string when no item is selected, even if an editable box still holds typed text.
QString ShownText(const QComboBox& combo) {
    return combo.currentIndex() < 0 ? QString() : combo.currentText();
}

} // namespace

TSearchConditions TMainFormView::Conditions() {
    TSearchConditions c;
    // Only the user name button is looked at; whatever else is chosen counts as mode 0.
    c.SearchMode = FForm.RB_SearchUserName->isChecked() ? 1 : 0;
    c.Province = ShownText(*FForm.Cb_Province);
    c.City = ShownText(*FForm.Cb_CityList);
    c.AgeFrom = ShownText(*FForm.Cb_ageFrom);
    c.AgeTo = ShownText(*FForm.Cb_ageTo);
    // Any is also the result when none of the gender buttons is checked.
    c.Gender = FForm.Rb_Man->isChecked()     ? TGender::Man
               : FForm.Rb_Woman->isChecked() ? TGender::Woman
                                             : TGender::Any;
    c.Name = FForm.Edit_Nick->text();
    c.PageCount = FForm.SE_Page->value();
    return c;
}

// The page count comes from the same control as in Conditions(). The retry, skip, parallel and
// rate settings live on the options form, the others on the main window.
TRunSwitches TMainFormView::Switches() {
    TRunSwitches s;
    s.PageCount = FForm.SE_Page->value();
    s.AllCity = FForm.Check_AllCity->isChecked();
    s.Sleep = FForm.Check_Sleep->isChecked();
    s.NotShowNode = FForm.Check_NotShowNode->isChecked();
    s.ShutDown = FForm.Check_ShutDown->isChecked();
    s.RetryBusy = FForm.OptionsForm.Check_RetryBusy->isChecked();
    s.SkipKnown = FForm.OptionsForm.Check_SkipKnown->isChecked();
    s.Parallel = FForm.OptionsForm.SE_Parallel->value();
    s.MaxRate = FForm.OptionsForm.SE_MaxRate->value();
    return s;
}

void TMainFormView::CheckSleep() {
    FForm.Check_Sleep->setChecked(true);
}

// Disabling a group box disables the controls inside it, but code can still change them, as
// CheckSleep and SelectCity do.
void TMainFormView::SetSearchGroupsEnabled(bool enabled) {
    FForm.Group_SearchMode->setEnabled(enabled);
    FForm.Group_RunOptions->setEnabled(enabled);
}

bool TMainFormView::WriteToDatabase() {
    return FForm.OptionsForm.Check_WriteTodb3->isChecked();
}

QString TMainFormView::DatabasePath() {
    return FForm.OptionsForm.Edit_DataFile->text();
}

int TMainFormView::CityCount() {
    return FForm.Cb_CityList->count();
}

// Names keep the list's order, so a name's position is the index SelectCity takes, until the list
// is refilled.
QStringList TMainFormView::CityNames() {
    QStringList names;
    for (int i = 0; i < FForm.Cb_CityList->count(); ++i)
        names << FForm.Cb_CityList->itemText(i);
    return names;
}

int TMainFormView::SelectedCity() {
    return FForm.Cb_CityList->currentIndex();
}

void TMainFormView::SelectCity(int index) {
    // An index outside the list clears the selection: with 3 cities, 0 to 2 select one, while 3 or
    // -1 leave none, and Conditions() then reports an empty city.
    FForm.Cb_CityList->setCurrentIndex(index >= 0 && index < FForm.Cb_CityList->count() ? index
                                                                                        : -1);
}

void TMainFormView::SetPageCount(int pages) {
    FForm.SE_Page->setValue(pages);
}

void TMainFormView::SetStatusText(const QString& text) {
    FForm.SetStatusText(text);
}

void TMainFormView::SetStatusItem(int item, const QString& text) {
    FForm.PathBar->SetItemText(item, text);
}

void TMainFormView::SetProgress(const TSweepProgress& progress) {
    FForm.SetSweepProgress(progress);
}

void TMainFormView::SetPace(const QString& pace) {
    FForm.SetPace(pace);
}

void TMainFormView::AddResultRow(const TUserRecord& record) {
    FForm.UserListModel->AddRow(record);
}

int TMainFormView::ResultRowCount() {
    return FForm.UserListModel->RowCount();
}

void TMainFormView::ShowWarning(const QString& text) {
    FForm.zoMessageBox.MbWarningDlg(text);
}

void TMainFormView::ShowError(const QString& text) {
    FForm.zoMessageBox.MbErrorDlg(text);
}

bool TMainFormView::AskQuestion(const QString& text) {
    return FForm.zoMessageBox.MbQuestionDlg(text);
}

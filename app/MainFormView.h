/*
 * Lets a search run work with the main window through the ISearchView interface, without knowing
 * its widgets. The object keeps no state but a reference to the form.
 */
#pragma once

#include "search/SearchView.h"

class TMainForm;

// The search run's view of the main window's controls. User-interface thread only:
// the run reaches it through TUiThreadSearchView.
class TMainFormView final : public ISearchView {
public:
    // Only binds the reference, so the form's controls need not exist yet; they must before any
    // other method is called.
    explicit TMainFormView(TMainForm& form) : FForm(form) {}

    TSearchConditions Conditions() override;
    TRunSwitches Switches() override;
    void CheckSleep() override;
    void SetSearchGroupsEnabled(bool enabled) override;
    bool WriteToDatabase() override;
    QString DatabasePath() override;
    int CityCount() override;
    QStringList CityNames() override;
    int SelectedCity() override;
    void SelectCity(int index) override;
    void SetPageCount(int pages) override;
    void SetStatusText(const QString& text) override;
    void SetStatusItem(int item, const QString& text) override;
    void SetProgress(const TSweepProgress& progress) override;
    void SetPace(const QString& pace) override;
    void AddResultRow(const TUserRecord& record) override;
    int ResultRowCount() override;
    void ShowWarning(const QString& text) override;
    void ShowError(const QString& text) override;
    bool AskQuestion(const QString& text) override;

private:
    // Not owned. The form holds this view in FView, so the form must outlive it.
    TMainForm& FForm;
};

#pragma once

#include "search/SearchView.h"

#include <QList>
#include <QStringList>

#include <mutex>
#include <ostream>

// The search run's view of quillon-cli: conditions and switches are fixed values, the
// status goes to a progress display, rows are kept for the exports.
class CliSearchView final : public ISearchView {
public:
    CliSearchView(std::ostream& out, std::ostream& err, bool liveLine);

    TSearchConditions FixedConditions;
    TRunSwitches FixedSwitches;
    bool WriteDb = true;
    QString DbPath;
    QStringList Cities;
    int CurrentCity = -1;

    TSearchConditions Conditions() override;
    TRunSwitches Switches() override;
    void CheckSleep() override;
    void SetSearchGroupsEnabled(bool) override {}
    bool WriteToDatabase() override;
    QString DatabasePath() override;
    int CityCount() override;
    QStringList CityNames() override;
    int SelectedCity() override;
    void SelectCity(int index) override;
    void SetStatusText(const QString& text) override;
    void SetStatusItem(int item, const QString& text) override;
    void SetProgress(const TSweepProgress& progress) override;
    void SetPace(const QString& pace) override;
    void AddResultRow(const TUserRecord& record) override;
    int ResultRowCount() override;
    void ShowWarning(const QString& text) override;
    void ShowError(const QString& text) override;
    // The answer given on the command line (--resume): nobody is asked.
    bool AskQuestion(const QString& text) override;
    void PageFailed(const QString& city, int page, const QString& reason) override;
    bool Answer = false;

    // Ends the live line so later output starts on a fresh line.
    void FinishProgress();

    QList<TUserRecord> Rows() const;
    int PagesRead() const;
    QString RecordCount() const;
    bool Refused() const;

private:
    void Redraw();
    void PrintPageLine(const TSweepProgress& progress);
    QString WithPace(const QString& line) const;

    mutable std::mutex FLock;
    std::ostream& FOut;
    std::ostream& FErr;
    bool FLiveLine;
    bool FLineOpen = false;
    bool FRefused = false;
    QList<TUserRecord> FRows;
    QString FStatus;
    QString FPace;
    QString FPage = QStringLiteral("0");
    QString FRecords = QStringLiteral("0");
    TSweepProgress FProgress;
    QString FWaitShown;               // the retry whose wait was told
    bool FLineDue = false;            // a sweep page was read; its line waits for its rows
    bool FProgressBeforePage = false; // a status text came after the last progress
    int FPagesRead = 0;
};

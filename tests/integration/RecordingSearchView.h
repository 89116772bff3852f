/*
 * Serves a run's questions from fields the test fills in and appends what the run writes to lists,
 * so the order of calls can be compared afterwards. One mutex guards both directions, since the
 * worker may write while the test thread reads. Tests set the plain fields directly while no run
 * is active and read through Get once one may be. The lists are not emptied between runs, so a
 * test that starts several must clear them or allow for earlier entries.
 */
#pragma once

// A search view with plain values that records everything a run writes to it, for
// tests of the run without a window. Safe to call from the worker thread.

#include "search/SearchView.h"
#include "search/ShutDown.h"

#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class RecordingSearchView final : public ISearchView {
public:
    TSearchConditions FixedConditions;
    TRunSwitches FixedSwitches;
    bool WriteDb = false;
    QString DbPath;
    QStringList Cities;
    int CurrentCity = 0;

    // The city comes from Cities at CurrentCity, whatever FixedConditions.City holds. With ten
    // cities, index 3 gives the fourth name, while -1 or 10 gives a null string instead of an
    // out-of-range read.
    TSearchConditions Conditions() override {
        std::lock_guard lock(m);
        TSearchConditions c = FixedConditions;
        c.City = CurrentCity >= 0 && CurrentCity < Cities.size() ? Cities[CurrentCity] : QString();
        return c;
    }
    TRunSwitches Switches() override {
        std::lock_guard lock(m);
        return FixedSwitches;
    }
    // Changes the switch that Switches() hands out, so it stays on for later runs with the same
    // view.
    void CheckSleep() override {
        std::lock_guard lock(m);
        FixedSwitches.Sleep = true;
    }
    void SetSearchGroupsEnabled(bool enabled) override {
        std::lock_guard lock(m);
        GroupsEnabled = enabled;
    }
    bool WriteToDatabase() override {
        std::lock_guard lock(m);
        return WriteDb;
    }
    QString DatabasePath() override {
        std::lock_guard lock(m);
        return DbPath;
    }
    int CityCount() override {
        std::lock_guard lock(m);
        return static_cast<int>(Cities.size());
    }
    QStringList CityNames() override {
        std::lock_guard lock(m);
        return Cities;
    }
    int SelectedCity() override {
        std::lock_guard lock(m);
        return CurrentCity;
    }
    void SelectCity(int index) override {
        std::lock_guard lock(m);
        CurrentCity = index;
        Selected << index;
    }
    void SetStatusText(const QString& text) override {
        std::lock_guard lock(m);
        StatusTexts << text;
    }
    // Any item number other than 3 lands in Item5.
    void SetStatusItem(int item, const QString& text) override {
        std::lock_guard lock(m);
        (item == 3 ? Item3 : Item5) << text;
    }
    void SetProgress(const TSweepProgress& progress) override {
        std::lock_guard lock(m);
        Progress << progress;
    }
    void AddResultRow(const TUserRecord& record) override {
        std::lock_guard lock(m);
        Rows << record;
    }
    int ResultRowCount() override {
        std::lock_guard lock(m);
        return static_cast<int>(Rows.size());
    }
    void ShowWarning(const QString& text) override {
        std::lock_guard lock(m);
        Warnings << text;
    }
    void ShowError(const QString& text) override {
        std::lock_guard lock(m);
        Errors << text;
    }
    bool AskQuestion(const QString& text) override {
        std::lock_guard lock(m);
        Questions << text;
        return Answer;
    }

    // Copies for the test thread.
    template <typename T> T Get(const T& field) const {
        // The copy is finished before the lock is released, so the caller can walk it while the
        // worker keeps appending. The mutex is not recursive: never call this with m already held.
        std::lock_guard lock(m);
        return field;
    }

    mutable std::mutex m;
    bool GroupsEnabled = true;
    QList<int> Selected;
    QStringList StatusTexts;
    QStringList Item3;
    QStringList Item5;
    QList<TUserRecord> Rows;
    QStringList Warnings;
    QStringList Errors;
    QStringList Questions;
    bool Answer = false;
    QList<TSweepProgress> Progress;
};

// Counts shut-down requests instead of turning anything off; Probe runs at each one.
class RecordingShutDown final : public IShutDown {
public:
    void ShutDown() override {
        // Counted before Probe runs, so Probe already sees this call in Calls.
        ++Calls;
        if (Probe)
            Probe();
    }
    std::atomic<int> Calls{0};
    std::function<void()> Probe;
};

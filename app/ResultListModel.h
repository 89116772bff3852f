#pragma once

#include "search/UserRecord.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of the result list. Rows delivered one by one are gathered and inserted
// together once control returns to the event loop, so a fast run costs the view one
// insertion per batch rather than one per record; every reader sees the gathered rows.
// Gathered rows already sit at the end of the list, only not yet announced to the view,
// so no row is copied twice.
class TResultListModel final : public QAbstractTableModel {
public:
    explicit TResultListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Appends at the end; shown after the current event.
    void AddRow(const TUserRecord& record);
    // Inserts the gathered rows now.
    void Flush();

    int RowCount();
    const TUserRecord& Row(int row);
    QList<TUserRecord> Rows();
    void RemoveRow(int row);
    void Clear();

    static constexpr int ColumnWidths[4] = {120, 120, 242, 150};

private:
    QList<TUserRecord> FRows;
    int FShown = 0; // rows the view knows of; the rest are gathered
    bool FFlushPosted = false;
};

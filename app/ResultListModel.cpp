/*
 * Keeps user records in FRows and tells the view about them in batches. AddRow only appends and
 * posts one Flush, and Flush announces the rows from FShown to the end; rowCount and data give the
 * view no more than FShown rows. The other accessors flush first, so they work on the full list
 * with FShown equal to its size.
 */
#include "app/ResultListModel.h"

TResultListModel::TResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FShown;
}

int TResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant TResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FShown ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const TUserRecord& r = FRows[index.row()];
    switch (index.column()) {
    case 0:
        return r.Username;
    case 1:
        return r.Nick;
    case 2:
        return r.URL;
    case 3:
        return r.EMail;
    default:
        return {};
    }
}

QVariant TResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString headers[4] = {QStringLiteral("用户名"), QStringLiteral("昵称"),
                                       QStringLiteral("博客地址"), QStringLiteral("邮箱")};
    return section >= 0 && section < 4 ? headers[section] : QVariant();
}

void TResultListModel::AddRow(const TUserRecord& record) {
    FRows.append(record);
    // One queued Flush covers all rows added before it runs.
    if (FFlushPosted)
        return;
    FFlushPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { Flush(); }, Qt::QueuedConnection);
}

void TResultListModel::Flush() {
    FFlushPosted = false;
    const auto count = static_cast<int>(FRows.size());
    // A direct call may have announced the rows before the queued one arrives; an empty insertion
    // must not be started.
    if (FShown == count)
        return;
    // With 3 rows shown and 5 stored, this announces rows 3 to 4.
    beginInsertRows({}, FShown, count - 1);
    FShown = count;
    endInsertRows();
}

int TResultListModel::RowCount() {
    Flush();
    return static_cast<int>(FRows.size());
}

const TUserRecord& TResultListModel::Row(int row) {
    Flush();
    // The row must exist, and the reference holds only until the list next changes.
    return FRows.at(row);
}

QList<TUserRecord> TResultListModel::Rows() {
    Flush();
    return FRows;
}

void TResultListModel::RemoveRow(int row) {
    // Needed so that row numbers and FShown match the view before a row is taken out.
    Flush();
    if (row < 0 || row >= FRows.size())
        return;
    beginRemoveRows({}, row, row);
    FRows.removeAt(row);
    --FShown;
    endRemoveRows();
}

void TResultListModel::Clear() {
    Flush();
    beginResetModel();
    FRows.clear();
    FShown = 0;
    endResetModel();
}

/*
 * Serves the session's comparison rows to a list view as four columns. The tick in the sync column
 * is written back into the row by setData, and colours, icons and tooltips come from the row-state
 * helpers. SetRows resets the whole model and also fixes whether equality came from a structure
 * comparison, which every later Text and data call reads. TCompareFilter sits between this model
 * and the view. It reads rows and cell texts straight from the source model to hide equal pairs
 * and rows whose names lack the filter text.
 */
#include "ui/main/CompareModel.h"

#include <QBrush>

#include "ui/main/CompareSummary.h"

namespace qm::ui {

int TCompareModel::rowCount(const QModelIndex& Parent) const {
    // A flat table: only the invisible root has children, so any valid parent yields zero rows.
    return Parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int TCompareModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QString TCompareModel::Text(int Row, int Column) const {
    // The row is not range-checked here, so callers must pass a row below rowCount.
    const TCompareRow& r = Rows_[static_cast<size_t>(Row)];
    switch (Column) {
        case colSync: return {};
        case colSource: return QString::fromStdString(r.SrcName);
        case colDest: return QString::fromStdString(r.DstName);
        case colEqual: return r.Equal ? (ByStructure_ ? "Yes" : "???") : "No";
    }
    return {};
}

QVariant TCompareModel::data(const QModelIndex& Index, int Role) const {
    // A row at or past the current count returns nothing instead of reading outside Rows_.
    if (!Index.isValid() || Index.row() >= rowCount()) return {};
    if (Role == Qt::DisplayRole) return Text(Index.row(), Index.column());
    if (Role == Qt::CheckStateRole && Index.column() == colSync)
        return Row(Index.row()).Checked ? Qt::Checked : Qt::Unchecked;
    // The tick reads as "Sync <object>" to assistive technology.
    if (Role == Qt::AccessibleTextRole && Index.column() == colSync) {
        const TCompareRow& r = Row(Index.row());
        // A row present only in the destination has an empty source name, so the destination name
        // is used instead.
        return "Sync " + QString::fromStdString(r.SrcName.empty() ? r.DstName : r.SrcName);
    }
    // The state is computed once per call and drives the icon, tint, text colour and tooltip
    // below.
    const TRowState state = StateOf(Row(Index.row()), ByStructure_);
    if (Role == Qt::DecorationRole && Index.column() == colEqual) return StateIcon(state);
    if (Role == Qt::BackgroundRole) {
        const QColor tint = StateTint(state);
        // A state without a tint gives an invalid colour, so that row keeps the view's own
        // background.
        return tint.isValid() ? QVariant(QBrush(tint)) : QVariant();
    }
    // Text on the tint stays dark whatever the theme.
    if (Role == Qt::ForegroundRole && StateTint(state).isValid()) return QBrush(Qt::black);
    if (Role == Qt::ToolTipRole && Index.column() == colEqual)
        return state == TRowState::NotCompared ? QString(NotComparedHint) : StateName(state);
    return {};
}

bool TCompareModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
    if (!Index.isValid() || Index.column() != colSync || Role != Qt::CheckStateRole) return false;
    // Any value other than Qt::Checked, partial included, clears the tick.
    Rows_[static_cast<size_t>(Index.row())].Checked = Value.toInt() == Qt::Checked;
    // Only the check role is reported as changed, so the view need not refetch texts or colours.
    emit dataChanged(Index, Index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TCompareModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the sync column can be ticked; no cell gets ItemIsEditable, so names stay read-only.
    if (Index.column() == colSync) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TCompareModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    switch (Section) {
        case colSync: return "Sync";
        // The two name columns use the captions from SetCaptions; the other headers are fixed.
        case colSource: return SrcCaption_;
        case colDest: return DstCaption_;
        case colEqual: return "Equal";
    }
    return {};
}

void TCompareModel::SetRows(std::vector<TCompareRow> Rows, bool ByStructure) {
    // A full reset rather than row signals, since both the rows and the ByStructure_ mode that
    // shapes every text can change at once.
    beginResetModel();
    Rows_ = std::move(Rows);
    ByStructure_ = ByStructure;
    endResetModel();
}

void TCompareModel::SetAllChecked(bool Checked) {
    for (auto& r : Rows_) r.Checked = Checked;
    // One dataChanged covers the whole sync column instead of one per row; it is skipped when
    // empty, where index(rowCount() - 1, ...) would be invalid.
    if (!Rows_.empty()) emit dataChanged(index(0, colSync), index(rowCount() - 1, colSync), {Qt::CheckStateRole});
}

void TCompareModel::SetCaptions(const QString& Source, const QString& Dest) {
    SrcCaption_ = Source;
    DstCaption_ = Dest;
    // Only the two caption columns are announced as changed.
    emit headerDataChanged(Qt::Horizontal, colSource, colDest);
}

void TCompareFilter::SetNameFilter(const QString& Text) {
    // Surrounding spaces are dropped, so a filter of spaces alone keeps every row.
    Name_ = Text.trimmed();
    // Re-runs filterAcceptsRow over all rows with the new setting.
    invalidateFilter();
}

void TCompareFilter::SetDifferencesOnly(bool On) {
    DiffOnly_ = On;
    invalidateFilter();
}

bool TCompareFilter::filterAcceptsRow(int SourceRow, const QModelIndex&) const {
    // The static cast requires the source model to be a TCompareModel.
    auto* m = static_cast<const TCompareModel*>(sourceModel());
    const TCompareRow& r = m->Row(SourceRow);
    // Only a comparison by structure knows a pair to be equal ("???" by name),
    // and a row on one side only is always a difference.
    if (DiffOnly_ && m->ByStructure() && r.Equal && !r.SrcName.empty() && !r.DstName.empty()) return false;
    // An empty name filter keeps every row that passed the differences test.
    if (Name_.isEmpty()) return true;
    // Matched on the displayed texts, case-insensitively, in either name column; e.g. "cust" keeps
    // a row whose destination name is CUSTOMERS.
    return m->Text(SourceRow, TCompareModel::colSource).contains(Name_, Qt::CaseInsensitive) ||
           m->Text(SourceRow, TCompareModel::colDest).contains(Name_, Qt::CaseInsensitive);
}

}  // namespace qm::ui

#pragma once
// The rows of one object list: the session's comparison rows as a table
// model with a check box per row, and a filter over it.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <vector>

#include "engine/session/SyncSession.h"

namespace qm::ui {

class TCompareModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Columns in list order. The rows' flags are read from Rows(), not from
    // hidden cells.
    enum Column { colSync, colSource, colDest, colEqual, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    // Replaces every row; ByStructure picks the "Equal" texts ("Yes" or "???").
    void SetRows(std::vector<TCompareRow> Rows, bool ByStructure);
    const std::vector<TCompareRow>& Rows() const { return Rows_; }
    bool ByStructure() const { return ByStructure_; }
    const TCompareRow& Row(int I) const { return Rows_[static_cast<size_t>(I)]; }
    void SetAllChecked(bool Checked);
    void SetCaptions(const QString& Source, const QString& Dest);
    // The cell text, as the list shows it.
    QString Text(int Row, int Column) const;

private:
    std::vector<TCompareRow> Rows_;
    bool ByStructure_ = false;
    QString SrcCaption_ = "Source objects", DstCaption_ = "Destination objects";
};

// Narrows the rows by name and to the differences; never changes a tick.
class TCompareFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetNameFilter(const QString& Text);
    void SetDifferencesOnly(bool On);
    bool DifferencesOnly() const { return DiffOnly_; }

protected:
    bool filterAcceptsRow(int SourceRow, const QModelIndex& SourceParent) const override;

private:
    QString Name_;
    bool DiffOnly_ = false;
};

}  // namespace qm::ui

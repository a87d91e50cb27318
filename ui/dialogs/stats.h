#pragma once
// The statistics window: per kind, how many objects each side's comparison
// rows hold and how many of them are ticked.

#include <QDialog>
#include <array>

#include "ui/dialogs/SessionAccess.h"

class QTableWidget;

namespace qm {

class TSyncSession;

struct TStatCounters {
    // Indexed by kind: tables, views, stored procedures, functions.
    std::array<int, 4> Src{}, SrcChecked{}, Dst{}, DstChecked{};
};

// Counts the session's rows; a row with objects on both sides counts on both.
TStatCounters CountStatistics(TSyncSession& Session);

class TfrmStat : public QDialog, public TSessionAccess {
    Q_OBJECT
public:
    explicit TfrmStat(TSyncSession* Session, QWidget* Parent = nullptr);

    // Counts afresh and fills both views.
    void FormActivate();
    QTableWidget* SrcStatView() const { return SrcStatView_; }
    QTableWidget* DstStatView() const { return DstStatView_; }

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TSyncSession* Session_;
    QTableWidget* SrcStatView_;
    QTableWidget* DstStatView_;
};

}  // namespace qm

#pragma once
// The state of a comparison row (equal, changed, only on one side, not
// compared yet), its icon and tint, the counts per state of one kind's rows,
// and the legend strip that shows those counts over each list.

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

#include "engine/session/SyncSession.h"

class QLabel;

namespace qm::ui {

enum class TRowState { Equal, Changed, OnlyInSource, OnlyInDest, NotCompared };
inline constexpr int RowStateCount = 5;

// A pair compared by name only is "not compared yet": its scripts were not looked at.
TRowState StateOf(const TCompareRow& Row, bool ByStructure);

struct TStateCounts {
    std::array<int, RowStateCount> Of{};
    int operator[](TRowState S) const { return Of[static_cast<size_t>(S)]; }
    int Total() const;
};
TStateCounts CountStates(const std::vector<TCompareRow>& Rows, bool ByStructure);

// "Tables: 3 changed, 1 only in source, 1 only in destination, 2 equal"; the
// pairs of a comparison by name read "7 not compared yet".
QString SummaryText(const QString& Kind, const TStateCounts& Counts);
// "changed", "only in source", ...
QString StateName(TRowState State);
QIcon StateIcon(TRowState State);
// The row's background; invalid for a state drawn without one.
QColor StateTint(TRowState State);

// What the "Equal" cell of a pair compared by name explains.
inline constexpr const char* NotComparedHint = "not compared yet: Compare databases (F5)";

// One icon and count per state, in a row; doubles as the legend of the row icons.
class TStateLegend : public QWidget {
    Q_OBJECT
public:
    explicit TStateLegend(QWidget* Parent = nullptr);
    void SetCounts(const TStateCounts& Counts);
    // The text a state's entry shows, for tests.
    QString EntryText(TRowState State) const;

private:
    std::array<QLabel*, RowStateCount> Icons_{};
    std::array<QLabel*, RowStateCount> Texts_{};
};

}  // namespace qm::ui

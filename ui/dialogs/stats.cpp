/*
 * Counts, per object kind, the session's comparison rows that name an object on each side and how
 * many of those rows are ticked, and shows the counts in a fixed-width dialog with one read-only
 * two-column table per side. TfrmStat builds both tables in its constructor and refills them
 * through FormActivate, at construction and again every time the dialog is shown, so the numbers
 * follow the session's current ticks. Counting runs inside OnSession; with no session both tables
 * show zeros.
 */
#include "ui/dialogs/stats.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "engine/server/TextHelpers.h"
#include "engine/session/SyncSession.h"

namespace qm {

// A side counts a row only when that side's name is not blank, so a row with both names adds one
// to Src and one to Dst, and a ticked one also adds one to each checked counter. The kind's
// numeric value is the array index, so every kind in AllObjectKinds must fall in the four slots.
TStatCounters CountStatistics(TSyncSession& Session) {
    TStatCounters c;
    for (TObjectKind k : AllObjectKinds) {
        const auto i = static_cast<size_t>(k);
        for (const TCompareRow& r : Session.Rows(k)) {
            if (!IsBlank(r.SrcName)) {
                ++c.Src[i];
                if (r.Checked) ++c.SrcChecked[i];
            }
            if (!IsBlank(r.DstName)) {
                ++c.Dst[i];
                if (r.Checked) ++c.DstChecked[i];
            }
        }
    }
    return c;
}

namespace {

// Eight rows (four totals, then four checked counts) by two columns, with both headers hidden and
// no editing, selection or focus; the caption column stretches and the quantity column stays 60
// pixels wide.
QTableWidget* MakeView(const char* Name, QWidget* Parent) {
    auto* v = new QTableWidget(8, 2, Parent);
    v->setObjectName(Name);
    v->setHorizontalHeaderLabels({"Parameters", "Quantity"});
    v->horizontalHeader()->hide();
    v->verticalHeader()->hide();
    v->setShowGrid(true);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionMode(QAbstractItemView::NoSelection);
    v->setFocusPolicy(Qt::NoFocus);
    v->setWordWrap(false);
    // The fixed width was laid out for a small dialog font.
    QFont f = v->font();
    // A font sized in pixels reports a point size of -1; it is kept as it is rather than scaled to
    // a negative size.
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.9);
    v->setFont(f);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The fixed row height follows the reduced font, so it must be set after setFont; the dialog's
    // minimum height is derived from it.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 6);
    v->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    v->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    v->setColumnWidth(1, 60);
    return v;
}

// Rows 0 to 3 take All[0..3] and rows 4 to 7 take Checked[0..3]; for example row 5 shows
// Checked[1], the ticked views. clearContents drops the previous items first, so refilling
// replaces the cells instead of leaving stale ones.
void Fill(QTableWidget* View, const std::array<int, 4>& All, const std::array<int, 4>& Checked) {
    static const char* const captions[] = {"Tables",         "Views",         "Stored Procs",         "UDFs",
                                           "Checked Tables", "Checked Views", "Checked Stored Procs", "Checked UDFs"};
    View->clearContents();
    for (int row = 0; row < 8; ++row) {
        const int n = row < 4 ? All[static_cast<size_t>(row)] : Checked[static_cast<size_t>(row - 4)];
        View->setItem(row, 0, new QTableWidgetItem(captions[row]));
        auto* cell = new QTableWidgetItem(QString::number(n));
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        View->setItem(row, 1, cell);
    }
}

}  // namespace

TfrmStat::TfrmStat(TSyncSession* Session, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Session_(Session) {
    setObjectName("frmStat");
    setWindowTitle("Stats");
    setFixedWidth(419);
    auto* main = new QVBoxLayout(this);
    auto* sides = new QHBoxLayout;
    auto* src = new QGroupBox(" Source database ", this);
    auto* dst = new QGroupBox(" Destination database ", this);
    SrcStatView_ = MakeView("SrcStatView", src);
    DstStatView_ = MakeView("DstStatView", dst);
    // Narrow margins leave the captions room within the fixed width.
    main->setContentsMargins(4, 4, 4, 8);
    sides->setSpacing(4);
    for (auto [box, view] : {std::pair{src, SrcStatView_}, {dst, DstStatView_}}) {
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(3, 3, 3, 3);
        l->addWidget(view);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    sides->addWidget(src);
    sides->addWidget(dst);
    main->addLayout(sides, 1);
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("btnConnect");
    ok->setDefault(true);
    main->addWidget(ok, 0, Qt::AlignHCenter);
    // Nobody reads the result.
    connect(ok, &QPushButton::clicked, this, &QDialog::reject);
    // Room for the eight rows at the current font.
    const int rows = SrcStatView_->verticalHeader()->defaultSectionSize() * 8 + 2 * SrcStatView_->frameWidth();
    // Eight fixed rows plus the frame above and below: with 20-pixel rows and a 1-pixel frame this
    // is 8 × 20 + 2 = 162 pixels, so no vertical scroll bar is needed.
    SrcStatView_->setMinimumHeight(rows);
    DstStatView_->setMinimumHeight(rows);
    // Filling here gives the tables their numbers before the first show; showEvent counts again on
    // every later show.
    FormActivate();
}

void TfrmStat::FormActivate() {
    TStatCounters c;
    // Without a session c keeps its zero-initialised arrays, so both tables show zeros.
    if (Session_) OnSession([&] { c = CountStatistics(*Session_); });
    Fill(SrcStatView_, c.Src, c.SrcChecked);
    Fill(DstStatView_, c.Dst, c.DstChecked);
}

void TfrmStat::showEvent(QShowEvent* Event) {
    // Refilling before the base show lets the dialog appear with current counts rather than the
    // ones from its last opening.
    FormActivate();
    QDialog::showEvent(Event);
}

}  // namespace qm

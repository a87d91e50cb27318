/*
 * Maps each comparison row to one of five states and gives each state a name, an icon and an
 * optional row tint, all read from one table indexed by the enum's value. CountStates tallies rows
 * into TStateCounts. SummaryText turns those counts into a sentence, and TStateLegend turns them
 * into a strip of icon and count labels. Both read a positive not-compared count as a comparison
 * by name and then leave out the equal and changed states, which such a comparison cannot tell
 * apart.
 */
#include "ui/main/CompareSummary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace qm::ui {

namespace {

// How one state looks: its display name, the symbol and fill colour of its icon, and the row tint,
// which is invalid when the row keeps the normal background.
struct TStateLook {
    const char* Name;
    const char* Symbol;  // drawn on the icon, so the states differ by more than colour
    QColor Colour;
    QColor Tint;
};

const TStateLook& Look(TRowState S) {
    // Indexed by the enum's value, so the entries must stay in the order of TRowState's members.
    static const TStateLook looks[RowStateCount] = {
        {"equal", "=", QColor(46, 139, 87), QColor()},
        {"changed", "\u2260", QColor(214, 120, 0), QColor(255, 236, 204)},
        {"only in source", "+", QColor(30, 100, 200), QColor(221, 234, 255)},
        {"only in destination", "\u2212", QColor(190, 40, 40), QColor(255, 223, 223)},
        {"not compared yet", "?", QColor(128, 128, 128), QColor()},
    };
    return looks[static_cast<size_t>(S)];
}

// The order the summary and the legend name the states in.
constexpr TRowState Order[RowStateCount] = {TRowState::NotCompared, TRowState::Changed, TRowState::OnlyInSource,
                                            TRowState::OnlyInDest, TRowState::Equal};

}  // namespace

TRowState StateOf(const TCompareRow& Row, bool ByStructure) {
    // A missing destination name is checked first, so a row with both names empty counts as only
    // in source.
    if (Row.DstName.empty()) return TRowState::OnlyInSource;
    if (Row.SrcName.empty()) return TRowState::OnlyInDest;
    // Both sides are present but were compared by name only, so equality is unknown.
    if (!ByStructure) return TRowState::NotCompared;
    return Row.Equal ? TRowState::Equal : TRowState::Changed;
}

int TStateCounts::Total() const {
    int n = 0;
    for (int c : Of) n += c;
    return n;
}

TStateCounts CountStates(const std::vector<TCompareRow>& Rows, bool ByStructure) {
    TStateCounts c;
    // Each row adds one to the slot of its state; e.g. by structure, a pair flagged equal and a
    // row with no destination name give Equal 1 and OnlyInSource 1.
    for (const TCompareRow& r : Rows) ++c.Of[static_cast<size_t>(StateOf(r, ByStructure))];
    return c;
}

QString StateName(TRowState State) {
    return Look(State).Name;
}

QString SummaryText(const QString& Kind, const TStateCounts& Counts) {
    QStringList parts;
    // By structure every state is named, also at 0; a state a comparison by
    // name cannot tell apart is left out.
    const bool byName = Counts[TRowState::NotCompared] > 0;
    // By name the pairs not compared yet stand where the changed ones would.
    if (byName) parts << QString("%1 %2").arg(Counts[TRowState::NotCompared]).arg(StateName(TRowState::NotCompared));
    // Walks the fixed Order so the text names states the same way as the legend; the not-compared
    // count was added above, so it is skipped here.
    for (TRowState s : Order) {
        if (s == TRowState::NotCompared || (byName && (s == TRowState::Changed || s == TRowState::Equal))) continue;
        parts << QString("%1 %2").arg(Counts[s]).arg(StateName(s));
    }
    // A kind with no rows reads "no objects" instead of a list of zeros; e.g. Kind "Tables" with 3
    // changed, 1 only in source, 0 only in destination and 2 equal gives "Tables: 3 changed, 1
    // only in source, 0 only in destination, 2 equal".
    return Kind + ": " + (Counts.Total() == 0 ? QString("no objects") : parts.join(", "));
}

QIcon StateIcon(TRowState State) {
    // Icons are drawn on first use per state and kept in this function-local cache; a null icon
    // marks a state not yet drawn.
    static std::array<QIcon, RowStateCount> icons;
    QIcon& icon = icons[static_cast<size_t>(State)];
    if (!icon.isNull()) return icon;
    const TStateLook& l = Look(State);
    // Two sizes go into one icon, so a view can pick the sharper pixmap at 14 or 28 pixels.
    for (int size : {14, 28}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(l.Colour);
        // Inset by half a pixel so the antialiased edge stays inside the pixmap; the corner radius
        // is a fifth of the size.
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        QFont f = p.font();
        f.setBold(true);
        // The symbol's pixel size scales with the icon: 11 at 14 pixels, 22 at 28.
        f.setPixelSize(size * 11 / 14);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUtf8(l.Symbol));
        // The painter must end before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QColor StateTint(TRowState State) {
    return Look(State).Tint;
}

TStateLegend::TStateLegend(QWidget* Parent) : QWidget(Parent) {
    setObjectName("StateLegend");
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(6, 0, 0, 0);
    h->setSpacing(4);
    // Labels are created in display order but stored at each state's enum index, which SetCounts
    // and EntryText rely on.
    for (TRowState s : Order) {
        const size_t i = static_cast<size_t>(s);
        Icons_[i] = new QLabel(this);
        Icons_[i]->setPixmap(StateIcon(s).pixmap(14, 14));
        Texts_[i] = new QLabel(this);
        Texts_[i]->setObjectName(QString("lblState%1").arg(i));
        h->addWidget(Icons_[i]);
        h->addWidget(Texts_[i]);
        h->addSpacing(8);
    }
    // Starts from zero counts, which shows the by-structure entries until the first SetCounts.
    SetCounts({});
}

void TStateLegend::SetCounts(const TStateCounts& Counts) {
    const bool byName = Counts[TRowState::NotCompared] > 0;
    for (TRowState s : Order) {
        const size_t i = static_cast<size_t>(s);
        // A comparison by name knows no equal or changed pair; by structure no
        // pair is left uncompared.
        const bool shown = byName ? (s != TRowState::Changed && s != TRowState::Equal) : s != TRowState::NotCompared;
        Icons_[i]->setVisible(shown);
        Texts_[i]->setVisible(shown);
        // Hidden entries still get their text, so a later switch of mode needs no other update.
        Texts_[i]->setText(QString("%1 %2").arg(Counts[s]).arg(StateName(s)));
        const QString tip = s == TRowState::NotCompared ? QString(NotComparedHint) : StateName(s);
        Icons_[i]->setToolTip(tip);
        Texts_[i]->setToolTip(tip);
        Icons_[i]->setAccessibleName(StateName(s));
    }
}

QString TStateLegend::EntryText(TRowState State) const {
    const QLabel* l = Texts_[static_cast<size_t>(State)];
    // Returns the text only when the entry is shown within the legend, whether or not the legend
    // itself is on screen.
    return l->isVisibleTo(this) ? l->text() : QString();
}

}  // namespace qm::ui

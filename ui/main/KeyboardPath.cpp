/*
 * An event filter on an item view and its viewport tracks whether the last input was a key or the
 * mouse. It turns each current-row change into a flag that KeepFocus reads to hand the focus back
 * after a row's scripts are shown. The same filter handles Space as a tick toggle through the
 * model's setData, and the menu key as a popup request at the current row. GoToDifference walks
 * the line colours of the source code view to the start of the next or previous changed block and
 * moves both views there.
 */
#include "ui/main/KeyboardPath.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPointer>

#include "diff/view/CodeEditor.h"
#include "ui/main/CodeViews.h"

namespace qm::ui {

TListKeyboard::TListKeyboard(QAbstractItemView* List, int CheckColumn)
    : QObject(List), List_(List), CheckColumn_(CheckColumn) {
    setObjectName("ListKeyboard");
    List->installEventFilter(this);
    // Mouse presses arrive at the viewport, so it is filtered too.
    List->viewport()->installEventFilter(this);
    // Made after the list has its model, so its selection model is the one to watch.
    connect(List->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { MovedByKey_ = KeyInput_ && List_->hasFocus(); });
}

TListKeyboard* TListKeyboard::Of(const QAbstractItemView* List) {
    return List ? List->findChild<TListKeyboard*>("ListKeyboard", Qt::FindDirectChildrenOnly) : nullptr;
}

void TListKeyboard::KeepFocus(QAbstractItemView* List, const std::function<void()>& Show) {
    const TListKeyboard* k = Of(List);
    // Read before Show runs, since Show may move the focus and so change hasFocus.
    const bool keep = k && k->MovedByKeyboard() && List->hasFocus();
    Show();
    if (keep) List->setFocus(Qt::OtherFocusReason);
}

bool TListKeyboard::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            KeyInput_ = false;
            break;
        case QEvent::FocusIn:
            // Tabbing in makes the first row current: that is a keyboard move too.
            if (Watched == List_) KeyInput_ = static_cast<QFocusEvent*>(Event)->reason() != Qt::MouseFocusReason;
            break;
        case QEvent::KeyPress: {
            // Key presses reaching the viewport are not handled here.
            if (Watched != List_) break;
            KeyInput_ = true;
            auto* key = static_cast<QKeyEvent*>(Event);
            // The keypad flag is masked off so keypad keys match their plain counterparts.
            const auto mods = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_Space && mods == Qt::NoModifier) {
                ToggleCurrent();
                // Returning true keeps the view from also handling Space itself.
                return true;
            }
            if ((key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
                OpenPopup();
                return true;
            }
            break;
        }
        default: break;
    }
    return QObject::eventFilter(Watched, Event);
}

void TListKeyboard::ToggleCurrent() {
    const QModelIndex cur = List_->currentIndex();
    if (!cur.isValid()) return;
    // The current cell may be in another column, so its sibling in CheckColumn_ is the one
    // toggled.
    const QModelIndex tick = cur.siblingAtColumn(CheckColumn_);
    const bool checked = tick.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    List_->model()->setData(tick, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void TListKeyboard::OpenPopup() {
    // Below the current row, or at the list's top left without one.
    const QModelIndex cur = List_->currentIndex();
    QPoint at(4, 4);
    if (cur.isValid()) {
        const QRect r = List_->visualRect(cur);
        // A current row scrolled out of sight falls back to the top-left point.
        if (List_->viewport()->rect().intersects(r)) at = r.bottomLeft();
    }
    // Only a list set to a custom context menu gets the request; for any other list the key does
    // nothing.
    if (List_->contextMenuPolicy() == Qt::CustomContextMenu) emit List_->customContextMenuRequested(at);
}

bool GoToDifference(TCodePair& Pair, bool Forward) {
    auto* src = qobject_cast<TCodeEdit*>(Pair.Source);
    auto* dst = qobject_cast<TCodeEdit*>(Pair.Dest);
    // Both views must be code editors, since only they carry the line colours walked below.
    if (!src || !dst) return false;
    const TLines& lines = src->Lines();
    // A block starts at a coloured row whose previous row has another colour.
    auto starts = [&lines](int r) {
        const TColor c = lines.GetLineObj(r).Color;
        // Uncoloured rows carry clWindow; e.g. rows 5 to 7 in one colour give a block start only
        // at 5.
        return c != clWindow && (r == 0 || lines.GetLineObj(r - 1).Color != c);
    };
    const int from = src->CaretY();
    int found = -1;
    if (Forward) {
        // Searches from the row after the caret, so a caret already on a block start moves on to
        // the next block.
        for (int r = from + 1; r < lines.Count() && found < 0; ++r)
            if (starts(r)) found = r;
    } else {
        // Clamped to the row count, so a caret past the end searches back from the last row.
        for (int r = std::min(from, lines.Count()) - 1; r >= 0 && found < 0; --r)
            if (starts(r)) found = r;
    }
    if (found < 0) return false;
    for (TCodeEdit* e : {src, dst})
        if (found < e->Lines().Count()) e->SetCaretPos(0, found);
    return true;
}

}  // namespace qm::ui

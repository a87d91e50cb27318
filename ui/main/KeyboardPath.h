#pragma once
// The keyboard's way through an object list and the side-by-side view: a
// list keeps the focus while the keyboard walks it, Space ticks the current
// row, and the menu key or Shift+F10 opens the list's popup menu.

#include <QObject>
#include <functional>

class QAbstractItemView;

namespace qm::ui {

class TCodePair;

class TListKeyboard : public QObject {
    Q_OBJECT
public:
    // Watches List (and is owned by it), which has its model already;
    // CheckColumn holds the rows' ticks.
    TListKeyboard(QAbstractItemView* List, int CheckColumn);

    // The keyboard helper of List, or null.
    static TListKeyboard* Of(const QAbstractItemView* List);
    // True when the current row was last moved by a key while the list had
    // the focus: showing its scripts must leave the focus in the list.
    bool MovedByKeyboard() const { return MovedByKey_; }
    // Runs Show (which may take the focus) and gives the focus back to the
    // list when the keyboard moved its selection.
    static void KeepFocus(QAbstractItemView* List, const std::function<void()>& Show);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ToggleCurrent();
    void OpenPopup();

    QAbstractItemView* List_;
    int CheckColumn_;
    bool KeyInput_ = false;   // the last input on the list was a key
    bool MovedByKey_ = false;
};

// Moves both views of Pair to the next (or the previous) block of changed
// rows after (before) the caret of the source view. False when there is none.
bool GoToDifference(TCodePair& Pair, bool Forward);

}  // namespace qm::ui

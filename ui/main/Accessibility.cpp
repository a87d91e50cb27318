/*
 * Installs an accessibility factory that replaces Qt's default interface for two kinds of widget:
 * a tool button in MenuButtonPopup mode becomes a menu button offering both its press and its
 * menu, and a table view carrying the check-column property becomes a table whose children are
 * made on demand. Those children are caption cells and body cells, registered with QAccessible and
 * cached by child index; each keeps only a guarded pointer to the view and reads the model afresh
 * on every call. MarkCheckList and NameWindowParts drop an interface that was made too early so
 * the factory is asked again, and NameWindowParts also gives names to parts that have no caption.
 */
#include "ui/main/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QSizeGrip>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace qm::ui {

namespace {

// The property holds the tick column's index; a view without it reads as -1 and keeps Qt's default
// interface.
constexpr const char* CheckColumnProperty = "accessibleCheckColumn";

// The control character stands in for a doubled ampersand while single ones are removed: "Save &&
// &Close" becomes "Save & Close".
QString StripAmp(QString Text) {
    // "&&" stays one ampersand; a single one marks a mnemonic.
    Text.replace("&&", QChar(0x1F));
    Text.remove('&');
    Text.replace(QChar(0x1F), '&');
    return Text;
}

// A tool button with a default command and a menu: both can be reached.
class TAccessibleSplitButton : public QAccessibleWidget {
public:
    explicit TAccessibleSplitButton(QToolButton* Button) : QAccessibleWidget(Button, QAccessible::ButtonMenu) {}

    QToolButton* Button() const { return static_cast<QToolButton*>(widget()); }

    QString text(QAccessible::Text T) const override {
        // Name falls back to the caption without mnemonic marks, and Description to the tool tip,
        // only while no explicit accessible name or description is set.
        if (T == QAccessible::Name && Button()->accessibleName().isEmpty()) return StripAmp(Button()->text());
        if (T == QAccessible::Description && Button()->accessibleDescription().isEmpty()) return Button()->toolTip();
        return QAccessibleWidget::text(T);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // hasPopup is always set because the factory only makes this interface for MenuButtonPopup
        // buttons.
        s.hasPopup = true;
        s.pressed = Button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        // A disabled button offers only the base class's actions, and doAction ignores every
        // request while it stays disabled.
        if (Button()->isEnabled()) names << pressAction() << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& Action) override {
        if (!Button()->isEnabled()) return;
        // Queued: a command may open a modal dialog, which must not hold up
        // the caller.
        if (Action == pressAction())
            QMetaObject::invokeMethod(Button(), &QAbstractButton::click, Qt::QueuedConnection);
        else if (Action == showMenuAction())
            QMetaObject::invokeMethod(Button(), &QToolButton::showMenu, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(Action);
    }
    QStringList keyBindingsForAction(const QString& Action) const override {
        // The press binding is the default action's shortcut in the platform's notation; a button
        // without a default action falls back to the base class.
        if (Action == pressAction() && Button()->defaultAction())
            return {Button()->defaultAction()->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(Action);
    }
};

// A null view or one without the property gives -1, which never equals a real column.
int CheckColumnOf(const QTableView* View) {
    const QVariant v = View ? View->property(CheckColumnProperty) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

// R is in W's own coordinates; shifting it by W's global origin gives the screen rectangle that
// accessibility clients expect.
QRect GlobalRect(QWidget* W, const QRect& R) {
    return R.translated(W->mapToGlobal(QPoint(0, 0)));
}

// A leaf of a list's accessible tree (a cell, a column header): it has no
// children and its parent is the list.
class TListLeaf : public QAccessibleInterface {
public:
    // Leaves are not backed by a QObject, so object() is null and the window is borrowed from the
    // parent table's interface.
    explicit TListLeaf(QTableView* View) : View_(View) {}
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* p = parent();
        return p ? p->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        // The guarded pointer becomes null once the view is destroyed, so a leaf still held by a
        // client reports no parent instead of touching a dead widget.
        return View_ ? QAccessible::queryAccessibleInterface(View_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Leaf text comes from the model and cannot be set through accessibility; requests are
    // ignored.
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<QTableView> View_;
};

// One cell of a list; the tick column's cells read as check boxes.
class TListCell : public TListLeaf,
                  public QAccessibleTableCellInterface,
                  public QAccessibleActionInterface {
public:
    TListCell(QTableView* View, int Row, int Column) : TListLeaf(View), Row_(Row), Column_(Column) {}

    // The index is looked up again on every call, so the cell always reports whatever the model
    // now holds at its row and column, and turns invalid once that row is gone or the view or
    // model is missing.
    QModelIndex Index() const {
        return View_ && View_->model() ? View_->model()->index(Row_, Column_) : QModelIndex();
    }
    // The column is compared with the view's property on each call, so the tick role follows a
    // later MarkCheckList with another column.
    bool IsTick() const { return Column_ == CheckColumnOf(View_); }

    bool isValid() const override { return Index().isValid(); }

    QString text(QAccessible::Text T) const override {
        const QModelIndex i = Index();
        if (!i.isValid()) return {};
        switch (T) {
            case QAccessible::Name: {
                const QVariant v = i.data(Qt::AccessibleTextRole);
                // An explicit AccessibleTextRole value wins; otherwise the cell is named by its
                // displayed text.
                return v.isValid() ? v.toString() : i.data(Qt::DisplayRole).toString();
            }
            case QAccessible::Description: return i.data(Qt::AccessibleDescriptionRole).toString();
            // Tick cells have no value text; their checked state is reported through state()
            // instead.
            case QAccessible::Value: return IsTick() ? QString() : i.data(Qt::DisplayRole).toString();
            default: return {};
        }
    }
    QRect rect() const override {
        const QModelIndex i = Index();
        if (!i.isValid()) return {};
        // visualRect is in the viewport's coordinates, so the viewport is the widget the rectangle
        // is made global against.
        return GlobalRect(View_->viewport(), View_->visualRect(i));
    }
    QAccessible::Role role() const override { return IsTick() ? QAccessible::CheckBox : QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QModelIndex i = Index();
        if (!i.isValid()) {
            s.invalid = true;
            return s;
        }
        // A cell scrolled out of the viewport is still a child but reports itself invisible.
        if (!View_->viewport()->rect().intersects(View_->visualRect(i))) s.invisible = true;
        const Qt::ItemFlags f = i.flags();
        if (!(f & Qt::ItemIsEnabled)) s.disabled = true;
        // Only selectable cells are reported focusable, and their selection is read from the
        // view's selection model.
        if (f & Qt::ItemIsSelectable) {
            s.selectable = true;
            s.focusable = true;
            s.selected = View_->selectionModel()->isSelected(i);
        }
        s.focused = View_->selectionModel()->currentIndex() == i;
        // The check box state needs both the tick column and the model's user-checkable flag; a
        // partially checked value reads as unchecked because only Qt::Checked counts.
        if (IsTick() && (f & Qt::ItemIsUserCheckable)) {
            s.checkable = true;
            s.checked = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType T) override {
        if (T == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (T == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleActionInterface
    QStringList actionNames() const override {
        QStringList names;
        if (!isValid()) return names;
        if (IsTick()) names << toggleAction();
        names << setFocusAction();
        return names;
    }
    void doAction(const QString& Action) override {
        const QModelIndex i = Index();
        if (!i.isValid()) return;
        if (Action == toggleAction() && IsTick()) {
            const bool on = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // The toggle goes through the model, which may refuse it; a partially checked cell is
            // set to checked.
            View_->model()->setData(i, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        } else if (Action == setFocusAction()) {
            View_->setCurrentIndex(i);
        }
    }
    QStringList keyBindingsForAction(const QString& Action) const override {
        // Space is reported as the toggle's key; other actions have no binding.
        return Action == toggleAction() && IsTick() ? QStringList{"Space"} : QStringList{};
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override {
        const QModelIndex i = Index();
        return i.isValid() && View_->selectionModel()->isSelected(i);
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QAccessibleInterface* t = parent();
        // Column captions are the table's first children, so a cell's caption is the child at its
        // column index.
        QAccessibleInterface* h = t ? t->child(Column_) : nullptr;
        return h ? QList<QAccessibleInterface*>{h} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return Column_; }
    int rowIndex() const override { return Row_; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    int Row_, Column_;
};

// A column's caption over the list.
class TListHeaderCell : public TListLeaf {
public:
    TListHeaderCell(QTableView* View, int Column) : TListLeaf(View), Column_(Column) {}

    // A caption stays valid only while its column is below the model's current column count, so
    // one held after columns are removed reports invalid.
    bool isValid() const override { return View_ && View_->model() && Column_ < View_->model()->columnCount(); }
    QString text(QAccessible::Text T) const override {
        if (T != QAccessible::Name || !isValid()) return {};
        return View_->model()->headerData(Column_, Qt::Horizontal).toString();
    }
    QRect rect() const override {
        if (!isValid()) return {};
        QHeaderView* h = View_->horizontalHeader();
        // The section's position and size come from the header, so the rectangle follows scrolling
        // and resized columns; it spans the header's full height.
        return GlobalRect(h->viewport(),
                          QRect(h->sectionViewportPosition(Column_), 0, h->sectionSize(Column_), h->height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) s.invalid = true;
        return s;
    }

private:
    int Column_;
};

// An object list: a table whose children are numbered as the view numbers
// them in its focus events, the captions first, then the cells row by row.
class TAccessibleCheckList : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TAccessibleCheckList(QTableView* View) : QAccessibleWidget(View, QAccessible::Table) {}
    // Interfaces this table registered are deleted with it, so none outlive the view's own
    // interface.
    ~TAccessibleCheckList() override { Forget(); }

    QTableView* View() const { return static_cast<QTableView*>(widget()); }
    int Columns() const { return View()->model() ? View()->model()->columnCount() : 0; }
    int Rows() const { return View()->model() ? View()->model()->rowCount() : 0; }

    void* interface_cast(QAccessible::InterfaceType T) override {
        if (T == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(T);
    }

    // One row of captions plus one child per cell: 3 columns and 10 rows give 4 × 3 = 12 + 30 = 33
    // children.
    int childCount() const override { return (Rows() + 1) * Columns(); }
    // With 3 columns, index 2 is the third caption and index 7 is the cell at row 7 / 3 - 1 = 1,
    // column 7 % 3 = 1. A made child is registered and its id cached, so later calls return the
    // same interface.
    QAccessibleInterface* child(int I) const override {
        const int cols = Columns();
        if (I < 0 || cols == 0 || I >= childCount()) return nullptr;
        // An index not yet made yields a default id from the hash, which is taken as "make it
        // now".
        if (auto id = Ids_.value(I)) return QAccessible::accessibleInterface(id);
        QAccessibleInterface* c = I < cols ? static_cast<QAccessibleInterface*>(new TListHeaderCell(View(), I))
                                           : new TListCell(View(), I / cols - 1, I % cols);
        Ids_.insert(I, QAccessible::registerAccessibleInterface(c));
        return c;
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        if (!Child) return -1;
        // Only children already made are in the cache; any other interface gives -1 after a linear
        // search.
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(Child));
        for (auto i = Ids_.cbegin(); i != Ids_.cend(); ++i)
            if (i.value() == id) return i.key();
        return -1;
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        // The point is mapped into the viewport and looked up as an item, so only body cells are
        // found; a point over no item gives null.
        const QPoint p = View()->viewport()->mapFromGlobal(QPoint(X, Y));
        const QModelIndex i = View()->indexAt(p);
        return i.isValid() ? cellAt(i.row(), i.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex i = View()->currentIndex();
        // A current cell is reported as focused only while the view itself holds keyboard focus.
        return i.isValid() && View()->hasFocus() ? cellAt(i.row(), i.column()) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int Row, int Column) const override {
        if (Row < 0 || Column < 0 || Row >= Rows() || Column >= Columns()) return nullptr;
        // The caption row comes first, so cell (Row, Column) is child (Row + 1) × Columns +
        // Column.
        return child((Row + 1) * Columns() + Column);
    }
    int columnCount() const override { return Columns(); }
    int rowCount() const override { return Rows(); }
    QString columnDescription(int Column) const override {
        return View()->model() ? View()->model()->headerData(Column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int) const override { return {}; }
    // Counts selected cells, so a fully selected row of four columns counts four.
    int selectedCellCount() const override { return View()->selectionModel()->selectedIndexes().size(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& i : View()->selectionModel()->selectedIndexes())
            if (QAccessibleInterface* c = cellAt(i.row(), i.column())) cells << c;
        return cells;
    }
    int selectedColumnCount() const override { return selectedColumns().size(); }
    int selectedRowCount() const override { return selectedRows().size(); }
    QList<int> selectedColumns() const override {
        QList<int> cols;
        for (const QModelIndex& i : View()->selectionModel()->selectedColumns()) cols << i.column();
        return cols;
    }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (const QModelIndex& i : View()->selectionModel()->selectedRows()) rows << i.row();
        return rows;
    }
    bool isColumnSelected(int Column) const override {
        return View()->selectionModel()->isColumnSelected(Column, QModelIndex());
    }
    bool isRowSelected(int Row) const override { return View()->selectionModel()->isRowSelected(Row, QModelIndex()); }
    bool selectRow(int Row) override {
        if (Row < 0 || Row >= Rows()) return false;
        View()->selectRow(Row);
        return true;
    }
    // Columns cannot be selected or unselected through accessibility; both calls report failure.
    bool selectColumn(int) override { return false; }
    bool unselectRow(int Row) override {
        if (Row < 0 || Row >= Rows()) return false;
        // Deselecting the row's first index with the Rows flag clears every cell of that row.
        const QModelIndex i = View()->model()->index(Row, 0);
        View()->selectionModel()->select(i, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // A changed cell keeps its interface; rows that come or go renumber them all.
    void modelChange(QAccessibleTableModelChangeEvent* Event) override {
        // Any change other than changed data may shift rows or columns, so all cached interfaces
        // are dropped and children are made afresh on the next request.
        if (Event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) Forget();
    }

private:
    void Forget() {
        // Deleting through QAccessible also removes each id from its registry, so no stale id
        // remains to be looked up.
        for (QAccessible::Id id : std::as_const(Ids_)) QAccessible::deleteAccessibleInterface(id);
        Ids_.clear();
    }
    // Mutable because the const child() fills the cache the first time an index is asked for.
    mutable QHash<int, QAccessible::Id> Ids_;
};

// Anything the factory does not recognise returns null, and Qt then makes its default interface.
QAccessibleInterface* Factory(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String("QToolButton")) {
        auto* b = qobject_cast<QToolButton*>(Object);
        // Tool buttons in other popup modes keep Qt's default interface.
        if (b && b->popupMode() == QToolButton::MenuButtonPopup) return new TAccessibleSplitButton(b);
    } else if (ClassName == QLatin1String("QTableView")) {
        auto* v = qobject_cast<QTableView*>(Object);
        // Only views marked with a column of zero or more become check lists.
        if (v && CheckColumnOf(v) >= 0) return new TAccessibleCheckList(v);
    }
    return nullptr;
}

// A widget's interface is made (and kept) the first time anything asks,
// often while the widget is being built, before it is what the factory
// looks for: dropping it lets the factory make the right one.
void Rebuild(QObject* Object) {
    // Deleting the cached interface means the next query consults the factory again, which then
    // sees the widget's current mode or property.
    if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(Object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
}

}  // namespace

void InstallAccessibility() {
    // The static local is initialised once, so repeated calls install the factory only the first
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

void MarkCheckList(QTableView* List, int Column) {
    // The property must be set before Rebuild; otherwise the factory, asked again, would still not
    // see the tick column.
    List->setProperty(CheckColumnProperty, Column);
    Rebuild(List);
}

void NameWindowParts(QMainWindow* Window) {
    // Split buttons may have been given a default interface before their popup mode was set, so
    // theirs are dropped and made again.
    for (QToolButton* b : Window->findChildren<QToolButton*>())
        if (b->popupMode() == QToolButton::MenuButtonPopup) Rebuild(b);
    // A tool bar reads as its title; the button that shows the commands a
    // narrow window cuts off has no caption.
    for (QToolBar* bar : Window->findChildren<QToolBar*>())
        if (auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button"))
            more->setAccessibleName("More " + bar->windowTitle() + " commands");
    // The handles that resize the panes, and the window's size grip.
    for (QSplitter* split : Window->findChildren<QSplitter*>())
        for (int i = 0; i < split->count(); ++i)
            split->handle(i)->setAccessibleName(split->orientation() == Qt::Vertical
                                                    ? "Resize the panes above and below"
                                                    : "Resize the panes left and right");
    // The size grip has no caption of its own, so it is given a name here.
    for (QSizeGrip* grip : Window->findChildren<QSizeGrip*>()) grip->setAccessibleName("Resize window");
    // The button that shows the menus a narrow menu bar cuts off has no caption either.
    if (auto* more = Window->findChild<QToolButton*>("qt_menubar_ext_button")) more->setAccessibleName("More menus");
    // The clear buttons inside the filter boxes.
    for (QLineEdit* edit : Window->findChildren<QLineEdit*>())
        if (edit->window() == Window)
            for (QToolButton* b : edit->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
                if (b->accessibleName().isEmpty()) b->setAccessibleName("Clear");
    // These parts are found by object name; any that is not present is skipped.
    if (auto* pb = Window->findChild<QProgressBar*>("PB")) pb->setAccessibleName("Progress");
    if (auto* e = Window->findChild<QWidget*>("MacrosEditor")) e->setAccessibleName("Macros");
    if (auto* e = Window->findChild<QWidget*>("ErrorMessages")) e->setAccessibleName("Macro messages");
    // Each tab's accessible name is its caption without mnemonic marks and surrounding spaces.
    if (auto* pages = Window->findChild<QTabWidget*>("pcObjects"))
        for (int i = 0; i < pages->count(); ++i)
            pages->tabBar()->setAccessibleTabName(i, StripAmp(pages->tabText(i)).trimmed());
}

}  // namespace qm::ui

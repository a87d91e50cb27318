// The main window without a mouse: keys through the object lists, the
// commands' shortcuts, and what assistive technology reads of the window.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <filesystem>
#include <functional>

#include "diff/view/CodeEditor.h"
#include "tests/support/TestFiles.h"
#include "ui/main/AppPaths.h"
#include "ui/main/CodeViews.h"
#include "ui/main/CompareModel.h"
#include "ui/main/FindDialog.h"
#include "tests/mainwin/WindowTestSupport.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Prompts.h"
#include "ui/main/SessionWorker.h"

using namespace qm;
using namespace qm::ui;
namespace fs = std::filesystem;
using qm::ui::testing::StartIn;
using qm::ui::testing::WaitDone;

namespace {

// Declines every question, so a sync started by its key changes nothing.
class TNoPrompts : public TPrompts {
public:
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&, bool) override {
        return {};
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    bool Question(QWidget*, const QString&) override { return false; }
    bool ReportQuestion(QWidget*, const QString&, const QString&) override { return false; }
    void Error(QWidget*, const QString&) override {}
    void Warning(QWidget*, const QString&) override {}
};

// Lets queued background work (a row's scripts) come back.
void Settle(TfrmMain& w) {
    w.Worker().RunAndWait([](TSyncSession&) {});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// What a popup menu offered when it opened, after picking an entry by keys.
struct TPopupSeen {
    QString Name;
    QStringList Entries;
};

// Presses Key on Target; when a popup menu opens, records it and walks Downs
// entries down, then Return (or Escape with Downs 0).
TPopupSeen PressForPopup(QWidget* Target, Qt::Key Key, Qt::KeyboardModifiers Mods, int Downs) {
    TPopupSeen seen;
    QTimer::singleShot(0, [&seen, Downs] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        seen.Name = menu->objectName();
        for (QAction* a : menu->actions()) seen.Entries << a->text();
        for (int i = 0; i < Downs; ++i) QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Downs > 0 ? Qt::Key_Return : Qt::Key_Escape);
    });
    QTest::keyClick(Target, Key, Mods);
    QCoreApplication::processEvents();
    return seen;
}

bool InMenus(QMenuBar* Bar, QAction* A) {
    std::function<bool(const QList<QAction*>&)> walk = [&](const QList<QAction*>& Actions) {
        for (QAction* a : Actions) {
            if (a == A) return true;
            if (a->menu() && walk(a->menu()->actions())) return true;
        }
        return false;
    };
    return walk(Bar->actions());
}

}  // namespace

class KeyboardAccessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qm::testing::TSampleFolder> Folder;
    TNoPrompts Prompts;
    std::unique_ptr<TfrmMain> W;

    QString Conn(const char* db) const {
        return QString::fromStdString("server=" + Folder->SandboxServer() + ";database=" + db);
    }
    // A window connected to SalesV2 (source) and SalesV1 (destination),
    // compared by structure, active, on the Tables page.
    void OpenConnected() {
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts);
        W->show();
        W->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(W.get()));
        QSignalSpy spy(W.get(), &TfrmMain::WorkflowDone);
        W->DeferredStart();
        W->ConnectTo(Conn("SalesV2"), Conn("SalesV1"));
        QVERIFY(spy.wait(60000));
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        W->Pages()->setCurrentIndex(0);
    }
    // The first table row whose two sides differ, from Start on.
    int ChangedRow(int Start = 0) {
        TCompareModel* m = W->Model(TObjectKind::okTable);
        for (int r = Start; r < m->rowCount(); ++r)
            if (!m->Row(r).SrcName.empty() && !m->Row(r).DstName.empty() && !m->Row(r).Equal) return r;
        return -1;
    }

private slots:
    void init() { Folder = std::make_unique<qm::testing::TSampleFolder>(QUILLMERE_SAMPLES_DIR); }
    void cleanup() {
        if (W) W->close();
        W.reset();
        Folder.reset();
    }

    void KeyboardWalksTheTablesList() {
        OpenConnected();
        QTableView* lv = W->ListView(TObjectKind::okTable);
        TCompareModel* m = W->Model(TObjectKind::okTable);
        TCodePair* views = W->CodeViews(TObjectKind::okTable);
        QVERIFY(m->rowCount() >= 3);

        // Tab from the filter box reaches the list in a few steps.
        auto* filter = W->findChild<QLineEdit*>("edFilterTables");
        filter->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 4 && QApplication::focusWidget() != lv; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), lv);
        Settle(*W);
        QCOMPARE(QApplication::focusWidget(), lv);

        // Down walks the rows; the panes follow and the focus stays.
        const int before = lv->currentIndex().isValid() ? lv->currentIndex().row() : -1;
        QTest::keyClick(lv, Qt::Key_Down);
        Settle(*W);
        const int row = lv->currentIndex().row();
        QCOMPARE(row, before + 1);
        QCOMPARE(QApplication::focusWidget(), lv);
        const TCompareRow& shown = m->Row(row);
        const QString name = QString::fromStdString(shown.SrcName.empty() ? shown.DstName : shown.SrcName);
        QVERIFY(views->Text(!shown.SrcName.empty()).contains(name, Qt::CaseInsensitive));

        // Space ticks and unticks the row and leaves the code panes alone.
        const QString src = views->Text(true), dst = views->Text(false);
        const bool wasChecked = m->Row(row).Checked;
        QTest::keyClick(lv, Qt::Key_Space);
        Settle(*W);
        QCOMPARE(m->Row(row).Checked, !wasChecked);
        QCOMPARE(views->Text(true), src);
        QCOMPARE(views->Text(false), dst);
        QCOMPARE(QApplication::focusWidget(), lv);
        QTest::keyClick(lv, Qt::Key_Space);
        QCOMPARE(m->Row(row).Checked, wasChecked);

        QTest::keyClick(lv, Qt::Key_Down);
        Settle(*W);
        QCOMPARE(lv->currentIndex().row(), row + 1);
        QCOMPARE(QApplication::focusWidget(), lv);
        QVERIFY(views->Text(true) != src || views->Text(false) != dst);

        // Shift+F10 and the menu key open the list's popup; its entries are
        // reached by keys.
        struct Case {
            Qt::Key Key;
            Qt::KeyboardModifiers Mods;
            int Downs;  // 1 "Select all", 2 "Deselect all"
            bool Checked;
        };
        for (const Case& c : {Case{Qt::Key_F10, Qt::ShiftModifier, 1, true}, Case{Qt::Key_Menu, {}, 2, false}}) {
            const TPopupSeen seen = PressForPopup(lv, c.Key, c.Mods, c.Downs);
            QCOMPARE(seen.Name, QString("pmObjects"));
            QCOMPARE(seen.Entries, (QStringList{"Select all", "Deselect all"}));
            for (const TCompareRow& r : m->Rows()) QCOMPARE(r.Checked, c.Checked);
            // The window's focus is back in the list once the popup is gone.
            QCOMPARE(W->focusWidget(), lv);
        }

        // Tab goes on out of the list, and Shift+Tab comes back.
        QTest::keyClick(lv, Qt::Key_Tab);
        QVERIFY(W->focusWidget() != lv);
        QTest::keyClick(W->focusWidget(), Qt::Key_Backtab);
        QCOMPARE(W->focusWidget(), lv);

        // A row chosen with the mouse hands the focus to the source code view.
        const int changed = ChangedRow(row + 2);
        QVERIFY(changed >= 0);
        const QModelIndex target = lv->model()->index(changed, TCompareModel::colSource);
        lv->scrollTo(target);
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualRect(target).center());
        Settle(*W);
        QCOMPARE(lv->currentIndex().row(), changed);
        QCOMPARE(W->focusWidget(), views->Source);
    }

    void ShortcutsAreSetShownAndFree() {
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts);
        const std::pair<const char*, const char*> keys[] = {
            {"actCompareByStructure", "F5"}, {"actSync", "Ctrl+Shift+S"}, {"edFind", "Ctrl+F"},
            {"edFindNext", "F3"},            {"flExit", "Ctrl+Q"},        {"actNextDiff", "F8"},
            {"actPrevDiff", "Shift+F8"},
        };
        for (auto [name, key] : keys) {
            QAction* a = W->Action(name);
            QVERIFY2(a, name);
            QCOMPARE(a->shortcut(), QKeySequence(key));
            // In a menu, where the menu shows the key beside the caption.
            QVERIFY2(InMenus(W->menuBar(), a), name);
        }
        // No two commands share a key.
        QHash<QKeySequence, QString> owner;
        for (QAction* a : W->findChildren<QAction*>()) {
            if (a->shortcut().isEmpty()) continue;
            QVERIFY2(!owner.contains(a->shortcut()) || owner[a->shortcut()] == a->objectName(),
                     qPrintable(a->shortcut().toString() + ": " + owner[a->shortcut()] + ", " + a->objectName()));
            owner.insert(a->shortcut(), a->objectName());
        }
    }

    void ShortcutsRunTheirCommands() {
        OpenConnected();
        QTableView* lv = W->ListView(TObjectKind::okTable);
        TCompareModel* m = W->Model(TObjectKind::okTable);
        lv->setFocus();

        // Ctrl+F opens the find dialog; F3 then finds the next matching row.
        QTest::keySequence(lv, QKeySequence(Qt::CTRL | Qt::Key_F));
        TFindDialog* find = W->FindDialog();
        QVERIFY(find && find->isVisible());
        const QString target = QString::fromStdString(m->Row(m->rowCount() - 1).SrcName.empty()
                                                          ? m->Row(0).SrcName
                                                          : m->Row(m->rowCount() - 1).SrcName);
        find->findChild<QLineEdit*>("edFindText")->setText(target);
        find->hide();
        W->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(W.get()));
        lv->setCurrentIndex(QModelIndex());
        lv->setFocus();
        QTest::keyClick(lv, Qt::Key_F3);
        Settle(*W);
        QVERIFY(lv->currentIndex().isValid());
        QVERIFY(lv->currentIndex().siblingAtColumn(TCompareModel::colSource).data().toString().contains(
            target, Qt::CaseInsensitive));

        // The editors leave the window's keys to the window.
        for (const char* editor : {"edSyncScript", "MacrosEditor", "edSrcTables"}) {
            auto* e = W->findChild<QWidget*>(editor);
            for (QWidget* p = e; p; p = p->parentWidget())
                if (W->Pages()->indexOf(p) >= 0) W->Pages()->setCurrentWidget(p);
            e->setFocus();
            QCOMPARE(QApplication::focusWidget(), e);
            find->hide();
            QTest::keySequence(e, QKeySequence(Qt::CTRL | Qt::Key_F));
            QVERIFY2(find->isVisible(), editor);
            W->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(W.get()));
        }
        W->Pages()->setCurrentIndex(0);
        find->hide();

        // F8 and Shift+F8 walk the blocks of changed rows of a changed table.
        const int changed = ChangedRow();
        QVERIFY(changed >= 0);
        lv->setCurrentIndex(lv->model()->index(changed, TCompareModel::colSource));
        Settle(*W);
        auto* src = qobject_cast<TCodeEdit*>(W->CodeViews(TObjectKind::okTable)->Source);
        auto* dst = qobject_cast<TCodeEdit*>(W->CodeViews(TObjectKind::okTable)->Dest);
        QVERIFY(src && dst);
        QList<int> blocks;  // first rows of runs of one colour other than the window's
        for (int r = 0; r < src->Lines().Count(); ++r) {
            const TColor c = src->Lines().GetLineObj(r).Color;
            if (c != clWindow && (r == 0 || src->Lines().GetLineObj(r - 1).Color != c)) blocks << r;
        }
        QVERIFY(!blocks.isEmpty());
        src->SetCaretPos(0, 0);
        QList<int> visited;
        for (int i = 0; i < blocks.size() + 1; ++i) {
            QTest::keyClick(src, Qt::Key_F8);
            visited << src->CaretY();
            QCOMPARE(dst->CaretY(), src->CaretY());
        }
        // Every block once (row 0 is where the caret starts), then no further.
        QList<int> expected;
        for (int b : blocks)
            if (b > 0) expected << b;
        expected << (expected.isEmpty() ? 0 : expected.last());
        QCOMPARE(visited.mid(0, expected.size()), expected);
        QTest::keyClick(src, Qt::Key_F8, Qt::ShiftModifier);
        if (blocks.size() >= 2) QCOMPARE(src->CaretY(), blocks[blocks.size() - 2]);

        // F5 compares and Ctrl+Shift+S syncs; with nothing ticked the sync
        // changes nothing, which a compare by F5 then shows.
        std::array<std::vector<bool>, 4> equal;
        for (TObjectKind k : AllObjectKinds) {
            W->Model(k)->SetAllChecked(false);
            for (const TCompareRow& r : W->Model(k)->Rows()) equal[static_cast<size_t>(k)].push_back(r.Equal);
        }
        QVERIFY(!equal[0].empty());
        for (auto [name, key] : {std::pair{"actSync", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                                 std::pair{"actCompareByStructure", QKeySequence(Qt::Key_F5)}}) {
            QSignalSpy fired(W->Action(name), &QAction::triggered);
            QSignalSpy done(W.get(), &TfrmMain::WorkflowDone);
            QTest::keySequence(lv, key);
            QCOMPARE(fired.count(), 1);
            QVERIFY(done.count() > 0 || done.wait(60000));
        }
        for (TObjectKind k : {TObjectKind::okTable, TObjectKind::okView}) {
            std::vector<bool> now;
            for (const TCompareRow& r : W->Model(k)->Rows()) now.push_back(r.Equal);
            QCOMPARE(now, equal[static_cast<size_t>(k)]);
        }

        // Ctrl+Q closes the window.
        QTest::keySequence(lv, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QVERIFY(!W->isVisible());
    }

    void AccessibleTree() {
        OpenConnected();
        // The split tool buttons: named by their captions, pressable, with a menu.
        for (auto [name, caption] : {std::pair{"tbCompare", "Compare databases"}, std::pair{"tbSync", "Sync databases"},
                                     std::pair{"tbSnapshot", "Snapshot database"}}) {
            QAccessibleInterface* b = QAccessible::queryAccessibleInterface(W->findChild<QToolButton*>(name));
            QVERIFY2(b, name);
            QCOMPARE(b->text(QAccessible::Name), QString(caption));
            QVERIFY(b->actionInterface());
            const QStringList actions = b->actionInterface()->actionNames();
            QVERIFY2(actions.contains(QAccessibleActionInterface::pressAction()), qPrintable(actions.join(",")));
            QVERIFY2(actions.contains(QAccessibleActionInterface::showMenuAction()), qPrintable(actions.join(",")));
            QVERIFY(b->state().hasPopup);
        }
        {
            QAccessibleInterface* b = QAccessible::queryAccessibleInterface(W->findChild<QToolButton*>("tbCompare"));
            QSignalSpy fired(W->Action("actCompareByStructure"), &QAction::triggered);
            QSignalSpy done(W.get(), &TfrmMain::WorkflowDone);
            b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTRY_COMPARE(fired.count(), 1);
            QVERIFY(done.count() > 0 || done.wait(60000));
        }

        // The Tables list: four columns, no hidden ones; each row's tick a
        // named check box that can be toggled.
        QTableView* lv = W->ListView(TObjectKind::okTable);
        TCompareModel* m = W->Model(TObjectKind::okTable);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(lv);
        QVERIFY(list && list->tableInterface());
        QCOMPARE(list->role(), QAccessible::Table);
        QCOMPARE(list->text(QAccessible::Name), QString("Tables"));
        QAccessibleTableInterface* table = list->tableInterface();
        QCOMPARE(table->columnCount(), 4);
        QCOMPARE(table->rowCount(), m->rowCount());
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c) {
            QAccessibleInterface* h = list->child(c);
            QCOMPARE(h->role(), QAccessible::ColumnHeader);
            headers << h->text(QAccessible::Name);
        }
        QCOMPARE(headers.value(0), QString("Sync"));
        QVERIFY(headers.value(1).startsWith("Source objects ["));
        QVERIFY(headers.value(2).startsWith("Destination objects ["));
        QCOMPARE(headers.value(3), QString("Equal"));
        QCOMPARE(list->childCount(), (m->rowCount() + 1) * 4);
        for (int r = 0; r < m->rowCount(); ++r) {
            const TCompareRow& row = m->Row(r);
            const QString name = QString::fromStdString(row.SrcName.empty() ? row.DstName : row.SrcName);
            QAccessibleInterface* tick = table->cellAt(r, TCompareModel::colSync);
            QVERIFY(tick);
            QCOMPARE(tick->role(), QAccessible::CheckBox);
            QCOMPARE(tick->text(QAccessible::Name), "Sync " + name);
            QVERIFY(tick->state().checkable);
            QCOMPARE(bool(tick->state().checked), row.Checked);
            QCOMPARE(tick->tableCellInterface()->rowIndex(), r);
            QCOMPARE(list->indexOfChild(tick), (r + 1) * 4);
            QAccessibleInterface* src = table->cellAt(r, TCompareModel::colSource);
            QCOMPARE(src->role(), QAccessible::Cell);
            QCOMPARE(src->text(QAccessible::Name), QString::fromStdString(row.SrcName));
            QVERIFY(!src->state().checkable);
        }
        // Toggling through the interface ticks the row and reads back as checked.
        QAccessibleInterface* tick = table->cellAt(0, TCompareModel::colSync);
        const bool was = m->Row(0).Checked;
        QVERIFY(tick->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        tick->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(m->Row(0).Checked, !was);
        QCOMPARE(bool(tick->state().checked), !was);
        QVERIFY(!lv->selectionModel()->isRowSelected(0, {}) || was);
        // The focused cell is the child the view's focus events name.
        lv->setFocus();
        lv->setCurrentIndex(lv->model()->index(1, TCompareModel::colSource));
        Settle(*W);
        lv->setFocus();
        QCOMPARE(list->focusChild(), list->child((1 + 1) * 4 + TCompareModel::colSource));

        // Page tabs by their captions, unpadded; no hidden page.
        QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(W->Pages()->tabBar());
        QStringList pages;
        for (int i = 0; i < tabs->childCount(); ++i)
            if (tabs->child(i)->role() == QAccessible::PageTab) pages << tabs->child(i)->text(QAccessible::Name);
        QCOMPARE(pages, (QStringList{"Tables", "Views", "Stored Procs", "UDF", "Sync script", "Macros", "Log"}));

        // Parts without a caption of their own have names.
        const std::pair<const char*, const char*> named[] = {
            {"PB", "Progress"},
            {"MacrosEditor", "Macros"},
            {"ErrorMessages", "Macro messages"},
        };
        for (auto [object, name] : named) {
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(W->findChild<QWidget*>(object));
            QVERIFY2(i, object);
            QCOMPARE(i->text(QAccessible::Name), QString(name));
        }
        // Tool bars and everything that has no caption to show: the bars'
        // overflow buttons, the pane handles, the size grip.
        QStringList unnamed;
        for (QWidget* w : W->findChildren<QWidget*>()) {
            if (w->window() != W.get()) continue;  // the dialogs
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
            const QAccessible::Role r = i ? i->role() : QAccessible::NoRole;
            const bool needsName = r == QAccessible::ToolBar || r == QAccessible::Grip ||
                                   r == QAccessible::ProgressBar || r == QAccessible::EditableText ||
                                   r == QAccessible::ButtonMenu || r == QAccessible::Table ||
                                   qobject_cast<QToolButton*>(w);
            if (needsName && i->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString("%1/%2").arg(w->metaObject()->className(), w->objectName());
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }
};

QTEST_MAIN(KeyboardAccessTest)
#include "KeyboardAccessTest.moc"

// The main window on the offscreen platform, against copies of the sample
// sandbox databases: a few scenarios as a user walks through them.
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "diff/view/CodeEditor.h"
#include "tests/support/FakeObjectModel.h"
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

// Answers the window's dialogs as the test says and records what was asked.
class TTestPrompts : public TPrompts {
public:
    // Each answer is returned as it stands whatever the dialog's arguments; an empty SaveAnswer
    // stands for a file dialog the user cancelled, as the snapshot test relies on.
    QString SaveAnswer, OpenAnswer;
    // Defaults to Yes so confirmations go through unless a test sets it to false before the
    // command.
    bool QuestionAnswer = true;
    // Every text the window passes is appended in call order, so tests check size() for how many
    // times it asked and last() for the latest text.
    QStringList Questions, Errors, Warnings, SavePresets;

    // Records the preset path and the filter joined by "|", so one startsWith or endsWith can
    // check both, e.g. "<folder>/script.sql|<filter>".
    QString SaveFileName(QWidget*, const QString&, const QString& PresetPath, const QString& Filter, const QString&,
                         bool) override {
        SavePresets << PresetPath + "|" + Filter;
        return SaveAnswer;
    }
    // Returns OpenAnswer and ignores the caption, folder and filter it is given.
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return OpenAnswer; }
    // Records the question before answering, so a test can check the text even when the answer is
    // No.
    bool Question(QWidget*, const QString& Text) override {
        Questions << Text;
        return QuestionAnswer;
    }
    // Errors and warnings are only recorded and never block, so a failing command returns at once
    // without any modal dialog to dismiss.
    void Error(QWidget*, const QString& Text) override { Errors << Text; }
    void Warning(QWidget*, const QString& Text) override { Warnings << Text; }
};

// Lets queued background work (a row's scripts) come back.
void Settle(TfrmMain& w) {
    // The empty job is queued behind whatever the worker already holds, and RunAndWait returns
    // once it has run, so earlier work such as loading a row's scripts is finished. The two event
    // passes then deliver results posted back to the GUI thread, and also anything posted while
    // the first pass was being handled.
    w.Worker().RunAndWait([](TSyncSession&) {});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Reads display text straight from the kind's model, so row numbers are model rows and are not
// affected by any filter on the view.
QString Cell(TfrmMain& w, TObjectKind k, int row, int col) {
    return w.Model(k)->Text(row, col);
}

// Finds a page by object name anywhere under the tab widget, and yields null if no widget has that
// name.
QWidget* PageNamed(TfrmMain& w, const QString& name) {
    return w.Pages()->findChild<QWidget*>(name);
}

}  // namespace

// init gives every test slot its own fresh copy of the sample folder and default prompts, and
// cleanup closes and destroys the window before that folder goes away.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qm::testing::TSampleFolder> Folder;
    // Handed to each window by pointer. It is declared before W, so W is destroyed first and the
    // window never outlives the prompts it calls.
    TTestPrompts Prompts;
    // Stays null until a test or OpenConnected builds a window; tests that reset it themselves
    // leave cleanup nothing to close.
    std::unique_ptr<TfrmMain> W;

    // Builds a connection string such as "server=<sandbox server>;database=SalesV1" for the
    // current test's sample folder.
    QString Conn(const char* db) const {
        return QString::fromStdString("server=" + Folder->SandboxServer() + ";database=" + db);
    }
    // A window connected to SalesV2 (source) and SalesV1 (destination).
    void OpenConnected() {
        // Starting in the sample folder makes the window read and write its options and data there
        // and not in the user's folders.
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts);
        W->show();
        // The spy is created before ConnectTo so that a WorkflowDone emitted during the connect is
        // caught; the wait allows up to 60 seconds.
        QSignalSpy spy(W.get(), &TfrmMain::WorkflowDone);
        W->DeferredStart();
        W->ConnectTo(Conn("SalesV2"), Conn("SalesV1"));
        QVERIFY(spy.wait(60000));
        // Every kind on, so each page has rows to look at.
        for (const char* n : {"optSnapshotStoredProc", "optSnapshotUDFs"}) W->Action(n)->trigger();
    }
    // The command line's script for the same rows, on a copy of its own (the
    // window holds the sandbox folder it works on).
    QString CliScript() {
        // Its own copy of the samples gives the command-line run a sandbox server separate from
        // the one the window is using.
        qm::testing::TSampleFolder copy(QUILLMERE_SAMPLES_DIR);
        const QString server = QString::fromStdString("server=" + copy.SandboxServer());
        // Standard output and standard error are joined, so any error text would also show up in
        // the byte-for-byte comparison with the editor.
        QProcess p;
        p.start(QUILLMERE_CLI, {"script", "--source", server + ";database=SalesV2", "--dest",
                                server + ";database=SalesV1", "--kinds", "all"});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

private slots:
    // Runs before each test slot; assigning a fresh TTestPrompts empties the recorded lists and
    // restores the Yes answer.
    void init() {
        Folder = std::make_unique<qm::testing::TSampleFolder>(QUILLMERE_SAMPLES_DIR);
        Prompts = TTestPrompts();
    }
    // close runs first so the window's close handling still has the folder it works in; W is reset
    // before Folder for the same reason.
    void cleanup() {
        if (W) W->close();
        W.reset();
        Folder.reset();
    }

    // Table-driven check of ResolveAppPaths with a fixed home of "/home/u".
    void OptionsFileLocation() {
        // A temporary folder that exists and can be written stands in for the executable's folder
        // in the first case.
        qm::testing::TTempDir t;
        const QString exe = QString::fromStdString(t.Path.string());
        const QString gone = exe + "/not-there";  // a folder that cannot be written
        // Exe, Override, XdgConfig and XdgData are the inputs; Options and Data are the expected
        // options file and data folder.
        struct Case {
            QString Exe, Override, XdgConfig, XdgData, Options, Data;
        } cases[] = {
            {exe, "", "/cfg", "/data", exe + "/options.ini", exe + "/"},
            {gone, "", "/cfg", "/data", "/cfg/quillmere/options.ini", "/data/quillmere/"},
            {gone, "", "", "relative", "/home/u/.config/quillmere/options.ini", "/home/u/.local/share/quillmere/"},
            {gone, "/x/my.ini", "/cfg", "/data", "/x/my.ini", "/data/quillmere/"},
        };
        // Case by case: a writable exe folder keeps both beside the exe; an unwritable one moves
        // to "/cfg/quillmere" and "/data/quillmere/"; an empty config and a relative data path
        // fall back to "/home/u/.config" and "/home/u/.local/share"; an override sets only the
        // options file, while data still comes from XdgData.
        for (const Case& c : cases) {
            const TAppPaths p = ResolveAppPaths(c.Exe, c.Override, c.XdgConfig, c.XdgData, "/home/u");
            QCOMPARE(p.OptionsFile, c.Options);
            QCOMPARE(p.DataDir, c.Data);
        }
    }

    // The fresh sample folder has no options.ini, so the defaults checked here are the built-in
    // ones.
    void StartUpWithoutOptionsFile() {
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts);
        W->show();
        // The title is checked before DeferredStart, so it is already set when the window is
        // constructed.
        QVERIFY(W->windowTitle().startsWith("Quillmere ver. "));
        W->DeferredStart();
        // Defaults of the options and the menu's check marks that mirror them.
        QCOMPARE(W->Options().GetCompareType(0), 0x1BC12014);
        QCOMPARE(W->Options().GetCompareType2(2), 2);
        // Pairs of action name and expected check mark; QVERIFY2 prints the name of the action
        // that fails.
        const std::pair<const char*, bool> checks[] = {
            {"optSnapshotTables", true},     {"optSnapshotViews", true}, {"optSnapshotStoredProc", false},
            {"optSnapshotUDFs", false},      {"optDeleteTables", true},  {"optDeleteViews", true},
            {"optDeleteStoredProcs", false}, {"optDeleteUDFs", false},   {"optBackupBeforeSync", false},
        };
        // Check marks must mirror the option values just read, e.g. stored procedures and UDFs off
        // by default.
        for (auto [name, on] : checks) QVERIFY2(W->Action(name)->isChecked() == on, name);
        // Not connected: Connect is the only busy-switched command enabled.
        QVERIFY(W->Action("flConnect")->isEnabled());
        for (const char* n : {"actCompareByName", "actCompareByStructure", "actSync", "actCreateSyncScript",
                              "actExecuteSyncScript", "actCreateSnapshot", "actRestoreSnapshot"})
            QVERIFY2(!W->Action(n)->isEnabled(), n);
        // The toolbar drop-down buttons are separate widgets from the actions, so their enabled
        // state is checked on its own.
        for (const char* n : {"tbCompare", "tbSync", "tbSnapshot"})
            QVERIFY2(!W->findChild<QToolButton*>(n)->isEnabled(), n);
        // Captions, shortcuts and hints as designed.
        QCOMPARE(W->Action("actSaveScript")->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(W->Action("csSave")->shortcut(), QKeySequence("Ctrl+Alt+S"));
        QCOMPARE(W->Action("optCompareOptions")->shortcut(), QKeySequence("Ctrl+Alt+C"));
        QCOMPARE(W->Action("actCompareByStructure")->toolTip(), QString("Compare databases"));
        // "&&" is Qt's escape for a literal ampersand, so the menu shows "Find & Replace" with no
        // mnemonic.
        QCOMPARE(W->Action("edReplace")->text(), QString("Find && Replace"));
        // Pages in order, tabs at the bottom, captions padded to "Stored Procs".
        QTabWidget* pc = W->Pages();
        QCOMPARE(pc->tabPosition(), QTabWidget::South);
        const QStringList captions = {"Tables", "Views", "Stored Procs", "UDF", "Sync script", "Macros", "Log"};
        QCOMPARE(pc->count(), captions.size());
        // leftJustified(12) pads each caption with spaces to 12 characters: "Stored Procs" is
        // already 12 and stays as it is, while "UDF" gets nine spaces.
        for (int i = 0; i < pc->count(); ++i) QCOMPARE(pc->tabText(i), captions[i].leftJustified(12));
        // Each widget is looked up by object name; QVERIFY2 prints the name of any that is
        // missing.
        for (const char* n : {"SB", "PB", "edSyncScript", "edLog", "lvTablesCompare", "lvUDFCompare", "edSrcTables",
                              "edDstStoredProc", "hcViews", "btnCancel"})
            QVERIFY2(W->findChild<QWidget*>(n), n);
        // The progress bar sits in the status bar beside its panels, shown
        // only while a command runs.
        auto* pb = W->findChild<QProgressBar*>("PB");
        // The progress bar's parent is the status bar named "SB", not some other container.
        QCOMPARE(pb->parentWidget()->objectName(), QString("SB"));
        // Hidden while idle, even though the window itself is shown.
        QVERIFY(pb->isHidden());
        // Replace is off on the object pages; the edit commands only on editor pages.
        QVERIFY(!W->Action("edReplace")->isEnabled() && !W->Action("edCopy")->isEnabled());
        // Switching pages updates the edit actions; the sync script page enables both Replace and
        // Copy.
        pc->setCurrentWidget(PageNamed(*W, "tsSyncScript"));
        QVERIFY(W->Action("edReplace")->isEnabled() && W->Action("edCopy")->isEnabled());
        pc->setCurrentWidget(PageNamed(*W, "tsLog"));
        // On the log page Replace is enabled while Copy stays off.
        QVERIFY(W->Action("edReplace")->isEnabled() && !W->Action("edCopy")->isEnabled());

        // Turns stored procedures on, so the saved file must carry chkStoredProcs=1 and not the
        // default.
        W->Action("optSnapshotStoredProc")->trigger();
        // Closing writes options.ini into the start folder; the file is read here, before the
        // window is destroyed.
        W->close();
        const std::string ini = qm::testing::ReadFile(Folder->Path / "options.ini");
        QVERIFY2(ini.find("[CompareOptions]") != std::string::npos, ini.c_str());
        QVERIFY2(ini.find("chkStoredProcs=1") != std::string::npos, ini.c_str());
        // The backup default, off, is written as 0.
        QVERIFY(ini.find("BackupDatabase=0") != std::string::npos);
        W.reset();
    }

    // A connection string without "server=" is rejected synchronously with one error and no
    // background work. A database that does not exist fails on the worker, so that error is only
    // counted after WorkflowDone.
    void BadConnectionLeavesTheWindowNotConnected() {
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts);
        W->DeferredStart();
        W->ConnectTo("database=SalesV2", Conn("SalesV1"));
        QCOMPARE(Prompts.Errors.size(), 1);
        QVERIFY(Prompts.Errors[0].contains("server= is missing"));
        QSignalSpy spy(W.get(), &TfrmMain::WorkflowDone);
        W->ConnectTo(Conn("NoSuchDb"), Conn("SalesV1"));
        QVERIFY(spy.wait(60000));
        QCOMPARE(Prompts.Errors.size(), 2);
        // The failed connect names the missing database in the log.
        QVERIFY(W->LogView()->toPlainText().contains("NoSuchDb"));
        QVERIFY(!W->Action("actCompareByStructure")->isEnabled());
        // After the failure Connect is still available and the compare commands stay off.
        QVERIFY(W->Action("flConnect")->isEnabled());
    }

    // The zero timer fires inside the modal loop that trigger() starts, so it sees the connection
    // dialog as the active modal widget and rejects it; trigger() returns only after the dialog
    // has closed.
    void ConnectDialogCancelledLeavesTheCommandsOn() {
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts);
        W->show();
        W->DeferredStart();
        QString shown;
        QTimer::singleShot(0, [&shown] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                shown = d->metaObject()->className();
                d->reject();
            }
        });
        W->Action("flConnect")->trigger();
        // The metaObject class name includes the namespace; it stays empty if no modal dialog
        // appeared.
        QCOMPARE(shown, QString("qm::TfrmConnection"));
        // After the dialog is cancelled these commands are enabled, unlike the disabled state
        // before any connect in the start-up test.
        for (const char* n : {"flConnect", "actCompareByName", "actCompareByStructure", "actSync", "actCreateSnapshot"})
            QVERIFY2(W->Action(n)->isEnabled(), n);
    }

    // Connects SalesV2 to SalesV1 with every kind on, then walks comparing, ticking, filtering and
    // viewing rows on the Tables page.
    void ConnectCompareAndShowRows() {
        OpenConnected();
        const QString server = QString::fromStdString(Folder->SandboxServer());
        // OpenConnected switched every kind on, so every kind's model must have rows.
        for (TObjectKind k : AllObjectKinds) {
            TCompareModel* m = W->Model(k);
            QVERIFY(m->rowCount() > 0);
            // Headers read "Source objects [<server>..<database>]", and the same with
            // "Destination" for column 2.
            QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), "Source objects [" + server + "..SalesV2]");
            QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), "Destination objects [" + server + "..SalesV1]");
            for (int r = 0; r < m->rowCount(); ++r) {
                const bool both = !m->Row(r).SrcName.empty() && !m->Row(r).DstName.empty();
                QCOMPARE(Cell(*W, k, r, TCompareModel::colEqual), both ? QString("???") : QString("No"));
            }
        }
        // By structure with stored procedures switched off again: their list stays as it was.
        W->Action("optSnapshotStoredProc")->trigger();
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        // Stored procedures are not compared, so their first row cannot have become "Yes".
        QVERIFY(W->Model(TObjectKind::okStoredProc)->Text(0, TCompareModel::colEqual) != "Yes");
        bool sawYes = false, sawNo = false;
        TCompareModel* tables = W->Model(TObjectKind::okTable);
        for (int r = 0; r < tables->rowCount(); ++r) {
            const TCompareRow& row = tables->Row(r);
            const QString eq = Cell(*W, TObjectKind::okTable, r, TCompareModel::colEqual);
            QVERIFY(eq == "Yes" || eq == "No");
            sawYes |= eq == "Yes";
            sawNo |= eq == "No";
            // Ticked: differing or source-only rows; never destination-only ones.
            QCOMPARE(row.Checked, !row.SrcName.empty() && !row.Equal);
            // The model reports Checked through the check-state role of column 0, so the view
            // shows the same ticks.
            QCOMPARE(tables->data(tables->index(r, 0), Qt::CheckStateRole).toInt() == Qt::Checked, row.Checked);
        }
        // The samples hold both equal and differing tables, so both outcomes are exercised.
        QVERIFY(sawYes && sawNo);

        // Select all / Deselect all work on the active object page only.
        W->Pages()->setCurrentIndex(0);
        // Index 0 is the Tables page, so Select all and Deselect all change every table row.
        W->Action("actSelectAll")->trigger();
        for (auto& r : tables->Rows()) QVERIFY(r.Checked);
        W->Action("actDeselectAll")->trigger();
        for (auto& r : tables->Rows()) QVERIFY(!r.Checked);
        W->Pages()->setCurrentWidget(PageNamed(*W, "tsSyncScript"));
        // On a non-object page Select all changes no table row.
        W->Action("actSelectAll")->trigger();
        for (auto& r : tables->Rows()) QVERIFY(!r.Checked);

        // The filter narrows what is shown and leaves the ticks alone.
        W->Pages()->setCurrentIndex(0);
        // The view's model can show fewer rows than the kind's model, so the filter is checked
        // through lv->model().
        QTableView* lv = W->ListView(TObjectKind::okTable);
        auto* filter = W->findChild<QLineEdit*>("edFilterTables");
        // Typed text matches case-insensitively against the source name (column 1) or the
        // destination name (column 2).
        QTest::keyClicks(filter, "ORDER");
        QVERIFY(lv->model()->rowCount() > 0 && lv->model()->rowCount() < tables->rowCount());
        for (int r = 0; r < lv->model()->rowCount(); ++r)
            QVERIFY(lv->model()->index(r, 1).data().toString().contains("order", Qt::CaseInsensitive) ||
                    lv->model()->index(r, 2).data().toString().contains("order", Qt::CaseInsensitive));
        // With the text filter cleared, "differences only" leaves only rows whose Equal column
        // reads "No".
        filter->clear();
        W->findChild<QCheckBox*>("chkDiffOnlyTables")->setChecked(true);
        for (int r = 0; r < lv->model()->rowCount(); ++r)
            QVERIFY(lv->model()->index(r, TCompareModel::colEqual).data().toString() == "No");
        W->findChild<QCheckBox*>("chkDiffOnlyTables")->setChecked(false);
        // Unticking it restores every row of the model.
        QCOMPARE(lv->model()->rowCount(), tables->rowCount());

        // A changed row fills both views; a destination-only row only the right one.
        int changed = -1, dstOnly = -1;
        // Picks the first changed row and the first destination-only row in model order. No filter
        // is active now, so the same row number is valid in the view.
        for (int r = 0; r < tables->rowCount(); ++r) {
            const TCompareRow& row = tables->Row(r);
            if (!row.SrcName.empty() && !row.DstName.empty() && !row.Equal && changed < 0) changed = r;
            if (row.SrcName.empty() && dstOnly < 0) dstOnly = r;
        }
        QVERIFY(changed >= 0 && dstOnly >= 0);
        // Making a row current starts loading its scripts in the background; Settle waits for them
        // to reach the editors.
        lv->setCurrentIndex(lv->model()->index(changed, 1));
        Settle(*W);
        TCodePair* views = W->CodeViews(TObjectKind::okTable);
        const QString name = QString::fromStdString(tables->Row(changed).SrcName);
        QVERIFY(views->Text(true).contains(name, Qt::CaseInsensitive));
        QVERIFY(views->Text(false).contains(name, Qt::CaseInsensitive));
        // Status panel 1 shows the destination name of the current row.
        QCOMPARE(W->Panel(1), QString::fromStdString(tables->Row(changed).DstName));
        // Row against row: both views as long, coloured rows where they differ,
        // every text row numbered, filler rows not.
        auto* src = qobject_cast<TCodeEdit*>(views->Source);
        auto* dst = qobject_cast<TCodeEdit*>(views->Dest);
        QVERIFY(src && dst);
        // The two sides are padded to the same length so that row i on the left faces row i on the
        // right.
        QCOMPARE(src->Lines().Count(), dst->Lines().Count());
        int coloured = 0, srcNo = 0, dstNo = 0;
        for (int i = 0; i < src->Lines().Count(); ++i) {
            const TLineObj& l = src->Lines().GetLineObj(i);
            const TLineObj& r = dst->Lines().GetLineObj(i);
            // Counts rows whose colour differs from the plain window background.
            coloured += l.Color != clWindow;
            QCOMPARE(l.Color, r.Color);
            // Each side numbers its own lines 1, 2, ... and skips filler rows.
            if (l.Tag != 0) QCOMPARE(l.Tag, ++srcNo);
            if (r.Tag != 0) QCOMPARE(r.Tag, ++dstNo);
            // Uncoloured rows are real text on both sides, so filler rows can appear only among
            // coloured ones.
            if (l.Color == clWindow) QVERIFY(l.Tag != 0 && r.Tag != 0);
        }
        QVERIFY(coloured > 0);
        QVERIFY(srcNo > 0 && dstNo > 0);
        // Automatic line numbers are off, because the numbers come from the tags.
        QVERIFY(!src->AutoLineNum());
        lv->setCurrentIndex(lv->model()->index(dstOnly, 1));
        Settle(*W);
        // A destination-only row has nothing to show on the source side.
        QVERIFY(views->Text(true).isEmpty());
        QVERIFY(views->Text(false).contains(QString::fromStdString(tables->Row(dstOnly).DstName), Qt::CaseInsensitive));
        // Shown plain: no row has a colour of its own.
        for (int i = 0; i < dst->Lines().Count(); ++i) QCOMPARE(dst->Lines().GetLineObj(i).Color, clWindow);
    }

    // Builds a script from the compared rows, then checks that it matches the command line's
    // output, saving, find, replace, undo and find on a list page.
    void ScriptEditorCommands() {
        OpenConnected();
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        // The script covers the rows that the compare ticked.
        W->CreateSyncScriptCommand();
        QVERIFY(WaitDone(*W));
        QsciScintilla* ed = W->SyncScriptEditor();
        // Byte for byte what the command line prints for the same rows and options.
        const QString cli = CliScript();
        // QVERIFY2 prints the first 300 characters of the command-line output on failure.
        QVERIFY2(cli.startsWith("use [SalesV1]\r\n"), qPrintable(cli.left(300)));
        QCOMPARE(ed->text(), cli);
        QCOMPARE(W->Pages()->currentWidget()->objectName(), QString("tsSyncScript"));
        // Status panel 2 reports the length of the command-line text in characters.
        QCOMPARE(W->Panel(2), QString("Script size: %1 bytes").arg(cli.length()));

        // Save: CR LF line breaks, no byte order mark.
        Prompts.SaveAnswer = QString::fromStdString((Folder->Path / "saved.sql").string());
        W->Action("actSaveScript")->trigger();
        // The preset is the start folder plus "/script.sql", then "|" and the filter, as
        // TTestPrompts joins them.
        QVERIFY(Prompts.SavePresets.last().startsWith(QString::fromStdString(Folder->Path.string()) + "/script.sql|"));
        const std::string saved = qm::testing::ReadFile(Folder->Path / "saved.sql");
        // The file holds the editor text followed by one more CR LF.
        QCOMPARE(QString::fromStdString(saved), cli + "\r\n");
        // rfind with position 0 can only match at the start, so this checks that the file does not
        // begin with a UTF-8 byte order mark.
        QVERIFY(saved.rfind("\xEF\xBB\xBF", 0) != 0);

        // Find and replace with their status texts.
        W->Action("edFind")->trigger();
        // Find opens a visible dialog whose Up button starts disabled.
        TFindDialog* find = W->FindDialog();
        QVERIFY(find && find->isVisible() && !find->UpButton()->isEnabled());
        ed->setCursorPosition(0, 0);
        // Emitting the dialog's signal drives the window's handler directly; with empty text it
        // only reports on panel 0.
        emit find->FindNext();
        QCOMPARE(W->Panel(0), QString("Can't search for empty text!"));
        find->FindEdit()->setText("sync_tmp_");
        emit find->FindNext();
        // A successful find clears panel 0 and selects the match in the editor.
        QCOMPARE(W->Panel(0), QString());
        QCOMPARE(ed->selectedText(), QString("sync_tmp_"));
        find->FindEdit()->setText("no such text anywhere");
        emit find->FindNext();
        QCOMPARE(W->Panel(0), QString("SearchText 'no such text anywhere' not found!"));

        W->Action("edReplace")->trigger();
        TFindDialog* rep = W->ReplaceDialog();
        // With the find text still empty, replace only reports on panel 0.
        emit rep->ReplaceRequested(true);
        QCOMPARE(W->Panel(0), QString("Can't replace an empty text!"));
        rep->FindEdit()->setText("sync_tmp_");
        rep->ReplaceEdit()->setText("tmp_sync_");
        ed->setCursorPosition(0, 0);
        // With true, every occurrence is replaced, so the new text has as many "tmp_sync_" as the
        // script had "sync_tmp_".
        emit rep->ReplaceRequested(true);
        QCOMPARE(W->Panel(0), QString());
        QVERIFY(!ed->text().contains("sync_tmp_"));
        QCOMPARE(ed->text().count("tmp_sync_"), cli.count("sync_tmp_"));
        // With nothing left to find, the false request reports that the text could not be
        // replaced.
        emit rep->ReplaceRequested(false);
        QCOMPARE(W->Panel(0), QString("SearchText 'sync_tmp_' could not be replaced!"));
        // One undo restores the whole script, so the replacements count as a single undo step.
        W->Action("edUndo")->trigger();
        QCOMPARE(ed->text(), cli);

        // Find on the Tables page walks the source names, case ignored, without wrapping.
        W->Pages()->setCurrentIndex(0);
        QTableView* lv = W->ListView(TObjectKind::okTable);
        // Clearing the current index makes the search start above the first row.
        lv->setCurrentIndex({});
        find->FindEdit()->setText("o");
        QStringList found;
        // Stops when the selection is lost or stays on the same row, which is how a search that
        // does not wrap ends; 30 tries is a hard cap.
        for (int i = 0; i < 30; ++i) {
            emit find->FindNext();
            if (!lv->currentIndex().isValid()) break;
            const QString name = lv->currentIndex().siblingAtColumn(1).data().toString();
            if (!found.isEmpty() && found.last() == name) break;
            found << name;
        }
        QStringList expected;
        // Expected: every source name containing "o", in model order; destination-only rows have
        // an empty source name and are left out.
        for (auto& r : W->Model(TObjectKind::okTable)->Rows())
            if (QString::fromStdString(r.SrcName).contains("o", Qt::CaseInsensitive))
                expected << QString::fromStdString(r.SrcName);
        QCOMPARE(found, expected);
    }

    // Runs the sync twice, first with confirmation answered No and then Yes, and recompares to see
    // the destination match the source.
    void SyncAndExecScript() {
        OpenConnected();
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        W->CreateSyncScriptCommand();
        QVERIFY(WaitDone(*W));
        const QString script = W->SyncScriptEditor()->text();
        // SalesV1.sql is the destination's file in the sample folder; it must stay byte-identical
        // after a refused run.
        const std::string before = qm::testing::ReadFile(Folder->Path / "SalesV1.sql");

        // Confirmation answered No: nothing changes, the editor keeps its text.
        W->Options().chkSyncConfirmation = true;
        Prompts.QuestionAnswer = false;
        W->SyncCommand();
        QVERIFY(WaitDone(*W));
        // The question text must match exactly, including its wording.
        QCOMPARE(Prompts.Questions.last(), QString("Are you sure you want execute synchronization process?"));
        QCOMPARE(W->SyncScriptEditor()->text(), script);
        QCOMPARE(qm::testing::ReadFile(Folder->Path / "SalesV1.sql"), before);

        Prompts.QuestionAnswer = true;
        W->SyncCommand();
        QVERIFY(WaitDone(*W));
        QVERIFY2(W->LogView()->toPlainText().trimmed().endsWith("All objects sync successfully!"),
                 qPrintable(W->LogView()->toPlainText()));
        // A successful sync empties the script editor.
        QVERIFY(W->SyncScriptEditor()->text().isEmpty());
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        // After the recompare, every source object exists in the destination and compares equal.
        for (TObjectKind k : AllObjectKinds)
            for (auto& r : W->Model(k)->Rows()) {
                if (r.SrcName.empty()) continue;  // destination-only rows are not dropped by default
                QVERIFY2(r.Equal && !r.DstName.empty(), r.SrcName.c_str());
            }
    }

    // The source shortens Orders.Note: both runs ask whatever the option says,
    // with the report in the question, and No leaves the destination as it was.
    void LossReportInTheConfirmation() {
        // Edits the source's sample file before the window opens, so the connect and compare
        // already see the shortened column.
        const fs::path src = Folder->Path / "SalesV2.sql";
        std::string text = qm::testing::ReadFile(src);
        const std::string wide = "[Note] [varchar] (50)";
        // Checked first, because replacing at npos would throw instead of failing the test.
        QVERIFY(text.find(wide) != std::string::npos);
        text.replace(text.find(wide), wide.size(), "[Note] [varchar] (5)");
        qm::testing::WriteFile(src, text);
        OpenConnected();
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        W->CreateSyncScriptCommand();
        QVERIFY(WaitDone(*W));
        const QString script = W->SyncScriptEditor()->text();
        const std::string before = qm::testing::ReadFile(Folder->Path / "SalesV1.sql");
        // Confirmation is off and the answer is No, so any question counted below comes from the
        // loss report alone.
        W->Options().chkSyncConfirmation = false;
        Prompts.QuestionAnswer = false;
        for (const char* command : {"actSync", "actExecuteSyncScript"}) {
            // Cleared for each command, so the count of 1 belongs to that run alone.
            Prompts.Questions.clear();
            W->Action(command)->trigger();
            QVERIFY(WaitDone(*W));
            QCOMPARE(Prompts.Questions.size(), 1);
            const QString asked = Prompts.Questions.last();
            // The report quotes the destination's current type against the source's new one, table
            // by table, with the row count.
            QVERIFY2(asked.startsWith("Data that the run would change or lose:\n  table Orders (80 rows):\n"
                                      "    Note (varchar(20) -> varchar(5)): truncated, "),
                     qPrintable(asked));
            // Affected keys are listed, starting with "key 1, 2, 3, ...".
            QVERIFY2(asked.contains(" rows; key 1, 2, 3, ...\n"), qPrintable(asked));
            QVERIFY2(asked.endsWith("\nAre you sure you want execute synchronization process?"), qPrintable(asked));
            QCOMPARE(W->SyncScriptEditor()->text(), script);
            QCOMPARE(qm::testing::ReadFile(Folder->Path / "SalesV1.sql"), before);
        }
    }

    // The real prompt: the report in its own scrolling box, No the default.
    void ReportQuestionShowsTheReportAndDefaultsToNo() {
        // The parent is never shown; the dialog is found among its children by the name
        // "dlgConfirmReport".
        QWidget parent;
        QString shown;
        bool noIsDefault = false;
        // The zero timer runs inside the dialog's modal loop; pressing Return activates the
        // default button, which must be No.
        QTimer::singleShot(0, [&] {
            auto* d = parent.findChild<QDialog*>("dlgConfirmReport");
            if (!d) return;
            if (auto* report = d->findChild<QPlainTextEdit*>("edReport")) shown = report->toPlainText();
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->isDefault()) noIsDefault = b->text().contains("No");
            QTest::keyClick(d, Qt::Key_Return);
        });
        // DefaultPrompts() gives the window's real prompts, not the test's recording ones.
        const bool yes = DefaultPrompts().ReportQuestion(&parent, "table Orders (3 rows):\n    Note: truncated",
                                                         "Are you sure you want execute synchronization process?");
        // Return pressed on a No default makes ReportQuestion return false.
        QVERIFY(!yes);
        QCOMPARE(shown, QString("table Orders (3 rows):\n    Note: truncated"));
        QVERIFY(noIsDefault);
    }

    // Executes the generated script from the editor, then recompares; every source view must now
    // be equal.
    void ExecSyncScriptRunsTheEditorText() {
        OpenConnected();
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        W->CreateSyncScriptCommand();
        QVERIFY(WaitDone(*W));
        W->ExecSyncScriptCommand();
        QVERIFY(WaitDone(*W));
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        for (auto& r : W->Model(TObjectKind::okView)->Rows())
            if (!r.SrcName.empty()) QVERIFY2(r.Equal, r.SrcName.c_str());
    }

    // Saves the source as a snapshot file, restores it as the source, and checks that the scratch
    // database exists while the window is open and is gone after it closes.
    void SnapshotCreateAndRestore() {
        OpenConnected();
        const QString file = QString::fromStdString((Folder->Path / "v2.sss").string());
        // Cancelled in the file dialog: no file, no scratch database.
        Prompts.SaveAnswer.clear();
        // An empty save answer leaves no file behind.
        W->CreateSnapshotCommand();
        QVERIFY(!QFileInfo::exists(file));
        // The default file name is the source database's name, with the snapshot filter first.
        QVERIFY(Prompts.SavePresets.last().endsWith("SalesV2|Snapshot files (*.sss);;All files (*.*)"));
        Prompts.SaveAnswer = file;
        W->CreateSnapshotCommand();
        QVERIFY(WaitDone(*W));
        QVERIFY(QFileInfo(file).size() > 0);

        // Restoring opens the chosen file and makes it the source side.
        Prompts.OpenAnswer = file;
        W->RestoreSnapshotCommand();
        QVERIFY(WaitDone(*W));
        QVERIFY(W->SourceIsSnapshot());
        // Swap is off while the source is a snapshot.
        QVERIFY(!W->Action("actSwap")->isEnabled());
        TCompareModel* tables = W->Model(TObjectKind::okTable);
        QCOMPARE(tables->headerData(1, Qt::Horizontal).toString(), QString("Source objects [Snapshot: v2.sss]"));
        QVERIFY(tables->rowCount() > 0);
        QCOMPARE(tables->Text(0, TCompareModel::colEqual), QString("???"));
        // True if any file or folder under the sample folder has a name starting "quillmere_"; the
        // restore creates one and closing the window removes it.
        auto scratch = [this] {
            for (auto& e : fs::recursive_directory_iterator(Folder->Path))
                if (e.path().filename().string().rfind("quillmere_", 0) == 0) return true;
            return false;
        };
        QVERIFY(scratch());
        W->close();
        QVERIFY(!scratch());
        W.reset();
    }

    // Orders without the Customers its key references restores with a
    // failure: the window warns with the list, the lists stay to look at, and
    // neither run starts.
    void IncompleteRestoreWarnsAndRefusesTheRuns() {
        // Saves a snapshot holding only Orders, whose key references Customers, which is left out.
        const QString file = QString::fromStdString((Folder->Path / "orders.sss").string());
        QProcess p;
        p.start(QUILLMERE_CLI, {"snapshot", "save", "--source", Conn("SalesV2"), "--out", file, "--kinds", "tables",
                                "--include", "Orders"});
        QVERIFY(p.waitForFinished(60000));
        // The save itself succeeds; only the restore later fails.
        QCOMPARE(p.exitCode(), 0);
        const std::string before = qm::testing::ReadFile(Folder->Path / "SalesV1.sql");

        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts);
        W->show();
        W->DeferredStart();
        // A "snapshot=" connection string opens the file as the source side.
        W->ConnectTo("snapshot=" + file, Conn("SalesV1"));
        QVERIFY(WaitDone(*W));
        // Exactly one warning, with the restore counts and a line per failed object.
        QCOMPARE(Prompts.Warnings.size(), 1);
        QVERIFY2(Prompts.Warnings[0].contains("0 object(s) restored, 1 failed") &&
                     Prompts.Warnings[0].contains("\ntable Orders: "),
                 qPrintable(Prompts.Warnings[0]));
        QVERIFY(W->SourceIsSnapshot());
        QVERIFY(W->Model(TObjectKind::okTable)->rowCount() > 0);

        for (const char* run : {"actSync", "actExecuteSyncScript"}) {
            Prompts.Errors.clear();
            W->Action(run)->trigger();
            // Each run is refused synchronously: the window never turns busy and one error is
            // recorded at once.
            QVERIFY(!W->Busy());
            QCOMPARE(Prompts.Errors.size(), 1);
            QVERIFY2(Prompts.Errors[0].contains("snapshot source is incomplete"), qPrintable(Prompts.Errors[0]));
        }
        W->close();
        W.reset();
        // The destination file is checked after the window is gone, so nothing written late can be
        // missed.
        QCOMPARE(qm::testing::ReadFile(Folder->Path / "SalesV1.sql"), before);
    }

    // Cancelled in the middle of its run, a sync leaves every row of the
    // destination where it was.
    void CancelledSyncKeepsEveryDestinationRow() {
        // Counts INSERT lines per table in the destination's file; 12 is the length of "INSERT
        // INTO ", so "INSERT INTO Orders (Id) ..." counts under "Orders".
        auto rowsPerTable = [this] {
            std::map<std::string, int> rows;
            std::istringstream in(qm::testing::ReadFile(Folder->Path / "SalesV1.sql"));
            for (std::string line; std::getline(in, line);)
                if (line.rfind("INSERT INTO ", 0) == 0) ++rows[line.substr(12, line.find(' ', 12) - 12)];
            return rows;
        };
        const auto before = rowsPerTable();
        // At least two tables, so a run stopped partway has something on both sides of the cancel.
        QVERIFY(before.size() >= 2);
        OpenConnected();
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        // The cancel comes from the engine's own thread when the run reaches
        // Orders (its third mention: the first is the loss check's, the
        // second while scripting), so it lands between entries of the run,
        // not before or after it.
        std::atomic<int> mentions{0};
        // A direct connection runs the lambda on the worker thread as Process is emitted, so the
        // cancel is requested at that exact point; the counter is atomic because of that thread.
        auto c = connect(
            &W->Worker(), &TSessionWorker::Process, this,
            [this, &mentions](const QString& Name) {
                if (Name == "Orders" && ++mentions == 3) W->Worker().RequestCancel();
            },
            Qt::DirectConnection);
        W->SyncCommand();
        QVERIFY(WaitDone(*W));
        // Disconnected before the function returns, because the lambda holds a reference to the
        // local counter.
        disconnect(c);
        const QString log = W->LogView()->toPlainText();
        // The log must show the cancel, the partial-run message, and OrderLines as one of the
        // objects handled before it.
        QVERIFY2(log.contains("Cancelled") && log.contains("objects before the run was cancelled") &&
                     log.contains("\tOrderLines"),
                 qPrintable(log));
        W->close();
        W.reset();
        // Cancelled midway, the run must leave the same number of rows in every table.
        QCOMPARE(rowsPerTable(), before);
    }

    // After a swap, the headers show SalesV1 as the source and SalesV2 as the destination.
    void SwapExchangesTheSides() {
        OpenConnected();
        W->SwapCommand();
        QVERIFY(WaitDone(*W));
        QVERIFY(W->Model(TObjectKind::okTable)->headerData(1, Qt::Horizontal).toString().endsWith("..SalesV1]"));
        QVERIFY(W->Model(TObjectKind::okTable)->headerData(2, Qt::Horizontal).toString().endsWith("..SalesV2]"));
    }

    void CancelAndCloseWhileARunGoesOn() {
        // Three new views, each taking a while on the destination.
        auto world = std::make_shared<qm::fake::FakeWorld>();
        auto& src = world->AddDatabase("Src");
        for (const char* v : {"V1", "V2", "V3"}) src.AddView(v, std::string("CREATE VIEW ") + v + " AS SELECT 1 AS a");
        auto& dst = world->AddDatabase("Dst");
        dst.OnExecute = [](qm::fake::FakeDatabase&, const std::string&, ExecMode) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        // Counts executed statements containing "CREATE VIEW"; Executed keeps every statement run
        // so far.
        auto created = [&dst] {
            int n = 0;
            for (auto& t : dst.Executed) n += t.find("CREATE VIEW") != std::string::npos;
            return n;
        };
        qm::fake::FakeFactory factory(world);
        // The factory makes the window use the fake databases, so the server names in ConnectTo
        // are arbitrary.
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts, &factory);
        W->show();
        W->DeferredStart();
        W->ConnectTo("server=srv;database=Src", "server=srv;database=Dst");
        QVERIFY(WaitDone(*W));
        QCOMPARE(W->Model(TObjectKind::okView)->rowCount(), 3);

        W->SyncCommand();
        // About 100 ms in, the first statement is still sleeping when Escape requests the cancel.
        QTest::qWait(100);
        QTest::keyClick(W.get(), Qt::Key_Escape);  // Esc is Cancel
        QVERIFY(WaitDone(*W));
        QVERIFY2(created() < 3, qPrintable(QString::number(created())));
        QVERIFY(W->LogView()->toPlainText().contains("Cancelled"));
        // Once cancelled, Sync is available again and Cancel is off.
        QVERIFY(W->Action("actSync")->isEnabled() && !W->Action("actCancel")->isEnabled());

        // Uncancelled, the same run creates all three.
        int before = created();
        W->SyncCommand();
        QVERIFY(WaitDone(*W));
        QCOMPARE(created() - before, 3);

        // Closing while busy asks, cancels, and waits for the run to stop.
        before = created();
        W->SyncCommand();
        QTest::qWait(100);
        Prompts.QuestionAnswer = true;
        // close() asks, cancels, and returns only after the run has stopped, so the window is no
        // longer busy right after it.
        QVERIFY(W->close());
        QVERIFY(Prompts.Questions.last().contains("Cancel it and close"));
        QVERIFY(!W->Busy());
        QVERIFY(created() - before < 3);
        W.reset();
    }

    void StaysResponsiveWhileAStatementRuns() {
        auto world = std::make_shared<qm::fake::FakeWorld>();
        // One source table gives the connect something to list; each statement on Dst blocks its
        // thread for 2 seconds.
        world->AddDatabase("Src").AddTable("T1", "CREATE TABLE T1 (x int)");
        auto& dst = world->AddDatabase("Dst");
        dst.OnExecute = [](qm::fake::FakeDatabase&, const std::string&, ExecMode) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
        };
        qm::fake::FakeFactory factory(world);
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts, &factory);
        W->show();
        W->DeferredStart();
        W->ConnectTo("server=srv;database=Src", "server=srv;database=Dst");
        QVERIFY(WaitDone(*W));
        // The editor text is what ExecSyncScriptCommand runs, so this single statement lands on
        // Dst and sleeps there.
        W->SyncScriptEditor()->setText("SELECT 1");
        W->ExecSyncScriptCommand();
        // The command returns at once with the window busy, so the statement runs off the GUI
        // thread.
        QVERIFY(W->Busy());
        QTest::qWait(200);  // the statement is running now
        QVERIFY(W->Busy());
        // The repaint and the click together must take under 100 ms while the statement still
        // sleeps, so the GUI thread is not waiting on it.
        QElapsedTimer t;
        t.start();
        W->repaint();
        auto* cancel = W->findChild<QToolButton*>("btnCancel");
        QVERIFY(cancel->isEnabled());
        QTest::mouseClick(cancel, Qt::LeftButton);
        const qint64 elapsed = t.elapsed();
        QVERIFY2(elapsed < 100, qPrintable(QString::number(elapsed)));
        // Clicking Cancel only sets the request; the window stays busy until the running statement
        // returns.
        QVERIFY(W->Worker().CancelRequested());
        QCOMPARE(W->Panel(0), QString("Cancelling..."));
        QVERIFY(W->Busy());
        QVERIFY(WaitDone(*W));
        W->close();
        W.reset();
    }
};

// QTEST_MAIN creates the application and runs every private slot, each between init and cleanup;
// the .moc include supplies the Q_OBJECT code for a class defined in this file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"

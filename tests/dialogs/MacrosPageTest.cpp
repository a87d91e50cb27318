// The Macros page: the template, files, the compile check, and script
// creation through the session with the page's macro program. The window's
// Create Sync Script runs the same session call.
#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "macros/MacroHooks.h"
#include "tests/dialogs/DialogTests.h"
#include "tests/dialogs/SandboxFixture.h"
#include "ui/dialogs/QtUserQuestions.h"
#include "ui/main/MacrosPage.h"

using namespace qm;
using namespace qm::testing;

namespace {

// The session is connected and compared by name, then compared again by structure, so Run can
// build a script straight away. Every logLine the page emits is kept in order in LogLines.
struct TMacroFixture : TSandboxFixture {
    TMacrosPage Page{S.get()};
    QStringList LogLines;
    TMacroFixture() {
        QObject::connect(&Page, &TMacrosPage::logLine, [this](const QString& l) { LogLines << l; });
        ConnectAndCompare();
        S->CompareByStructure();
    }
    // The commit has to come before CreateSyncScript, or the run would use the macro text from
    // before SetText. Each call returns the whole script, so two runs with different macros can be
    // compared as strings.
    std::string Run(const QString& text) {
        Page.SetText(text);
        Page.CommitMacroText();
        return S->CreateSyncScript(true, false);
    }
    // Splitting an empty QString gives a list holding one empty string, so empty text is mapped to
    // an empty list here.
    QStringList ErrorList() const {
        const QString t = Page.ErrorMessages()->toPlainText();
        return t.isEmpty() ? QStringList() : t.split('\n');
    }
};

}  // namespace

class MacrosPageTest : public QObject {
    Q_OBJECT
private slots:
    // The page sits in a tab widget and another tab is current, so the test can show that
    // triggering csNewScript brings the Macros tab forward and replaces the unsaved text with the
    // template.
    void newMacrosReplacesTheTextWithTheTemplateAndShowsThePage() {
        QTabWidget tabs;
        auto* other = new QLabel("log");
        tabs.addTab(other, "Log");
        auto* page = new TMacrosPage(nullptr);
        tabs.addTab(page, "Macros");
        tabs.setCurrentWidget(other);
        page->SetText("unsaved work");
        page->csNewScript()->trigger();
        QCOMPARE(tabs.currentWidget(), page);
        // The template's lines are joined by CRLF with no trailing break, so 100 pieces means 99
        // separators and the last piece is "end;}".
        const QStringList lines = page->Text().split("\r\n");
        QCOMPARE(lines.size(), 100);
        QCOMPARE(lines[0], QString("// Global variables:"));
        QCOMPARE(lines[15], QString("{Type"));
        QVERIFY(lines[20].contains(QString::fromUtf8("Microsoft® SQL Server™ default")));
        QCOMPARE(lines[99], QString("end;}"));
        QCOMPARE(page->csSave()->shortcut(), QKeySequence("Ctrl+Alt+S"));
    }

    // With macros off, nothing is compiled and nothing is logged. With the template on, the script
    // must equal the plain one, and each hook logs one line per run.
    void theTemplateLeavesTheScriptAloneAndReportsEachHookOncePerRun() {
        TMacroFixture fx;
        fx.S->Options.chkScripterOn = false;
        const std::string plain = fx.Run("");
        QVERIFY(fx.LogLines.isEmpty() && fx.ErrorList().isEmpty());  // off: nothing compiled

        fx.S->Options.chkScripterOn = true;
        fx.Page.NewScript();
        fx.Page.CommitMacroText();
        QCOMPARE(fx.S->CreateSyncScript(true, false), plain);
        const QStringList first = fx.LogLines;
        QVERIFY(!first.isEmpty() && first.size() <= 7);
        QSet<QString> hooks;
        for (const QString& l : first) {
            const int at = l.indexOf("DoOn");
            QVERIFY2(at >= 0, qPrintable(l));
            // This takes the text from "DoOn" up to the next single quote, so a line holding
            // 'DoOnGenerateScript' yields DoOnGenerateScript.
            hooks.insert(l.mid(at, l.indexOf('\'', at) - at));
        }
        // A set as large as the list means no hook was logged twice in one run.
        QCOMPARE(hooks.size(), first.size());
        QVERIFY(hooks.contains("DoOnGenerateScript"));
        // The next run tries every hook again.
        fx.S->CreateSyncScript(true, false);
        QCOMPARE(fx.LogLines.size(), 2 * first.size());
    }

    // Every view entry must end up with an empty script and every other entry keeps its text;
    // views > 0 stops the loop from passing with no views at all.
    void aMacroBlankingViewsChangesTheScript() {
        TMacroFixture fx;
        fx.S->Options.chkScripterOn = true;
        const std::string plain = fx.Run("");
        const std::string changed = fx.Run(
            "procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);\n"
            "begin\n  if ObjectType = 'View' then Script := '';\nend;\n");
        QVERIFY(changed != plain);
        int views = 0;
        for (const TExecScript& e : fx.S->ScriptList())
            if (e.Kind == TObjectKind::okView) {
                ++views;
                QCOMPARE(e.Script, std::string());
            } else {
                QVERIFY(!e.Script.empty());
            }
        QVERIFY(views > 0);
    }

    // The error pane is not cleared between runs: a second run appends the same errors again,
    // giving once + once.
    void compileErrorsReachTheErrorListAtEachRun() {
        TMacroFixture fx;
        fx.S->Options.chkScripterOn = true;
        fx.Run(
            "procedure DoOnGenerateScript(ObjectType:string; var Script:string);\nbegin\n  Script := "
            "Undeclared;\nend;\n");
        const QStringList once = fx.ErrorList();
        QVERIFY(!once.isEmpty());
        QVERIFY(once.join('\n').contains("Undeclared"));
        fx.S->CreateSyncScript(true, false);
        QCOMPARE(fx.ErrorList(), once + once);
    }

    // The macro loops forever, so the run goes to its own thread the way the window does it, and
    // this thread keeps requesting cancel until the run returns.
    void anEndlessLoopMacroIsStoppedByCancel() {
        TMacroFixture fx;
        fx.S->Options.chkScripterOn = true;
        fx.Page.SetText(
            "procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);\n"
            "var i: Integer;\nbegin\n  i := 0;\n  while True do i := (i + 1) mod 7;\nend;\n");
        fx.Page.CommitMacroText();
        // As the window does: the run on the engine thread, Cancel from here.
        std::atomic<bool> done{false};
        TScriptResult r;
        std::thread engine([&] {
            r = fx.S->CreateScript(true, false);
            done = true;
        });
        // The test waits up to 5 s for the run to start, or to have finished already.
        QTRY_VERIFY_WITH_TIMEOUT(fx.S->Busy() || done, 5000);
        QTest::qWait(200);
        // A workflow clears the flag as it starts, so ask until it has stopped.
        for (int i = 0; i < 100 && !done; ++i) {
            // Up to 100 tries 100 ms apart give the run about 10 s to stop. A cancel sent before
            // the workflow clears its flag would be lost, which is why it is repeated.
            fx.S->RequestCancel();
            QTest::qWait(100);
        }
        // The run would never end: stop here rather than hang.
        if (!done) qFatal("the endless macro was not stopped by cancel");
        // This is only reached once done is set, since qFatal ends the process otherwise, so the
        // join returns at once.
        engine.join();
        QCOMPARE(r.Status, TWorkflowStatus::Cancelled);
        QVERIFY2(fx.LogLines.join('\n').contains("'DoOnGenerateScript' stopped: the run was cancelled"),
                 qPrintable(fx.LogLines.join('\n')));
    }

    // A byte that is not valid UTF-8 makes the load read the file as windows-1251, while a valid
    // UTF-8 file is read as UTF-8. Saving writes CRLF line breaks, and failures go to ErrorBox
    // instead of a modal box.
    void filesLoadInEitherEncodingAndSaveWithCrLf() {
        TTempDir dir;
        TMacrosPage page(nullptr);
        QStringList errors;
        page.ErrorBox = [&](const QString& t) {
            errors << t;
        };
        // windows-1251: ® 0xAE, ™ 0x99, "Привет" C0.. range.
        WriteFile(dir.Path / "old.scr",
                  std::string("// Microsoft\xAE SQL Server\x99\r\n// \xCF\xF0\xE8\xE2\xE5\xF2\r\n"));
        QVERIFY(page.LoadFromFile(QString::fromStdString(dir.File("old.scr"))));
        QCOMPARE(page.Text(), QString::fromUtf8("// Microsoft® SQL Server™\r\n// Привет\r\n"));
        WriteFile(dir.Path / "new.scr", "// Microsoft\xC2\xAE\n// \xD0\x9F\n");
        QVERIFY(page.LoadFromFile(QString::fromStdString(dir.File("new.scr"))));
        QCOMPARE(page.Text(), QString::fromUtf8("// Microsoft®\n// П\n"));

        page.SetText("begin\nend;\r\nlast");
        QVERIFY(page.SaveToFile(QString::fromStdString(dir.File("out.scr"))));
        // "begin\nend;\r\nlast" is saved as "begin\r\nend;\r\nlast": the lone LF becomes CRLF, the
        // existing CRLF is not doubled, and no final break is added.
        QCOMPARE(ReadFile(dir.Path / "out.scr"), std::string("begin\r\nend;\r\nlast"));
        QVERIFY(errors.isEmpty());

        // A failed save keeps the text; a failed load leaves the editor empty.
        QVERIFY(!page.SaveToFile(QString::fromStdString(dir.File("missing/out.scr"))));
        QCOMPARE(page.Text(), QString("begin\nend;\r\nlast"));
        QVERIFY(!page.LoadFromFile(QString::fromStdString(dir.File("missing.scr"))));
        QCOMPARE(page.Text(), QString());
        // One error comes from the failed save and one from the failed load, in that order, and
        // the second one names the file.
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors[1].contains("missing.scr"));
    }

    void theCompileCheckMarksErrorLinesAfterAPause() {
        TMacrosPage page(nullptr);
        page.resize(400, 300);
        page.show();
        page.SetText("procedure P;\nbegin\n  X := 1;\nend;\n");
        // The check runs on its own after a pause, so the test polls for up to 3 s. CheckNow, used
        // further down, runs it at once.
        QTRY_COMPARE_WITH_TIMEOUT(page.ErrorLines(), QList<int>({3}), 3000);
        QCOMPARE(page.Editor()->markerFindNext(0, 1), 2);
        page.SetText("procedure P;\nvar X: integer;\nbegin\n  X := 1;\nend;\n");
        page.CheckNow();
        QCOMPARE(page.ErrorLines(), QList<int>());
        QCOMPARE(page.Editor()->markerFindNext(0, 1), -1);
        // The template, braces and all, compiles.
        page.NewScript();
        page.CheckNow();
        QCOMPARE(page.ErrorLines(), QList<int>());
    }

    // QuestionDlg and InputBox are called from a worker thread and block it. A 20 ms timer on the
    // GUI thread answers whichever visible top-level "MacroDialog" it finds, one dialog per tick,
    // so seen records them in the order they appeared.
    void macroDialogsFromAWorkerAreShownOnTheGuiThread() {
        TQtUserQuestions dialogs;
        bool answer = false;
        std::string typed;
        std::atomic<bool> done{false};
        QStringList seen;
        // Answers each dialog as it appears on this (the GUI) thread.
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != "MacroDialog" || !w->isVisible()) continue;
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    seen << box->text();
                    box->button(QMessageBox::Yes)->click();
                } else {
                    seen << "input";
                    // The accept is queued so that it runs from the dialog's own event loop after
                    // this slot returns. Accepting without typing keeps the default "T1".
                    QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
                }
                return;
            }
        });
        answering.start(20);
        std::thread worker([&] {
            answer = dialogs.QuestionDlg("Go on?");
            typed = dialogs.InputBox("Name", "Table:", "T1");
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        worker.join();
        QCOMPARE(seen, QStringList({"Go on?", "input"}));
        QVERIFY(answer);
        QCOMPARE(typed, std::string("T1"));
    }
};
QM_REGISTER_TEST(MacrosPageTest)

#include "MacrosPageTest.moc"

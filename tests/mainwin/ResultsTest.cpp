// What the main window shows after its commands: the result of a sync with the
// lists compared again, the snapshot it saves (the same as the command
// line's), the counts per state, and the hints of empty lists and pages.
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/exec/SnapshotFile.h"
#include "tests/support/TestFiles.h"
#include "ui/main/CompareModel.h"
#include "ui/main/CompareSummary.h"
#include "ui/main/MacrosPage.h"
#include "tests/mainwin/WindowTestSupport.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Prompts.h"
#include "ui/main/ResultBar.h"
#include "ui/main/SessionWorker.h"

using namespace qm;
using namespace qm::ui;
namespace fs = std::filesystem;
using qm::ui::testing::StartIn;
using qm::ui::testing::WaitDone;

namespace {

class TTestPrompts : public TPrompts {
public:
    QString SaveAnswer, OpenAnswer;
    QStringList Errors, Warnings;
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&, bool) override {
        return SaveAnswer;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return OpenAnswer; }
    bool Question(QWidget*, const QString&) override { return true; }
    void Error(QWidget*, const QString& Text) override { Errors << Text; }
    void Warning(QWidget*, const QString& Text) override { Warnings << Text; }
};

// Rows per table of a sandbox database file.
std::map<std::string, int> RowsPerTable(const fs::path& File) {
    std::map<std::string, int> rows;
    std::istringstream in(qm::testing::ReadFile(File));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("INSERT INTO ", 0) == 0) ++rows[line.substr(12, line.find(' ', 12) - 12)];
    return rows;
}

}  // namespace

class ResultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qm::testing::TSampleFolder> Folder;
    TTestPrompts Prompts;
    std::unique_ptr<TfrmMain> W;

    QString Conn(const char* db) const {
        return QString::fromStdString("server=" + Folder->SandboxServer() + ";database=" + db);
    }
    void Open() {
        W = std::make_unique<TfrmMain>(StartIn(Folder->Path), &Prompts);
        W->show();
        W->DeferredStart();
    }
    // SalesV2 (source) against SalesV1 (destination), every kind on.
    void OpenConnected() {
        Open();
        W->ConnectTo(Conn("SalesV2"), Conn("SalesV1"));
        QVERIFY(WaitDone(*W));
        for (const char* n : {"optSnapshotStoredProc", "optSnapshotUDFs"}) W->Action(n)->trigger();
    }
    QString StatusSummary() const { return W->statusBar()->findChild<QLabel*>("lblSummary")->text(); }
    TEmptyHint* ListHint(TObjectKind k) const { return W->ListView(k)->viewport()->findChild<TEmptyHint*>(); }

private slots:
    void init() {
        Folder = std::make_unique<qm::testing::TSampleFolder>(QUILLMERE_SAMPLES_DIR);
        Prompts = TTestPrompts();
    }
    void cleanup() {
        if (W) W->close();
        W.reset();
        Folder.reset();
    }

    // The run's result over the pages, the lists compared again by structure
    // as before, no row of a table lost.
    void SyncShowsTheResultAndComparesAgain() {
        const auto rowsBefore = RowsPerTable(Folder->Path / "SalesV1.sql");
        OpenConnected();
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        int ticked = 0;
        for (TObjectKind k : AllObjectKinds)
            for (auto& r : W->Model(k)->Rows()) ticked += r.Checked;
        QVERIFY(ticked > 0);
        QVERIFY(W->ResultBar()->isHidden());

        W->SyncCommand();
        QVERIFY(WaitDone(*W));
        QVERIFY(W->ResultBar()->isVisible());
        QCOMPARE(W->ResultBar()->Text(), QString("%1 objects synchronized, 0 failed").arg(ticked));
        for (TObjectKind k : AllObjectKinds) {
            QVERIFY(W->Model(k)->ByStructure());
            for (auto& r : W->Model(k)->Rows()) {
                if (r.SrcName.empty()) continue;  // destination-only rows are not ticked by default
                QVERIFY2(r.Equal && !r.DstName.empty() && !r.Checked, r.SrcName.c_str());
            }
        }
        QVERIFY2(StatusSummary().startsWith("Tables: 0 changed, 0 only in source, "), qPrintable(StatusSummary()));

        // Show Log brings the Log page with the run's summary.
        QTest::mouseClick(W->ResultBar()->ShowLogButton(), Qt::LeftButton);
        QCOMPARE(W->Pages()->currentWidget()->objectName(), QString("tsLog"));
        QVERIFY(W->LogView()->toPlainText().contains("All objects sync successfully!"));
        W->close();
        W.reset();
        const auto rowsAfter = RowsPerTable(Folder->Path / "SalesV1.sql");
        for (auto& [table, n] : rowsBefore) QCOMPARE(rowsAfter.at(table), n);
    }

    // Create Snapshot stores what "quillmere-cli snapshot save" stores for the
    // same source, logs it, and a restore names its file in the list header.
    void WindowSnapshotEqualsTheCommandLines() {
        OpenConnected();
        const fs::path mine = Folder->Path / "window.sss";
        Prompts.SaveAnswer = QString::fromStdString(mine.string());
        W->CreateSnapshotCommand();
        QVERIFY(WaitDone(*W));

        qm::testing::TSampleFolder copy(QUILLMERE_SAMPLES_DIR);
        const fs::path theirs = copy.Path / "cli.sss";
        QProcess p;
        p.start(QUILLMERE_CLI,
                {"snapshot", "save", "--source",
                 QString::fromStdString("server=" + copy.SandboxServer() + ";database=SalesV2"), "--out",
                 QString::fromStdString(theirs.string()), "--kinds", "all"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);

        const TSnapshotFile a = ReadSnapshotFile(mine.string()), b = ReadSnapshotFile(theirs.string());
        QVERIFY(!a.Objects.empty());
        QCOMPARE(a.Objects.size(), b.Objects.size());
        for (size_t i = 0; i < a.Objects.size(); ++i) {
            QCOMPARE(a.Objects[i].Name, b.Objects[i].Name);
            QCOMPARE(a.Objects[i].Kind, b.Objects[i].Kind);
            QCOMPARE(QString::fromStdString(a.Objects[i].Script), QString::fromStdString(b.Objects[i].Script));
        }
        QCOMPARE(a.DatabaseScript, b.DatabaseScript);
        // The destination-only rows the lists show are not in it.
        for (TObjectKind k : AllObjectKinds)
            for (auto& r : W->Model(k)->Rows())
                if (r.SrcName.empty())
                    for (auto& o : a.Objects) QVERIFY2(o.Name != r.DstName, r.DstName.c_str());
        const QString n = QString::number(a.Objects.size());
        QVERIFY2(W->LogView()->toPlainText().contains("Snapshot saved to '" + QString::fromStdString(mine.string()) +
                                                      "': " + n + " objects"),
                 qPrintable(W->LogView()->toPlainText()));

        Prompts.OpenAnswer = QString::fromStdString(mine.string());
        W->RestoreSnapshotCommand();
        QVERIFY(WaitDone(*W));
        QVERIFY(Prompts.Warnings.isEmpty());
        QCOMPARE(W->Model(TObjectKind::okTable)->headerData(1, Qt::Horizontal).toString(),
                 QString("Source objects [Snapshot: window.sss]"));
        QVERIFY2(W->LogView()->toPlainText().contains("Snapshot restored from '" +
                                                      QString::fromStdString(mine.string()) + "': " + n +
                                                      " objects created, 0 failed"),
                 qPrintable(W->LogView()->toPlainText()));
    }

    // The counts per state of the samples, in the status bar and the legend,
    // by name and by structure; a pair compared by name explains its "???".
    void SummaryCountsFollowEveryCompare() {
        OpenConnected();
        W->Pages()->setCurrentIndex(0);
        QCOMPARE(StatusSummary(), QString("Tables: 4 not compared yet, 1 only in source, 1 only in destination"));
        TCompareModel* tables = W->Model(TObjectKind::okTable);
        int paired = -1;
        for (int r = 0; r < tables->rowCount() && paired < 0; ++r)
            if (!tables->Row(r).SrcName.empty() && !tables->Row(r).DstName.empty()) paired = r;
        QVERIFY(paired >= 0);
        QCOMPARE(tables->Text(paired, TCompareModel::colEqual), QString("???"));
        QCOMPARE(tables->data(tables->index(paired, TCompareModel::colEqual), Qt::ToolTipRole).toString(),
                 QString("not compared yet: Compare databases (F5)"));

        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        QCOMPARE(StatusSummary(), QString("Tables: 2 changed, 1 only in source, 1 only in destination, 2 equal"));
        auto* legend = W->findChild<TStateLegend*>("StateLegendTables");
        QVERIFY(legend);
        QCOMPARE(legend->EntryText(TRowState::Changed), QString("2 changed"));
        QCOMPARE(legend->EntryText(TRowState::OnlyInDest), QString("1 only in destination"));
        QCOMPARE(legend->EntryText(TRowState::NotCompared), QString());
        // Each row's icon and tint follow its state; equal rows keep the list's own background.
        for (int r = 0; r < tables->rowCount(); ++r) {
            const TRowState st = StateOf(tables->Row(r), true);
            const QIcon icon = tables->data(tables->index(r, TCompareModel::colEqual), Qt::DecorationRole).value<QIcon>();
            QCOMPARE(icon.cacheKey(), StateIcon(st).cacheKey());
            const QVariant tint = tables->data(tables->index(r, TCompareModel::colSource), Qt::BackgroundRole);
            QCOMPARE(tint.isValid(), st != TRowState::Equal);
        }
        // The status line follows the page.
        W->Pages()->setCurrentIndex(1);
        QVERIFY2(StatusSummary().startsWith("Views: "), qPrintable(StatusSummary()));
        QCOMPARE(W->Pages()->tabToolTip(0),
                 QString("Tables: 2 changed, 1 only in source, 1 only in destination, 2 equal"));
    }

    // No databases: each list says so and offers Connect; a connection hides
    // it. An empty macro editor offers "New macros".
    void EmptyStatesOfferTheNextStep() {
        Open();
        for (TObjectKind k : AllObjectKinds) {
            TEmptyHint* hint = ListHint(k);
            QVERIFY(hint);
            QCOMPARE(hint->isVisibleTo(W->ListView(k)), true);
            QCOMPARE(hint->Text(), QString("No databases are connected."));
            QCOMPARE(hint->Button()->text(), QString("Connect..."));
        }
        QCOMPARE(StatusSummary(), QString("No databases are connected"));
        // The button is the Connect command: the dialog it opens is closed unanswered.
        QSignalSpy connectAsked(W->Action("flConnect"), &QAction::triggered);
        QTimer::singleShot(0, [] {
            if (QWidget* d = QApplication::activeModalWidget()) d->close();
        });
        QTest::mouseClick(ListHint(TObjectKind::okTable)->Button(), Qt::LeftButton);
        QCOMPARE(connectAsked.size(), 1);
        QVERIFY(ListHint(TObjectKind::okTable)->isVisibleTo(W->ListView(TObjectKind::okTable)));

        W->ConnectTo(Conn("SalesV2"), Conn("SalesV1"));
        QVERIFY(WaitDone(*W));
        QVERIFY(!ListHint(TObjectKind::okTable)->isVisibleTo(W->ListView(TObjectKind::okTable)));

        auto* macros = W->findChild<TMacrosPage*>("tsMacros");
        QVERIFY(macros);
        W->Pages()->setCurrentWidget(macros);
        auto* hint = macros->Editor()->viewport()->findChild<TEmptyHint*>();
        QVERIFY(hint && hint->isVisibleTo(macros));
        QCOMPARE(hint->Button()->text(), QString("New macros"));
        QTest::mouseClick(hint->Button(), Qt::LeftButton);
        QVERIFY(macros->Text().startsWith("// Global variables:"));
        QVERIFY(!hint->isVisibleTo(macros));
        // The page links to the macro documentation, which exists.
        QVERIFY(QFileInfo::exists(TMacrosPage::MacrosDocPath()));
        QVERIFY(macros->findChild<QLabel*>("lblMacrosHelp")->text().contains("MACROS.md"));

        // A hook with the wrong parameters is marked while the text is edited.
        macros->SetText("procedure DoOnDropSrcTable(Name: string; var Script: string);\nbegin\nend;\n");
        macros->CheckNow();
        QVERIFY2(macros->HookWarnings().contains("it has no parameter TableName"), qPrintable(macros->HookWarnings()));
        macros->SetText("procedure DoOnDropSrcTable(TableName: string; var Script: string);\nbegin\nend;\n");
        macros->CheckNow();
        QCOMPARE(macros->HookWarnings(), QString());
    }

    // While a compare runs, the bar beside the panels counts "n of N" with the
    // object; it covers no panel.
    void ProgressCountsObjects() {
        OpenConnected();
        auto* pb = W->statusBar()->findChild<QProgressBar*>("PB");
        QStringList seen;
        int overlaps = 0, shown = 0;
        auto c = connect(
            &W->Worker(), &TSessionWorker::ProgressCount, this,
            [&](int, int) {
                seen << pb->format();
                if (!pb->isVisible()) return;
                ++shown;
                for (int i = 0; i < 3; ++i)
                    overlaps += W->statusBar()
                                    ->findChild<QLabel*>(QString("SBPanel%1").arg(i))
                                    ->geometry()
                                    .intersects(pb->geometry());
            },
            Qt::QueuedConnection);
        W->CompareByStructure();
        QVERIFY(WaitDone(*W));
        disconnect(c);
        bool counted = false;
        for (const QString& f : seen)
            counted |= QRegularExpression("^\\d+ of \\d+: \\S+").match(f).hasMatch();
        QVERIFY2(counted, qPrintable(seen.join(" | ")));
        QVERIFY(shown > 0);
        QCOMPARE(overlaps, 0);
        QVERIFY(pb->isHidden());
    }
};

QTEST_MAIN(ResultsTest)
#include "ResultsTest.moc"

/*
 * The main window of the database compare and sync tool: it builds the actions, menus, tool bars,
 * the four object-list pages (tables, views, stored procs, UDF), the Sync script, Macros and Log
 * pages, and the status bar. The TSyncSession is owned by a TSessionWorker, and every database
 * workflow runs as work on that worker's engine thread. RunWorkflow copies the window's options,
 * macro text and list ticks into a shared TRunState, the engine step applies them to the session
 * and runs the work, and the window-side step copies rows, captions and database names back into
 * the models. Dialogs that touch the session directly are opened only after IdleSession has
 * drained queued work and PushToSession has handed over options and ticks. Each list selection
 * asks the session for the row's two scripts in the background, and only the newest answer is
 * shown.
 */
#include "ui/main/MainWindow.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

#include "diff/view/CodeEditor.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"
#include "engine/session/ConnString.h"
#include "ui/dialogs/KeyringStore.h"
#include "ui/dialogs/about.h"
#include "ui/dialogs/cmpoptions.h"
#include "ui/dialogs/connectcode.h"
#include "ui/dialogs/stats.h"
#include "ui/main/Accessibility.h"
#include "ui/main/CodeViews.h"
#include "ui/main/CompareModel.h"
#include "ui/main/CompareSummary.h"
#include "ui/main/FindDialog.h"
#include "ui/main/KeyboardPath.h"
#include "ui/main/MacrosPage.h"
#include "ui/main/Prompts.h"
#include "ui/main/ResultBar.h"
#include "ui/main/SessionWorker.h"

#ifndef QUILLMERE_BUG_REPORT_URL
// The build may define the bug report address; with this empty default the Help menu's Bug Report
// command stays hidden.
#define QUILLMERE_BUG_REPORT_URL ""
#endif

namespace qm::ui {

namespace {

// The widget object names of one object kind's page: Page, List, Src, Dst and Header are used as
// they are, and Suffix is appended to the filter widgets' names, e.g. "edFilter" + "StoredProcs"
// gives "edFilterStoredProcs".
struct TKindNames {
    const char* Page;
    const char* Caption;
    const char* List;
    const char* Src;
    const char* Dst;
    const char* Header;
    const char* Suffix;  // of the filter widgets' names
};

// CreateObjectPage picks an entry by static_cast<int>(Kind), so the entries must stand in the
// numeric order of TObjectKind.
constexpr TKindNames KindNames[4] = {
    {"tsTables", "Tables", "lvTablesCompare", "edSrcTables", "edDstTables", "hcTables", "Tables"},
    {"tsViews", "Views", "lvViewsCompare", "edSrcViews", "edDstViews", "hcViews", "Views"},
    {"tsStoredProcs", "Stored Procs", "lvStoredProcsCompare", "edSrcStoredProc", "edDstStoredProc", "hcStoredProcs",
     "StoredProcs"},
    {"tsUDF", "UDF", "lvUDFCompare", "edSrcUDF", "edDstUDF", "hcUDF", "UDF"},
};

// The four-iterator std::equal gives false when the lengths differ, so a list that grew or shrank
// counts as changed; only these five fields are compared. RunWorkflow uses this to leave an
// unchanged list alone, which keeps its selection and the scripts shown below it.
bool SameRows(const std::vector<TCompareRow>& a, const std::vector<TCompareRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TCompareRow& x, const TCompareRow& y) {
        return x.SrcName == y.SrcName && x.DstName == y.DstName && x.Equal == y.Equal &&
               x.SystemObject == y.SystemObject && x.Checked == y.Checked;
    });
}

// The std::string bytes are read as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The window's ticks into the session's rows, which the window mirrors.
void ApplyTicks(TSyncSession& s, TObjectKind k, const std::vector<TCompareRow>& Rows) {
    // Only the Checked flag goes across, matched by position, so both lists must hold the rows in
    // the same order. The loop stops at the shorter list: session rows past the window's end keep
    // their own ticks, and extra window rows are not applied.
    for (size_t i = 0; i < Rows.size() && i < s.Rows(k).size(); ++i) s.SetChecked(k, i, Rows[i].Checked);
}

// "10 objects synchronized, 0 failed", the failed ones named.
QString RunResultText(const TRunReport& R) {
    // Failed entries and objects that could not be scripted are counted and named together; e.g.
    // RanCount() 10, one failed entry "T1" and one unscripted "V2" give "10 objects synchronized,
    // 2 failed: T1, V2".
    QStringList failed;
    for (const TEntryFailure& f : R.Failed) failed << Q(f.Name);
    for (const TScriptFailure& f : R.NotScripted) failed << Q(f.Name);
    QString text = QString("%1 objects synchronized, %2 failed").arg(R.RanCount()).arg(failed.size());
    if (!failed.isEmpty()) text += ": " + failed.join(", ");
    // A cancelled or not-run outcome replaces the whole text, failure names included; e.g. a
    // cancel after 4 objects with 3 left gives "Cancelled: 4 objects synchronized, 3 not run".
    if (R.Outcome == TRunOutcome::Cancelled)
        text = QString("Cancelled: %1 objects synchronized, %2 not run").arg(R.RanCount()).arg(R.NotRun.size());
    else if (R.Outcome == TRunOutcome::NotRun)
        text = "Nothing was synchronized" + (R.Message.empty() ? QString() : ": " + Q(R.Message));
    return text;
}

// The questions of a run, asked on the GUI thread: the confirmation through
// the window's prompts, the macro dialogs as message boxes.
class TWindowQuestions : public TUserQuestions {
public:
    // Both pointers are borrowed: the window is the parent of every box, and the prompts must stay
    // valid for as long as a run can ask.
    TWindowQuestions(QWidget* Window, TPrompts* Prompts) : Window_(Window), Prompts_(Prompts) {}
    // Goes through TPrompts rather than a message box, so whichever prompts the window was built
    // with answer the run's confirmation too.
    bool Confirm(const std::string& Question) override { return Prompts_->Question(Window_, Q(Question)); }
    // A run that would lose data asks with the loss report above the question.
    bool ConfirmWithReport(const std::string& Report, const std::string& Question) override {
        // Leading and trailing blank lines of the report are trimmed off before it is shown above
        // the question.
        return Prompts_->ReportQuestion(Window_, Q(Report).trimmed(), Q(Question));
    }
    // ShowMessage and InformationDlg both show an information box; they differ only in the title.
    void ShowMessage(const std::string& Text) override { QMessageBox::information(Window_, "Quillmere", Q(Text)); }
    void ErrorDlg(const std::string& Text) override { QMessageBox::critical(Window_, "Error", Q(Text)); }
    void InformationDlg(const std::string& Text) override { QMessageBox::information(Window_, "Information", Q(Text)); }
    // Every answer other than Yes, including closing the box, comes back as false.
    bool QuestionDlg(const std::string& Text) override {
        return QMessageBox::question(Window_, "Confirm", Q(Text), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    // As with QuestionDlg, only the Ok button gives true.
    bool OkCancelDlg(const std::string& Text) override {
        return QMessageBox::question(Window_, "Confirm", Q(Text), QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    }
    // The caller's default fills the edit line; a cancelled dialog returns that same default, so
    // the macro cannot tell a cancel from an accepted default.
    std::string InputBox(const std::string& Caption, const std::string& Prompt,
                         const std::string& DefaultValue) override {
        bool ok = false;
        const QString v =
            QInputDialog::getText(Window_, Q(Caption), Q(Prompt), QLineEdit::Normal, Q(DefaultValue), &ok);
        // ok is false when the dialog was cancelled, in which case the typed text is discarded.
        return ok ? v.toStdString() : DefaultValue;
    }

private:
    // The parent of every box this object opens; not owned.
    QWidget* Window_;
    TPrompts* Prompts_;
};

}  // namespace

// One object kind's page. The widgets belong to their Qt parents; Model and Filter are parented to
// the window, and only the code view pair is owned here.
struct TfrmMain::TObjectPage {
    QWidget* Page = nullptr;
    QTableView* List = nullptr;
    // Holds the rows in the session's order; the list never shows it directly.
    TCompareModel* Model = nullptr;
    // The proxy the list shows; a list index must be mapped through it (mapToSource) before it
    // names a model row, since name filtering and "Differences only" hide rows.
    TCompareFilter* Filter = nullptr;
    QLineEdit* FilterEdit = nullptr;
    QCheckBox* DiffOnly = nullptr;
    TStateLegend* Legend = nullptr;
    // Shown over the empty list while no database is selected on either side; UpdateSummaries
    // decides.
    TEmptyHint* Empty = nullptr;
    QSplitter* Split = nullptr;      // list over code views
    QSplitter* CodeSplit = nullptr;  // source | destination
    QHeaderView* Header = nullptr;
    // Zero rows and two columns: it only supplies the two header captions above the code views.
    QStandardItemModel* HeaderModel = nullptr;
    std::unique_ptr<TCodePair> Code;
};

// What goes to the engine thread with a workflow and comes back from it.
struct TfrmMain::TRunState {
    // A copy of the window's options at the start of the run, applied to the session before the
    // work.
    TOptions Options;
    // In: the window's rows, whose ticks go to the session. Out: the session's rows after the
    // work. Indexed by object kind.
    std::array<std::vector<TCompareRow>, 4> Rows;
    // Out only: whether each kind was last compared by structure, which the models need to show
    // their states.
    std::array<bool, 4> ByStructure{};
    std::string SrcCaption, DstCaption, SrcDBName, DstDBName;
    std::string MacroText;
    bool SourceIsSnapshot = false;
    // Set only when the session reports an incomplete snapshot restore; left empty otherwise,
    // which clears the window's copy when the run comes back.
    std::optional<TRestoreReport> IncompleteRestore;
};

// A null Prompts falls back to DefaultPrompts(), so Prompts_ is never null afterwards.
TfrmMain::TfrmMain(const TStartOptions& Start, TPrompts* Prompts, IObjectModelFactory* Factory, QWidget* Parent)
    : QMainWindow(Parent), Paths_(Start.Paths), Start_(Start), Prompts_(Prompts ? Prompts : &DefaultPrompts()) {
    InstallAccessibility();
    setObjectName("frmMain");
    setWindowTitle("Quillmere ver. " + Q(VersionText()));
    auto session = std::make_unique<TSyncSession>(Factory);
    session->ExeDir = AddBackslash(Paths_.DataDir.toStdString());
    session->OptionsFile = Paths_.OptionsFile.toStdString();
    // Passwords go to the desktop keyring, asked from the GUI thread only
    // (the connections get no store, so the engine thread never waits on it).
    Keyring_ = std::make_unique<TKeyringStore>();
    // The keyring may log from any thread; the queued call makes LogLine run on the window's own
    // thread, and m is captured by value because the reference dies when OnLog returns.
    Keyring_->OnLog = [this](const std::string& m) {
        QMetaObject::invokeMethod(
            this, [this, m] { LogLine(Q(m)); }, Qt::QueuedConnection);
    };
    // The questions object must exist before the worker, which is handed a borrowed pointer to it;
    // the worker takes ownership of the session.
    Questions_ = std::make_unique<TWindowQuestions>(this, Prompts_);
    Worker_ = std::make_unique<TSessionWorker>(std::move(session), Questions_.get());

    // The order matters: CreateActions fills Actions_ and makes the Macros page, which the menus,
    // tool bars, pages and status bar all look up; CreatePages must come before PadPageCaptions
    // and NameWindowParts see the tabs.
    CreateActions();
    CreateMenus();
    CreateToolBars();
    CreatePages();
    CreateStatusBar();
    PadPageCaptions();
    NameWindowParts(this);

    // The dialogs live as long as the window, hidden until asked for. They work
    // on the session from the GUI thread, and are shown only while the engine
    // thread is idle.
    frmConnection_ = new TfrmConnection(&Worker_->Session(), this);
    // The connection dialog's status goes to panel 0, the same panel the engine's phase texts use.
    connect(frmConnection_, &TfrmConnection::mainStatus, this, [this](const QString& t) { Panels_[0]->setText(t); });
    connect(frmConnection_, &TfrmConnection::logLine, this, &TfrmMain::LogLine);
    frmConnection_->Secrets = Keyring_.get();
    frmCompareOptions_ = new TfrmCompareOptions(&Worker_->Session(), this);
    frmStat_ = new TfrmStat(&Worker_->Session(), this);
    frmAbout_ = new TfrmAbout(this);
    // The dialogs' session work runs on the engine thread and the dialog waits for it; Work is
    // captured by reference, which holds because RunAndWait returns only after the work is done.
    auto onEngine = [this](const std::function<void()>& Work) {
        Worker_->RunAndWait([&Work](TSyncSession&) { Work(); });
    };
    frmConnection_->OnSessionThread = onEngine;
    frmCompareOptions_->OnSessionThread = onEngine;
    frmStat_->OnSessionThread = onEngine;

    // An engine error becomes one log line, its two parts separated by a tab.
    connect(Worker_.get(), &TSessionWorker::Error, this,
            [this](const QString& p, const QString& s) { LogLine(p + "\t" + s); });
    connect(Worker_.get(), &TSessionWorker::Log, this, &TfrmMain::LogLine);
    // Panel 2 always follows the process text, but an empty text only clears the panel:
    // ProcessText_ keeps the last object's name for the progress bar's text.
    connect(Worker_.get(), &TSessionWorker::Process, this, [this](const QString& m) {
        Panels_[2]->setText(m);
        if (m.isEmpty()) return;
        ProcessText_ = m;
        // When a count is already showing, the bar's text is redrawn at once with the new object's
        // name.
        if (CountCurrent_ > 0) ShowProgressCount(CountCurrent_, CountTotal_);
    });
    connect(Worker_.get(), &TSessionWorker::ProgressCount, this, &TfrmMain::ShowProgressCount);
    connect(Worker_.get(), &TSessionWorker::Phase, this, [this](const QString& m) { Panels_[0]->setText(m); });
    // Values outside the bar's 0..100 range are dropped rather than passed on.
    connect(Worker_.get(), &TSessionWorker::Progress, this, [this](int pos) {
        if (pos >= PB_->minimum() && pos <= PB_->maximum()) PB_->setValue(pos);
    });

    // At 1400 pixels each code view shows about 80 columns of a script; a
    // smaller screen gets what it has room for once the window manager's
    // title bar and borders (not known before the window shows) are added,
    // so the status bar stays on the screen.
    const QSize wanted(1400, 900);
    const QSize frame(16, 48);
    // The wanted size is clipped to the available screen area minus the frame allowance; e.g.
    // 1280x1024 available gives 1264x976, so the window opens at 1264x900. Without a screen the
    // full wanted size is used.
    resize(screen() ? wanted.boundedTo(screen()->availableGeometry().size() - frame) : wanted);
    // DeferredStart runs once the event loop has started, after the constructor returns and the
    // window can show.
    QTimer::singleShot(1, this, &TfrmMain::DeferredStart);
}

// The worker is closed first, so no engine work is running while the Macros page, which holds a
// pointer to the session, is deleted; deleting a child widget takes it out of its parent, so Qt
// does not delete it a second time.
TfrmMain::~TfrmMain() {
    Worker_->Close();
    // The page lets go of the session, which goes with the worker.
    delete MacrosPage_;
}

// ---- layout ---------------------------------------------------------------

void TfrmMain::CreateActions() {
    // The Macros page brings its three commands; the window's menus and tool
    // bar show them like its own.
    MacrosPage_ = new TMacrosPage(&Worker_->Session());
    // The page is made without a parent here because the tab widget does not exist yet;
    // CreatePages adds it as the "Macros" tab.
    connect(MacrosPage_, &TMacrosPage::logLine, this, &TfrmMain::LogLine);
    // The page's three actions are filed under their object names, so Action("csNewScript") and
    // the like find them for the menus and the tool bar.
    for (QAction* a : {MacrosPage_->csNewScript(), MacrosPage_->csLoad(), MacrosPage_->csSave()}) {
        a->setProperty("category", "ControlScript");
        Actions_.insert(a->objectName(), a);
    }
    MacrosPage_->csNewScript()->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    MacrosPage_->csLoad()->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    MacrosPage_->csSave()->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // One row of the action table. Checkable: -1 for a plain command, 0 or 1 for a checkable
    // action that starts unchecked or checked.
    struct Def {
        const char *Name, *Category, *Caption, *Hint, *Shortcut;
        int Checkable;  // -1 plain, 0 unchecked, 1 checked
    };
    static const Def defs[] = {
        {"flConnect", "File", "Connect...", "Connect to databases", "", -1},
        {"actSaveScript", "Actions", "Save Sync Script", "", "Ctrl+S", -1},
        {"flExit", "File", "Exit", "Exit", "Ctrl+Q", -1},
        {"edUndo", "Edit", "Undo", "", "", -1},
        {"edCut", "Edit", "Cut", "", "", -1},
        {"edCopy", "Edit", "Copy", "", "", -1},
        {"edPaste", "Edit", "Paste", "", "", -1},
        {"edFind", "Edit", "Find...", "", "Ctrl+F", -1},
        {"edFindNext", "Edit", "Find Next", "", "F3", -1},
        {"edReplace", "Edit", "Find && Replace", "", "", -1},
        {"actNextDiff", "Edit", "Next Difference", "Next changed rows of the side-by-side view", "F8", -1},
        {"actPrevDiff", "Edit", "Previous Difference", "Previous changed rows of the side-by-side view", "Shift+F8", -1},
        {"actCompareByName", "Actions", "by Name", "", "", -1},
        {"actCompareByStructure", "Actions", "by Structure", "Compare databases", "F5", -1},
        {"actSync", "Actions", "Sync databases", "Sync databases", "Ctrl+Shift+S", -1},
        {"actCreateSyncScript", "Actions", "Create Sync Script", "", "", -1},
        {"actExecuteSyncScript", "Actions", "Exec Sync Script", "", "", -1},
        {"actCreateSnapshot", "Actions", "Create Snapshot", "", "", -1},
        {"actRestoreSnapshot", "Actions", "Restore Snapshot", "", "", -1},
        {"actSwap", "Actions", "Swap source and destination", "Exchange the two connections and compare again", "", -1},
        {"actStat", "Actions", "Statistics...", "", "", -1},
        {"actCancel", "Actions", "Cancel", "Stop the running command", "Esc", -1},
        {"optSnapshotTables", "SnapshotOptions", "Tables", "", "", 1},
        {"optSnapshotViews", "SnapshotOptions", "Views", "", "", 1},
        {"optSnapshotStoredProc", "SnapshotOptions", "Stored Procs", "", "", 1},
        {"optSnapshotUDFs", "SnapshotOptions", "UDFs", "", "", 1},
        {"optDeleteTables", "DeleteOptions", "Tables", "", "", 0},
        {"optDeleteViews", "DeleteOptions", "Views", "", "", 0},
        {"optDeleteStoredProcs", "DeleteOptions", "Stored Procs", "", "", 0},
        {"optDeleteUDFs", "DeleteOptions", "UDFs", "", "", 0},
        {"optBackupBeforeSync", "Options", "Backup before sync", "", "", 1},
        {"optCompareOptions", "Options", "Compare Options", "", "Ctrl+Alt+C", -1},
        {"About", "Help", "About...", "", "", -1},
        {"hlpBugReport", "Help", "Bug Report...", "", "", -1},
        {"actSelectAll", "Actions", "Select all", "", "", -1},
        {"actDeselectAll", "Actions", "Deselect all", "", "", -1},
    };
    for (const Def& d : defs) {
        auto* a = new QAction(QString(d.Caption).replace("&&", "&&"), this);
        a->setObjectName(d.Name);
        a->setProperty("category", d.Category);
        // Empty strings in the table mean no tip and no shortcut.
        if (*d.Hint) {
            a->setToolTip(d.Hint);
            a->setStatusTip(d.Hint);
        }
        if (*d.Shortcut) a->setShortcut(QKeySequence(d.Shortcut));
        if (d.Checkable >= 0) {
            a->setCheckable(true);
            a->setChecked(d.Checkable == 1);
        }
        Actions_.insert(d.Name, a);
        // Added to the window as well, so the shortcuts work wherever the focus is in the window.
        addAction(a);
    }
    auto* st = style();
    Action("flConnect")->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
    Action("actCompareByStructure")->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    Action("actSync")->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    Action("actCreateSnapshot")->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    Action("flExit")->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    Action("optCompareOptions")->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    Action("actCancel")->setIcon(st->standardIcon(QStyle::SP_BrowserStop));
    // The edit commands start disabled; PageChanged turns them on only on the two editor pages.
    for (const char* n : {"edUndo", "edCut", "edCopy", "edPaste"}) Action(n)->setEnabled(false);
    // Cancel is enabled by RunWorkflow while a command runs, and disabled again when it comes
    // back.
    Action("actCancel")->setEnabled(false);

    connect(Action("flConnect"), &QAction::triggered, this, &TfrmMain::ConnectCommand);
    connect(Action("flExit"), &QAction::triggered, this, &QWidget::close);
    connect(Action("actSaveScript"), &QAction::triggered, this, &TfrmMain::SaveSyncScript);
    connect(Action("actCompareByName"), &QAction::triggered, this, &TfrmMain::CompareByName);
    connect(Action("actCompareByStructure"), &QAction::triggered, this, &TfrmMain::CompareByStructure);
    connect(Action("actSync"), &QAction::triggered, this, &TfrmMain::SyncCommand);
    connect(Action("actCreateSyncScript"), &QAction::triggered, this, &TfrmMain::CreateSyncScriptCommand);
    connect(Action("actExecuteSyncScript"), &QAction::triggered, this, &TfrmMain::ExecSyncScriptCommand);
    connect(Action("actCreateSnapshot"), &QAction::triggered, this, &TfrmMain::CreateSnapshotCommand);
    connect(Action("actRestoreSnapshot"), &QAction::triggered, this, &TfrmMain::RestoreSnapshotCommand);
    connect(Action("actSwap"), &QAction::triggered, this, &TfrmMain::SwapCommand);
    connect(Action("actCancel"), &QAction::triggered, this, &TfrmMain::CancelCommand);
    connect(Action("actSelectAll"), &QAction::triggered, this, [this] { SetObjectState(true); });
    connect(Action("actDeselectAll"), &QAction::triggered, this, [this] { SetObjectState(false); });
    connect(Action("edFind"), &QAction::triggered, this, [this] { ShowFind(false); });
    connect(Action("edReplace"), &QAction::triggered, this, [this] { ShowFind(true); });
    // F3 repeats the last search when the find dialog exists and has a text; otherwise it opens
    // the dialog.
    connect(Action("edFindNext"), &QAction::triggered, this, [this] {
        if (FindDialog_ && !FindDialog_->FindText().isEmpty())
            FindNext(FindDialog_);
        else
            ShowFind(false);
    });
    // One lambda per direction, each capturing its own forward flag; they act only while an object
    // page is shown.
    for (bool forward : {true, false})
        connect(Action(forward ? "actNextDiff" : "actPrevDiff"), &QAction::triggered, this, [this, forward] {
            const int k = ObjectPageIndex();
            if (k >= 0) GoToDifference(*CodeViews(static_cast<TObjectKind>(k)), forward);
        });
    // A QsciScintilla member function pointer converts to the std::function that EditCommand
    // takes, which applies it to the editor of the shown page.
    connect(Action("edUndo"), &QAction::triggered, this, [this] { EditCommand(&QsciScintilla::undo); });
    connect(Action("edCut"), &QAction::triggered, this, [this] { EditCommand(&QsciScintilla::cut); });
    connect(Action("edCopy"), &QAction::triggered, this, [this] { EditCommand(&QsciScintilla::copy); });
    connect(Action("edPaste"), &QAction::triggered, this, [this] { EditCommand(&QsciScintilla::paste); });
    connect(Action("About"), &QAction::triggered, this, [this] { frmAbout_->exec(); });
    connect(Action("optCompareOptions"), &QAction::triggered, this, &TfrmMain::CompareOptionsCommand);
    connect(Action("actStat"), &QAction::triggered, this, &TfrmMain::StatisticsCommand);
    const QString bugUrl = QUILLMERE_BUG_REPORT_URL;
    // The command shows only when the build supplied a non-empty address; the lambda keeps its own
    // copy of it.
    Action("hlpBugReport")->setVisible(!bugUrl.isEmpty());
    connect(Action("hlpBugReport"), &QAction::triggered, this, [bugUrl] { QDesktopServices::openUrl(QUrl(bugUrl)); });

    // Option commands: the action's new checked state becomes the option value.
    const std::pair<const char*, bool TOptions::*> options[] = {
        {"optSnapshotTables", &TOptions::chkTables},          {"optSnapshotViews", &TOptions::chkViews},
        {"optSnapshotStoredProc", &TOptions::chkStoredProcs}, {"optSnapshotUDFs", &TOptions::chkUDF},
        {"optDeleteTables", &TOptions::DropTables},           {"optDeleteViews", &TOptions::DropViews},
        {"optDeleteStoredProcs", &TOptions::DropStoredProcs}, {"optDeleteUDFs", &TOptions::DropUDFs},
        {"optBackupBeforeSync", &TOptions::BackupDatabase},
    };
    // toggled also fires when LoadOptions calls setChecked and the state changes, which writes the
    // same loaded value back into Options_.
    for (auto [name, member] : options)
        connect(Action(name), &QAction::toggled, this, [this, member](bool on) { Options_.*member = on; });
}

// Needs the actions from CreateActions. The three submenus are kept in members because
// CreateToolBars turns them into drop-downs and EnableObjects switches them.
void TfrmMain::CreateMenus() {
    auto* file = menuBar()->addMenu("&File");
    file->setObjectName("mnuFile");
    file->addAction(Action("flConnect"));
    file->addAction(Action("actSaveScript"));
    file->addSeparator();
    file->addAction(Action("flExit"));

    auto* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("mnuEdit");
    edit->addAction(Action("edUndo"));
    edit->addSeparator();
    for (const char* n : {"edCut", "edCopy", "edPaste"}) edit->addAction(Action(n));
    edit->addSeparator();
    edit->addAction(Action("edFind"));
    edit->addAction(Action("edFindNext"));
    edit->addAction(Action("edReplace"));
    edit->addSeparator();
    edit->addAction(Action("actNextDiff"));
    edit->addAction(Action("actPrevDiff"));

    auto* actions = menuBar()->addMenu("&Actions");
    actions->setObjectName("mnuActions");
    mnuCompare_ = actions->addMenu("Compare databases");
    mnuCompare_->setObjectName("mnuCompareDatabases");
    mnuCompare_->addAction(Action("actCompareByName"));
    mnuCompare_->addAction(Action("actCompareByStructure"));
    mnuSync_ = actions->addMenu("Sync databases");
    mnuSync_->setObjectName("mnuSyncDatabases");
    mnuSync_->menuAction()->setStatusTip("Sync databases");
    for (const char* n : {"actSync", "actCreateSyncScript", "actExecuteSyncScript"}) mnuSync_->addAction(Action(n));
    mnuSnapshot_ = actions->addMenu("Snapshot database");
    mnuSnapshot_->setObjectName("mnuSnapshotDatabase");
    mnuSnapshot_->menuAction()->setStatusTip("Snapshot source database");
    mnuSnapshot_->addAction(Action("actCreateSnapshot"));
    mnuSnapshot_->addAction(Action("actRestoreSnapshot"));
    actions->addAction(Action("actSwap"));
    actions->addSeparator();
    actions->addAction(Action("actStat"));
    actions->addAction(Action("actCancel"));

    auto* macros = menuBar()->addMenu("&Macros");
    macros->setObjectName("mnuMacros");
    // These are the Macros page's own actions, registered in Actions_ by CreateActions.
    for (const char* n : {"csNewScript", "csLoad", "csSave"}) macros->addAction(Action(n));

    auto* options = menuBar()->addMenu("&Options");
    options->setObjectName("mnuOptions");
    auto* snap = options->addMenu("Snapshot");
    snap->setObjectName("mnuOptSnapshot");
    for (const char* n : {"optSnapshotTables", "optSnapshotViews", "optSnapshotStoredProc", "optSnapshotUDFs"})
        snap->addAction(Action(n));
    auto* del = options->addMenu("Delete Objects on Sync");
    del->setObjectName("mnuOptDelete");
    for (const char* n : {"optDeleteTables", "optDeleteViews", "optDeleteStoredProcs", "optDeleteUDFs"})
        del->addAction(Action(n));
    options->addAction(Action("optBackupBeforeSync"));
    options->addSeparator();
    options->addAction(Action("optCompareOptions"));

    auto* help = menuBar()->addMenu("&Help");
    help->setObjectName("mnuHelp");
    help->addAction(Action("About"));
    help->addAction(Action("hlpBugReport"));
}

void TfrmMain::CreateToolBars() {
    // A split button: its main part triggers the click action, its arrow opens the menu. The tip
    // and icon are copied from the action once, and the button's enabled state is not tied to it,
    // which is why EnableObjects switches these buttons itself.
    auto dropDown = [this](QToolBar* bar, const char* name, const QString& caption, QMenu* menu, QAction* click) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(caption);
        b->setAccessibleName(caption);
        b->setToolTip(click->toolTip().isEmpty() ? caption : click->toolTip());
        b->setIcon(click->icon());
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setPopupMode(QToolButton::MenuButtonPopup);
        b->setMenu(menu);
        connect(b, &QToolButton::clicked, click, &QAction::trigger);
        bar->addWidget(b);
        return b;
    };
    auto* main = addToolBar("Main");
    main->setObjectName("tbMain");
    main->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    main->addAction(Action("flConnect"));
    tbCompare_ = dropDown(main, "tbCompare", "Compare databases", mnuCompare_, Action("actCompareByStructure"));
    tbSync_ = dropDown(main, "tbSync", "Sync databases", mnuSync_, Action("actSync"));
    tbSnapshot_ = dropDown(main, "tbSnapshot", "Snapshot database", mnuSnapshot_, Action("actCreateSnapshot"));

    auto* edit = addToolBar("Edit");
    edit->setObjectName("tbEdit");
    // The desktop theme's edit icons; without a theme the buttons show their captions.
    const std::pair<const char*, const char*> editButtons[] = {
        {"edUndo", "edit-undo"},
        {"edCut", "edit-cut"},
        {"edCopy", "edit-copy"},
        {"edPaste", "edit-paste"},
    };
    for (auto [name, icon] : editButtons) {
        Action(name)->setIcon(QIcon::fromTheme(icon));
        edit->addAction(Action(name));
        auto* w = edit->widgetForAction(Action(name));
        // name + 2 skips the first two characters of the action name, so "edUndo" gives the button
        // the name "tbUndo".
        w->setObjectName(QString("tb") + (name + 2));
    }

    auto* macros = addToolBar("Macros");
    macros->setObjectName("tbMacros");
    macros->addAction(Action("csNewScript"));
    macros->addAction(Action("csLoad"));
    // A click on this button saves the macros; its drop-down also offers saving the sync script.
    auto* save = MacrosPage_->MakeSaveControlScriptButton(Action("actSaveScript"), macros);
    save->setObjectName("tbSaveControlScript");
    // An icon, like the other macro buttons, so the tool bars fit the window.
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    save->setToolButtonStyle(Qt::ToolButtonIconOnly);
    macros->addWidget(save);

    auto* tail = addToolBar("Options");
    tail->setObjectName("tbOptions");
    tail->addAction(Action("optCompareOptions"));
    tail->addAction(Action("flExit"));
}

void TfrmMain::CreateObjectPage(TObjectKind Kind, const QString& Caption) {
    // KindNames is indexed by the kind's numeric value.
    const TKindNames& n = KindNames[static_cast<int>(Kind)];
    auto p = std::make_unique<TObjectPage>();
    p->Page = new QWidget;
    p->Page->setObjectName(n.Page);
    auto* v = new QVBoxLayout(p->Page);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);

    auto* filterRow = new QHBoxLayout;
    p->FilterEdit = new QLineEdit(p->Page);
    p->FilterEdit->setObjectName(QString("edFilter") + n.Suffix);
    p->FilterEdit->setPlaceholderText("Filter by name");
    p->FilterEdit->setAccessibleName("Filter by name");
    p->FilterEdit->setClearButtonEnabled(true);
    p->DiffOnly = new QCheckBox("Differences only", p->Page);
    p->DiffOnly->setObjectName(QString("chkDiffOnly") + n.Suffix);
    filterRow->addWidget(p->FilterEdit, 1);
    filterRow->addWidget(p->DiffOnly);
    p->Legend = new TStateLegend(p->Page);
    p->Legend->setObjectName(QString("StateLegend") + n.Suffix);
    filterRow->addWidget(p->Legend);
    v->addLayout(filterRow);

    p->Split = new QSplitter(Qt::Vertical, p->Page);
    p->Split->setObjectName(QString("spl") + n.Suffix);
    // Model and proxy are parented to the window, not the page, and the list is given the proxy.
    p->Model = new TCompareModel(this);
    p->Filter = new TCompareFilter(this);
    p->Filter->setSourceModel(p->Model);
    p->List = new QTableView(p->Split);
    p->List->setObjectName(n.List);
    p->List->setAccessibleName(Caption);
    p->List->setModel(p->Filter);
    p->List->setSelectionBehavior(QAbstractItemView::SelectRows);
    p->List->setSelectionMode(QAbstractItemView::SingleSelection);
    p->List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p->List->setShowGrid(true);
    p->List->setWordWrap(false);
    p->List->verticalHeader()->hide();
    // Rows are one text line high plus 6 pixels.
    p->List->verticalHeader()->setDefaultSectionSize(p->List->fontMetrics().height() + 6);
    p->List->horizontalHeader()->setSectionsClickable(false);
    p->List->horizontalHeader()->setHighlightSections(false);
    // The source and destination name columns share the spare width; the sync and equal columns
    // keep fixed widths of 48 and 64 pixels.
    p->List->horizontalHeader()->setSectionResizeMode(TCompareModel::colSource, QHeaderView::Stretch);
    p->List->horizontalHeader()->setSectionResizeMode(TCompareModel::colDest, QHeaderView::Stretch);
    p->List->setColumnWidth(TCompareModel::colSync, 48);
    p->List->setColumnWidth(TCompareModel::colEqual, 64);
    // The selection stays visible when the list loses the focus.
    QPalette pal = p->List->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    p->List->setPalette(pal);
    // The hint sits on the list's viewport and offers the Connect command.
    p->Empty = new TEmptyHint(p->List->viewport(), "No databases are connected.", Action("flConnect"));
    p->List->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu's two commands act on the shown object page, which is the one whose list was
    // right-clicked.
    connect(p->List, &QWidget::customContextMenuRequested, this, [this, list = p->List](const QPoint& pos) {
        QMenu m(this);
        m.setObjectName("pmObjects");
        m.addAction(Action("actSelectAll"));
        m.addAction(Action("actDeselectAll"));
        m.exec(list->viewport()->mapToGlobal(pos));
    });
    // Every change of the current row fetches the new row's scripts in the background.
    connect(p->List->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, Kind] { ShowRowScripts(Kind); });
    MarkCheckList(p->List, TCompareModel::colSync);
    new TListKeyboard(p->List, TCompareModel::colSync);
    // Typing and the "Differences only" box change only the proxy; the model's rows stay as they
    // are.
    connect(p->FilterEdit, &QLineEdit::textChanged, p->Filter, &TCompareFilter::SetNameFilter);
    connect(p->DiffOnly, &QCheckBox::toggled, p->Filter, &TCompareFilter::SetDifferencesOnly);

    auto* codeArea = new QWidget(p->Split);
    auto* cv = new QVBoxLayout(codeArea);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    // No rows and two columns: the header only needs the labels.
    p->HeaderModel = new QStandardItemModel(0, 2, this);
    p->HeaderModel->setHorizontalHeaderLabels({"Source object", "Destination object"});
    p->Header = new QHeaderView(Qt::Horizontal, codeArea);
    p->Header->setObjectName(n.Header);
    p->Header->setModel(p->HeaderModel);
    p->Header->setSectionsClickable(false);
    p->Header->setStretchLastSection(true);
    p->Header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    p->Header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The header keeps the height of its own size hint, so the code views take the rest of the
    // area.
    p->Header->setFixedHeight(p->Header->sizeHint().height());
    cv->addWidget(p->Header);
    p->CodeSplit = new QSplitter(Qt::Horizontal, codeArea);
    p->CodeSplit->setChildrenCollapsible(false);
    p->CodeSplit->setHandleWidth(2);
    // The window's eventFilter re-splits the two views in halves whenever this splitter is shown
    // or resized.
    p->CodeSplit->installEventFilter(this);
    p->Code = CreateCodePair(p->CodeSplit, n.Src, n.Dst);
    p->CodeSplit->addWidget(p->Code->Source);
    p->CodeSplit->addWidget(p->Code->Dest);
    cv->addWidget(p->CodeSplit, 1);
    // Dragging the header's first section moves the border between the views
    // and the other way round.
    connect(p->Header, &QHeaderView::sectionResized, this, [page = p.get()](int section, int, int size) {
        if (section != 0) return;
        const int total = page->CodeSplit->width();
        QSignalBlocker b(page->CodeSplit);
        page->CodeSplit->setSizes({size - 2, total - (size - 2)});
    });
    connect(p->CodeSplit, &QSplitter::splitterMoved, this, [page = p.get()] {
        QSignalBlocker b(page->Header);
        // The header follows the size the splitter actually applied, read back through sizes().
        page->Header->resizeSection(0, page->CodeSplit->sizes().value(0) + 2);
    });
    p->Split->addWidget(p->List);
    p->Split->addWidget(codeArea);
    // The list gets two parts of the height and the code views three.
    p->Split->setStretchFactor(0, 2);
    p->Split->setStretchFactor(1, 3);
    v->addWidget(p->Split, 1);

    pcObjects_->addTab(p->Page, Caption);
    // The page object itself stays where it is when the unique_ptr moves, so the page pointers the
    // lambdas above captured stay valid.
    ObjPages_[static_cast<size_t>(Kind)] = std::move(p);
}

void TfrmMain::CreatePages() {
    pcObjects_ = new QTabWidget(this);
    pcObjects_->setObjectName("pcObjects");
    pcObjects_->setTabPosition(QTabWidget::South);
    pcObjects_->setDocumentMode(true);
    // Captions in the numeric order of TObjectKind, as KindNames.
    const char* captions[4] = {"Tables", "Views", "Stored Procs", "UDF"};
    for (TObjectKind k : AllObjectKinds) CreateObjectPage(k, captions[static_cast<int>(k)]);

    auto* script = new QWidget;
    script->setObjectName("tsSyncScript");
    auto* sv = new QVBoxLayout(script);
    sv->setContentsMargins(0, 0, 0, 0);
    edSyncScript_ = new QsciScintilla(script);
    edSyncScript_->setObjectName("edSyncScript");
    edSyncScript_->setAccessibleName("Sync script");
    // The script is kept as UTF-8 and new lines typed in the editor end with CR LF.
    edSyncScript_->setUtf8(true);
    edSyncScript_->setEolMode(QsciScintilla::EolWindows);
    const QFont fixed = FixedPitchFont(QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSize());
    auto* lexer = new QsciLexerSQL(edSyncScript_);
    lexer->setDefaultFont(fixed);
    lexer->setFont(fixed);
    edSyncScript_->setLexer(lexer);
    edSyncScript_->setMarginType(0, QsciScintilla::NumberMargin);
    edSyncScript_->setMarginLineNumbers(0, true);
    // The line number margin is wide enough for six digits.
    edSyncScript_->setMarginWidth(0, "000000");
    edSyncScript_->setMarginsFont(fixed);
    connect(edSyncScript_, &QsciScintilla::textChanged, this,
            [this] { Panels_[2]->setText(QString("Script size: %1 bytes").arg(edSyncScript_->text().length())); });
    sv->addWidget(edSyncScript_);
    pcObjects_->addTab(script, "Sync script");

    // The tab order is the four object pages, Sync script, Macros, then Log; page lookups compare
    // widgets, not tab indices.
    pcObjects_->addTab(MacrosPage_, "Macros");

    auto* logPage = new QWidget;
    logPage->setObjectName("tsLog");
    auto* lv = new QVBoxLayout(logPage);
    lv->setContentsMargins(0, 0, 0, 0);
    edLog_ = new QPlainTextEdit(logPage);
    edLog_->setObjectName("edLog");
    edLog_->setAccessibleName("Log");
    edLog_->setReadOnly(true);
    edLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edLog_->setFont(fixed);
    lv->addWidget(edLog_);
    pcObjects_->addTab(logPage, "Log");

    auto* central = new QWidget(this);
    auto* cl = new QVBoxLayout(central);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    ResultBar_ = new TResultBar(central);
    // "Show log" on the result bar switches to the Log page and scrolls it to the last line.
    connect(ResultBar_, &TResultBar::showLogRequested, this, [this] {
        pcObjects_->setCurrentWidget(edLog_->parentWidget());
        edLog_->verticalScrollBar()->setValue(edLog_->verticalScrollBar()->maximum());
    });
    cl->addWidget(ResultBar_);
    cl->addWidget(pcObjects_, 1);
    setCentralWidget(central);
    // The tab widget's resizes and shows go through eventFilter, which re-splits every page's code
    // views.
    pcObjects_->installEventFilter(this);
    connect(pcObjects_, &QTabWidget::currentChanged, this, &TfrmMain::PageChanged);
}

// Three fixed panels: 0 takes status and phase texts, 1 the selected row's destination name, 2 the
// process text or the script size. The progress bar and Cancel button stay hidden until a command
// runs; the summary label takes the remaining width.
void TfrmMain::CreateStatusBar() {
    SB_ = new QStatusBar(this);
    SB_->setObjectName("SB");
    SB_->setSizeGripEnabled(true);
    const int widths[3] = {200, 202, 200};
    for (int i = 0; i < 3; ++i) {
        Panels_[i] = new QLabel(SB_);
        Panels_[i]->setObjectName(QString("SBPanel%1").arg(i));
        Panels_[i]->setFixedWidth(widths[i]);
        Panels_[i]->setFrameShape(QFrame::StyledPanel);
        Panels_[i]->setFrameShadow(QFrame::Sunken);
        SB_->addWidget(Panels_[i]);
    }
    setStatusBar(SB_);
    PB_ = new QProgressBar(SB_);
    PB_->setObjectName("PB");
    PB_->setRange(0, 100);
    PB_->setValue(0);
    // "n of N: object"; beside the panels, not over one, and only while a
    // command runs.
    PB_->setTextVisible(true);
    // No percentage text: the bar shows "n of N: object" from ShowProgressCount, and nothing
    // before the first count.
    PB_->setFormat("");
    PB_->setFixedWidth(260);
    PB_->hide();
    SB_->addWidget(PB_);
    btnCancel_ = new QToolButton(SB_);
    btnCancel_->setObjectName("btnCancel");
    btnCancel_->setDefaultAction(Action("actCancel"));
    btnCancel_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnCancel_->hide();
    SB_->addWidget(btnCancel_);
    Summary_ = new QLabel(SB_);
    Summary_->setObjectName("lblSummary");
    Summary_->setAccessibleName("Summary of differences");
    Summary_->setMinimumWidth(40);
    SB_->addPermanentWidget(Summary_, 1);
    SB_->installEventFilter(this);
    PlaceProgressBar();
}

void TfrmMain::PadPageCaptions() {
    // Every tab caption is padded with trailing spaces to the longest one's length; e.g. "Stored
    // Procs" has 12 characters, so "UDF" gains 9 spaces.
    int longest = 0;
    for (int i = 0; i < pcObjects_->count(); ++i) longest = std::max(longest, int(pcObjects_->tabText(i).length()));
    for (int i = 0; i < pcObjects_->count(); ++i)
        pcObjects_->setTabText(i, pcObjects_->tabText(i).leftJustified(longest, ' '));
}

void TfrmMain::PlaceProgressBar() {
    // The status bar's layout places the bar after the panels.
}

void TfrmMain::ShowProgressCount(int Current, int Total) {
    // The object's name comes with the process event, which a step may send
    // just before or just after its count: each of the two redraws the text.
    CountCurrent_ = Current;
    // The count is kept so that a process event arriving later can redraw the text with the
    // object's name.
    CountTotal_ = Total;
    // A zero or negative count or total clears the text; the bar stays visible until the run ends.
    if (Current <= 0 || Total <= 0) {
        PB_->setFormat("");
        return;
    }
    // E.g. Current 3, Total 10 and an object name "dbo.Orders" give "3 of 10: dbo.Orders", which
    // is also the tip.
    QString text = QString("%1 of %2").arg(Current).arg(Total);
    if (!ProcessText_.isEmpty()) text += ": " + ProcessText_;
    PB_->setFormat(text);
    PB_->setToolTip(text);
}

void TfrmMain::UpdateSummaries() {
    // Names in the numeric order of TObjectKind, as the pages.
    const char* kinds[4] = {"Tables", "Views", "Stored Procs", "UDF"};
    const int active = ObjectPageIndex();
    // The commands come on after a cancelled connection dialog too; the lists
    // say so while no database is selected on either side.
    const bool none = SrcDBName_.isEmpty() && DstDBName_.isEmpty();
    QString line;
    // Each page's counts go to its legend and its tab's tip; the status bar line is the shown
    // object page's, and stays empty on the other pages.
    for (size_t k = 0; k < 4; ++k) {
        auto& page = *ObjPages_[k];
        const TStateCounts counts = CountStates(page.Model->Rows(), page.Model->ByStructure());
        page.Legend->SetCounts(counts);
        const QString text = SummaryText(kinds[k], counts);
        pcObjects_->setTabToolTip(pcObjects_->indexOf(page.Page), text);
        if (static_cast<int>(k) == active) line = text;
        // The empty hint shows only while no database is named on either side and the list has no
        // rows.
        page.Empty->setVisible(none && page.Model->rowCount() == 0);
    }
    if (none) line = "No databases are connected";
    Summary_->setText(line);
    Summary_->setToolTip(line);
}

void TfrmMain::ResizeCodeViews() {
    // Both halves come from the tab widget's width; setSizes fits them to the splitter's real
    // width, which is why the header reads the applied sizes back.
    const int half = pcObjects_->width() / 2;
    for (auto& p : ObjPages_) {
        // Blocking the header keeps sectionResized from re-splitting the views while its first
        // section is set.
        QSignalBlocker b(p->Header);
        p->CodeSplit->setSizes({half, pcObjects_->width() - half});
        p->Header->resizeSection(0, p->CodeSplit->sizes().value(0) + 2);
    }
}

void TfrmMain::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    ResizeCodeViews();
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    // Resizes and shows of the status bar, the tab widget and each page's code splitter are
    // handled; the event always goes on to the base class.
    if (Event->type() == QEvent::Resize || Event->type() == QEvent::Show) {
        if (Watched == SB_) PlaceProgressBar();
        if (Watched == pcObjects_) ResizeCodeViews();
        // The header's first section spans the source view.
        for (auto& p : ObjPages_)
            if (p && Watched == p->CodeSplit) {
                const int half = p->CodeSplit->width() / 2;
                QSignalBlocker b(p->Header);
                p->CodeSplit->setSizes({half, p->CodeSplit->width() - half});
                p->Header->resizeSection(0, p->CodeSplit->sizes().value(0) + 2);
            }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// ---- state ----------------------------------------------------------------

bool TfrmMain::Busy() const {
    // True while the engine thread runs a workflow.
    return Worker_->Busy();
}

// The page accessors index ObjPages_ by kind and need CreatePages to have run.
TCompareModel* TfrmMain::Model(TObjectKind Kind) const {
    return ObjPages_[static_cast<size_t>(Kind)]->Model;
}

QTableView* TfrmMain::ListView(TObjectKind Kind) const {
    return ObjPages_[static_cast<size_t>(Kind)]->List;
}

TCodePair* TfrmMain::CodeViews(TObjectKind Kind) const {
    return ObjPages_[static_cast<size_t>(Kind)]->Code.get();
}

QString TfrmMain::Panel(int I) const {
    return Panels_[static_cast<size_t>(I)]->text();
}

// -1 while the Sync script, Macros or Log page is shown.
int TfrmMain::ObjectPageIndex() const {
    for (size_t k = 0; k < 4; ++k)
        if (pcObjects_->currentWidget() == ObjPages_[k]->Page) return static_cast<int>(k);
    return -1;
}

void TfrmMain::LogLine(const QString& Line) {
    edLog_->appendPlainText(Line);
}

void TfrmMain::EnableObjects(bool Enabled) {
    // The drop-down buttons and submenus are not actions, so they are switched separately.
    for (QToolButton* b : {tbCompare_, tbSync_, tbSnapshot_}) b->setEnabled(Enabled);
    for (QMenu* m : {mnuCompare_, mnuSync_, mnuSnapshot_}) m->menuAction()->setEnabled(Enabled);
    for (const char* n : {"flConnect", "actCompareByName", "actCompareByStructure", "actSync", "actCreateSyncScript",
                          "actExecuteSyncScript", "actCreateSnapshot", "actRestoreSnapshot"})
        Action(n)->setEnabled(Enabled);
    // Swap stays off while the source is a snapshot, since there is no source connection to swap.
    Action("actSwap")->setEnabled(Enabled && !SourceIsSnapshot_);
}

void TfrmMain::PageChanged() {
    const bool objectPage = ObjectPageIndex() >= 0;
    if (Summary_) UpdateSummaries();
    // Replace only works in the Sync script editor, so it is offered on every page but the object
    // lists.
    Action("edReplace")->setEnabled(!objectPage);
    QWidget* page = pcObjects_->currentWidget();
    // The Sync script page is recognised by its object name, the Macros page by its pointer.
    const bool editor = page && (page->objectName() == "tsSyncScript" || page == MacrosPage_);
    for (const char* n : {"edUndo", "edCut", "edCopy", "edPaste"}) Action(n)->setEnabled(editor);
}

void TfrmMain::EditCommand(const std::function<void(QsciScintilla*)>& Command) {
    QWidget* page = pcObjects_->currentWidget();
    // On any other page the command does nothing.
    if (page && page->objectName() == "tsSyncScript") Command(edSyncScript_);
    if (page == MacrosPage_) Command(MacrosPage_->Editor());
}

void TfrmMain::LoadOptions(const QString& FileName) {
    // An empty or blank name means the default options file.
    const QString f = FileName.trimmed().isEmpty() ? Paths_.OptionsFile : FileName;
    try {
        // Load returns warnings, each logged as one line; an exception leaves Options_ at its
        // defaults instead.
        for (const std::string& warning : Options_.Load(f.toStdString())) LogLine(Q(warning));
    } catch (const std::exception& e) {
        Options_ = TOptions();
        LogLine(QString::fromStdString(e.what()) + "; the default options apply");
    }
    const std::pair<const char*, bool> states[] = {
        {"optSnapshotTables", Options_.chkTables},          {"optSnapshotViews", Options_.chkViews},
        {"optSnapshotStoredProc", Options_.chkStoredProcs}, {"optSnapshotUDFs", Options_.chkUDF},
        {"optDeleteTables", Options_.DropTables},           {"optDeleteViews", Options_.DropViews},
        {"optDeleteStoredProcs", Options_.DropStoredProcs}, {"optDeleteUDFs", Options_.DropUDFs},
        {"optBackupBeforeSync", Options_.BackupDatabase},
    };
    // Setting the check marks fires toggled, which writes the same values back into Options_.
    for (auto [name, on] : states) Action(name)->setChecked(on);
}

void TfrmMain::SaveOptions(const QString& FileName) {
    const QString f = FileName.trimmed().isEmpty() ? Paths_.OptionsFile : FileName;
    // The options file's folder is created first; a failed write is only logged.
    QDir().mkpath(QFileInfo(f).absolutePath());
    if (!Options_.Save(f.toStdString())) LogLine("Couldn't write options to " + f);
}

void TfrmMain::DeferredStart() {
    // Started_ makes sure the start work runs only once.
    if (Started_) return;
    Started_ = true;
    LoadOptions();
    PageChanged();
    // Nothing runs on the engine thread yet.
    const std::string file = Paths_.OptionsFile.toStdString();
    // Both connections read their saved settings, passwords from the keyring, from the options
    // file.
    Worker_->Session().SrcConnect().ApplySettings(TSQLConnect::ReadSettings("SrcServer", file, Keyring_.get()));
    Worker_->Session().DstConnect().ApplySettings(TSQLConnect::ReadSettings("DstServer", file, Keyring_.get()));
    // Everything but Connect starts disabled until a connection exists.
    EnableObjects(false);
    Action("flConnect")->setEnabled(true);
    UpdateSummaries();
    // A source or destination given at start-up connects at once.
    if (!Start_.Source.isEmpty() || !Start_.Dest.isEmpty()) ConnectTo(Start_.Source, Start_.Dest);
}

// ---- workflows ------------------------------------------------------------

void TfrmMain::RunWorkflow(std::function<void(TSyncSession&)> Work, std::function<void()> Done) {
    // A call while a command runs, or while the window closes, is dropped without notice.
    if (Busy() || Closing_) return;
    EnableObjects(false);
    Action("actCancel")->setEnabled(true);
    ProcessText_.clear();
    CountCurrent_ = CountTotal_ = 0;
    PB_->setFormat("");
    PB_->show();
    btnCancel_->show();
    // The state is shared between the engine step and the window step, so both see the same copy.
    auto state = std::make_shared<TRunState>();
    state->Options = Options_;
    // The macro text is taken now; edits made while the run goes on don't reach it.
    state->MacroText = MacrosPage_->Text().toStdString();
    for (size_t k = 0; k < 4; ++k) state->Rows[k] = ObjPages_[k]->Model->Rows();
    Worker_->Run(
        [state, Work = std::move(Work)](TSyncSession& s) {
            s.Options = state->Options;
            s.MacroText = state->MacroText;
            // The window's ticks are applied before the work, so the run acts on the rows the user
            // ticked.
            for (TObjectKind k : AllObjectKinds) ApplyTicks(s, k, state->Rows[static_cast<size_t>(k)]);
            try {
                Work(s);
            } catch (...) {
                // The rows still come back, whatever happened.
                for (TObjectKind k : AllObjectKinds) state->Rows[static_cast<size_t>(k)] = s.Rows(k);
                throw;
            }
            for (TObjectKind k : AllObjectKinds) {
                state->Rows[static_cast<size_t>(k)] = s.Rows(k);
                state->ByStructure[static_cast<size_t>(k)] = s.ComparedByStructure(k);
            }
            state->SrcCaption = s.SrcCaption;
            state->DstCaption = s.DstCaption;
            state->SrcDBName = s.SrcDBName();
            state->DstDBName = s.DstDBName();
            state->SourceIsSnapshot = s.SourceIsSnapshot;
            // Only an incomplete restore is reported; otherwise the optional stays empty and
            // clears the window's copy below.
            if (s.SnapshotIncomplete()) state->IncompleteRestore = s.RestoreReport();
        },
        [this, state, Done = std::move(Done)] {
            for (size_t k = 0; k < 4; ++k) {
                auto& page = *ObjPages_[k];
                // Only a list whose rows or compare mode changed is replaced, so an unchanged list
                // keeps its selection and the scripts shown.
                if (!SameRows(state->Rows[k], page.Model->Rows()) ||
                    state->ByStructure[k] != page.Model->ByStructure()) {
                    page.Model->SetRows(state->Rows[k], state->ByStructure[k]);
                    // No row is selected any more: the scripts shown were of the old lists.
                    page.Code->Show({}, {});
                    if (static_cast<int>(k) == ObjectPageIndex()) Panels_[1]->clear();
                }
                // The captions are set only when the session has a source caption.
                if (!state->SrcCaption.empty()) page.Model->SetCaptions(Q(state->SrcCaption), Q(state->DstCaption));
            }
            SourceIsSnapshot_ = state->SourceIsSnapshot;
            IncompleteRestore_ = state->IncompleteRestore;
            SrcDBName_ = Q(state->SrcDBName);
            DstDBName_ = Q(state->DstDBName);
            // Done runs before the commands come back on, so a Done that sets Connected_, as
            // ConnectTo's does, decides which commands EnableObjects turns on.
            if (Done) Done();
            Action("actCancel")->setEnabled(false);
            PB_->setValue(0);
            PB_->setFormat("");
            PB_->hide();
            btnCancel_->hide();
            EnableObjects(Connected_);
            // After a failed connection only Connect is on.
            if (!Connected_) Action("flConnect")->setEnabled(true);
            UpdateSummaries();
            emit WorkflowDone();
        });
}

void TfrmMain::ConnectTo(const QString& Source, const QString& Dest) {
    TConnParams src, dst;
    try {
        // ParseConn throws std::invalid_argument on a bad text, which ends the call before
        // anything reaches the session.
        src = ParseConn(Source.toStdString(), true);
        dst = ParseConn(Dest.toStdString(), false);
    } catch (const std::invalid_argument& e) {
        const QString msg = "Bad connection: " + Q(e.what());
        LogLine(msg);
        Prompts_->Error(this, msg);
        return;
    }
    // The texts are kept only once both parsed, so SwapCommand can exchange them later.
    Start_.Source = Source;
    Start_.Dest = Dest;
    for (const TConnParams* s : {&src, &dst})
        if (s->Password)
            LogLine(
                "A password in a connection text can be seen by other users of this computer; the connection "
                "dialog keeps it in the system keyring instead");
    // Written on the engine thread and read by the window step; the shared pointer keeps it alive
    // for both.
    auto ok = std::make_shared<bool>(false);
    const std::string dataDir = Paths_.DataDir.toStdString();
    // Connected_ is false while the run goes on, so a failure leaves only Connect enabled.
    Connected_ = false;
    RunWorkflow(
        [src, dst, ok, dataDir](TSyncSession& s) {
            AssignConnParams(s.DstConnect(), dst);
            // A snapshot as source: the session reads the snapshot file instead of a source
            // server, and its scratch folder is derived from the destination server and the data
            // directory.
            if (!src.Snapshot.empty()) {
                s.SnapshotPath = src.Snapshot;
                s.Snapshot().SnapshotFolder = SnapshotFolderFor(dst.Server, dataDir);
            } else {
                s.SnapshotPath.clear();
                AssignConnParams(s.SrcConnect(), src);
            }
            // A missing destination is created by the connection dialog only,
            // after asking.
            s.CreateMissingDestination = false;
            *ok = s.ConnectDatabases(src.Database, dst.Database);
            // A successful connection compares by name at once.
            if (*ok) s.CompareByName();
        },
        [this, ok] {
            Connected_ = *ok;
            if (!*ok)
                Prompts_->Error(this, "Couldn't connect to the databases; the Log page tells why.");
            else
                WarnIncompleteRestore();
        });
}

bool TfrmMain::IdleSession() {
    // Refuses while a command runs or the window closes.
    if (Busy() || Closing_) return false;
    // Let queued background work (a row's scripts) finish first.
    Worker_->RunAndWait([](TSyncSession&) {});
    return true;
}

void TfrmMain::PushToSession() {
    // Copies are taken here; RunAndWait blocks until the lambda is done, so capturing them by
    // reference holds.
    const TOptions options = Options_;
    std::array<std::vector<TCompareRow>, 4> rows;
    for (TObjectKind k : AllObjectKinds) rows[static_cast<size_t>(k)] = Model(k)->Rows();
    Worker_->RunAndWait([&](TSyncSession& s) {
        s.Options = options;
        for (TObjectKind k : AllObjectKinds) ApplyTicks(s, k, rows[static_cast<size_t>(k)]);
    });
}

void TfrmMain::ConnectCommand() {
    if (!IdleSession()) return;
    // The commands are off while the dialog is open.
    EnableObjects(false);
    PushToSession();
    bool connected = false;
    // The flag is captured by reference, which holds because exec blocks and the connection is
    // removed right after.
    auto c = connect(frmConnection_, &TfrmConnection::connected, this, [&connected] { connected = true; });
    frmConnection_->exec();
    disconnect(c);
    // Idle afterwards, also when the dialog was cancelled.
    Connected_ = true;
    // The lambda writes the window's members while this thread waits in RunAndWait.
    Worker_->RunAndWait([this](TSyncSession& s) {
        SourceIsSnapshot_ = s.SourceIsSnapshot;
        IncompleteRestore_.reset();
        if (s.SnapshotIncomplete()) IncompleteRestore_ = s.RestoreReport();
    });
    EnableObjects(true);
    UpdateSummaries();
    // Only a connection made in the dialog warns about an incomplete restore and compares by name.
    if (connected) {
        WarnIncompleteRestore();
        CompareByName();
    }
}

void TfrmMain::CompareOptionsCommand() {
    if (!IdleSession()) return;
    PushToSession();
    // The options are read back from the session only when the dialog was accepted.
    if (frmCompareOptions_->exec() == QDialog::Accepted)
        Worker_->RunAndWait([this](TSyncSession& s) { Options_ = s.Options; });
}

void TfrmMain::StatisticsCommand() {
    if (!IdleSession()) return;
    PushToSession();
    frmStat_->exec();
}

void TfrmMain::CompareByName() {
    RunWorkflow([](TSyncSession& s) { s.CompareByName(); });
}

void TfrmMain::CompareByStructure() {
    RunWorkflow([](TSyncSession& s) { s.CompareByStructure(); });
}

void TfrmMain::CreateSyncScriptCommand() {
    // The script is written on the engine thread and read in the window step through the shared
    // string.
    auto text = std::make_shared<std::string>();
    // The editor is emptied before the run; the window step fills it and switches to the Sync
    // script page.
    edSyncScript_->clear();
    RunWorkflow([text](TSyncSession& s) { *text = s.CreateSyncScript(true, false); },
                [this, text] {
                    edSyncScript_->setText(Q(*text));
                    pcObjects_->setCurrentWidget(edSyncScript_->parentWidget());
                });
}

// A partial restore leaves the lists to look at, but the missing objects
// would read as ones to drop: the runs refuse before they start.
bool TfrmMain::RefuseIncompleteSource() {
    if (!IncompleteRestore_) return false;
    Prompts_->Error(this, Q(IncompleteRestore_->RefusalText()));
    return true;
}

void TfrmMain::WarnIncompleteRestore() {
    // A restore that created nothing failed outright, and said so itself.
    if (!IncompleteRestore_ || !IncompleteRestore_->DatabaseCreated) return;
    const auto lines = IncompleteRestore_->Describe();
    // The first line of the description goes into the headline, the others follow on their own
    // lines.
    QString text = "The snapshot was restored incompletely: " + Q(lines[0]) + ".\n";
    for (size_t i = 1; i < lines.size(); ++i) text += "\n" + Q(lines[i]);
    text += "\n\nThe lists can be looked at; synchronisation from this source is refused.";
    Prompts_->Warning(this, text);
}

void TfrmMain::SyncCommand() {
    // Nothing starts from a source that was restored incompletely.
    if (Busy() || RefuseIncompleteSource()) return;
    auto report = std::make_shared<TRunReport>();
    RunWorkflow(
        [report](TSyncSession& s) {
            *report = s.RunSync();
            const TRunOutcome o = report->Outcome;
            // A run that did not go ahead leaves the lists as they are.
            if (o != TRunOutcome::Completed && o != TRunOutcome::SomeFailed && o != TRunOutcome::Cancelled) return;
            // The lists show the destination as the run left it, compared the
            // way they were before.
            bool byStructure = false;
            // If any kind was compared by structure, all of them are compared again by structure;
            // otherwise by name.
            for (TObjectKind k : AllObjectKinds) byStructure = byStructure || s.ComparedByStructure(k);
            s.Compare(byStructure ? TCompareMode::ByStructure : TCompareMode::ByName);
        },
        [this, report] {
            const TRunOutcome o = report->Outcome;
            // The run rebuilt the script list through script creation, which
            // empties the editor; a declined run or a failed backup never got
            // that far.
            if (o == TRunOutcome::Completed || o == TRunOutcome::SomeFailed || o == TRunOutcome::Cancelled)
                edSyncScript_->clear();
            // A declined or refused run shows no result bar; every other outcome does, marked as a
            // problem unless it completed.
            if (o == TRunOutcome::Declined || o == TRunOutcome::Refused) return;
            ResultBar_->ShowResult(RunResultText(*report), o != TRunOutcome::Completed);
        });
}

void TfrmMain::ExecSyncScriptCommand() {
    if (Busy() || RefuseIncompleteSource()) return;
    // The script is the editor's text at the moment of the click.
    const std::string text = edSyncScript_->text().toStdString();
    RunWorkflow([text](TSyncSession& s) { s.ExecSyncScript(text); });
}

void TfrmMain::CreateSnapshotCommand() {
    if (Busy()) return;
    // The suggested name is the source database's name in the data directory, with the "sss"
    // extension.
    const QString file = Prompts_->SaveFileName(this, "Save snapshot", Paths_.DataDir + SrcDBName_,
                                                "Snapshot files (*.sss);;All files (*.*)", "sss", true);
    if (file.isEmpty()) return;
    const std::string path = file.toStdString();
    const std::string dataDir = Paths_.DataDir.toStdString();
    RunWorkflow([path, dataDir](TSyncSession& s) {
        // The scratch folder of a snapshot being saved comes from the source server.
        s.Snapshot().SnapshotFolder = SnapshotFolderFor(s.SrcConnect().Server, dataDir);
        s.SaveSourceSnapshot(path);
    });
}

void TfrmMain::RestoreSnapshotCommand() {
    if (Busy()) return;
    const QString file =
        Prompts_->OpenFileName(this, "Restore snapshot", Paths_.DataDir, "Snapshot files (*.sss);;All files (*.*)");
    if (file.isEmpty()) return;
    const std::string path = file.toStdString();
    const std::string dataDir = Paths_.DataDir.toStdString();
    RunWorkflow(
        [path, dataDir](TSyncSession& s) {
            // The scratch folder of a restore comes from the destination server; the window step
            // then warns when the restore was incomplete.
            s.Snapshot().SnapshotFolder = SnapshotFolderFor(s.DstConnect().Server, dataDir);
            s.RestoreSnapshot(path);
        },
        [this] { WarnIncompleteRestore(); });
}

void TfrmMain::SwapCommand() {
    // Ignored while the source is a snapshot, as is the disabled Swap action.
    if (SourceIsSnapshot_) return;
    auto ok = std::make_shared<bool>(false);
    RunWorkflow(
        [ok](TSyncSession& s) {
            // The source's parameters are parked in a spare connection while the two sides
            // exchange them.
            TSQLConnect keep;
            keep.AssignParams(s.SrcConnect());
            s.SrcConnect().AssignParams(s.DstConnect());
            s.DstConnect().AssignParams(keep);
            const std::string src = s.SrcDBName(), dst = s.DstDBName();
            s.SnapshotPath.clear();
            s.CreateMissingDestination = false;
            *ok = s.ConnectDatabases(dst, src);
            if (*ok) s.CompareByName();
        },
        [this, ok] {
            Connected_ = *ok;
            // The start texts are exchanged whether the new connection worked or not.
            std::swap(Start_.Source, Start_.Dest);
        });
}

void TfrmMain::CancelCommand() {
    if (!Busy()) return;
    // Only asks the run to stop; the run's own window step brings the commands back.
    Worker_->RequestCancel();
    Panels_[0]->setText("Cancelling...");
}

void TfrmMain::SetObjectState(bool Checked) {
    const int k = ObjectPageIndex();
    // Ticks or unticks every row of the shown page's model, also the rows the filter hides.
    if (k >= 0) ObjPages_[static_cast<size_t>(k)]->Model->SetAllChecked(Checked);
}

void TfrmMain::ShowRowScripts(TObjectKind Kind) {
    auto& page = *ObjPages_[static_cast<size_t>(Kind)];
    // The list's index is a proxy index and must be mapped to the model's row.
    const QModelIndex current = page.Filter->mapToSource(page.List->currentIndex());
    if (!current.isValid()) return;
    const TCompareRow row = page.Model->Row(current.row());
    Panels_[1]->setText(Q(row.DstName));
    // Each selection gets a new number; e.g. selecting A (number 5) then B (number 6) drops A's
    // late answer, because 5 no longer equals ShowGeneration_.
    const int generation = ++ShowGeneration_;
    auto scripts = std::make_shared<std::pair<std::string, std::string>>();
    // The row is copied into the engine work, so later list changes don't affect it.
    Worker_->Run([Kind, row, scripts](TSyncSession& s) { *scripts = s.RowScripts(Kind, row); },
                 [this, Kind, scripts, generation] {
                     // Only the last selection is shown.
                     if (generation != ShowGeneration_) return;
                     // The keyboard walks on in the list; a click hands the focus to the code.
                     TListKeyboard::KeepFocus(ObjPages_[static_cast<size_t>(Kind)]->List, [&] {
                         CodeViews(Kind)->Show(Q(scripts->first), Q(scripts->second));
                     });
                 },
                 true);
}

// ---- editor commands ------------------------------------------------------

void TfrmMain::ShowFind(bool WithReplace) {
    // A reference to the member pointer, so a dialog made here is stored in FindDialog_ or
    // ReplaceDialog_; each is made once and reused.
    TFindDialog*& d = WithReplace ? ReplaceDialog_ : FindDialog_;
    if (!d) {
        d = new TFindDialog(WithReplace, this);
        TFindDialog* dialog = d;
        connect(d, &TFindDialog::FindNext, this, [this, dialog] { FindNext(dialog); });
        connect(d, &TFindDialog::ReplaceRequested, this, [this, dialog](bool all) { Replace(dialog, all); });
    }
    d->show();
    d->raise();
    d->activateWindow();
}

void TfrmMain::FindNext(TFindDialog* Dialog) {
    // On an object page the search walks the list instead of an editor.
    const int k = ObjectPageIndex();
    if (k >= 0) {
        FindInList(static_cast<TObjectKind>(k));
        return;
    }
    // Otherwise only the Sync script editor is searched.
    if (pcObjects_->currentWidget() != edSyncScript_->parentWidget()) return;
    const QString text = Dialog->FindText();
    if (text.isEmpty()) {
        QApplication::beep();
        Panels_[0]->setText("Can't search for empty text!");
        return;
    }
    int line = 0, index = 0;
    edSyncScript_->getCursorPosition(&line, &index);
    // From the caret, without wrapping, in the dialog's direction, as plain text rather than a
    // regular expression.
    const bool found = edSyncScript_->findFirst(text, false, Dialog->MatchCase(), Dialog->WholeWord(), false,
                                                Dialog->Down(), line, index);
    if (found) {
        Panels_[0]->clear();
    } else {
        QApplication::beep();
        Panels_[0]->setText("SearchText '" + text + "' not found!");
    }
}

void TfrmMain::Replace(TFindDialog* Dialog, bool All) {
    // Replacing only works in the Sync script editor.
    if (pcObjects_->currentWidget() != edSyncScript_->parentWidget()) return;
    const QString text = Dialog->FindText();
    if (text.isEmpty()) {
        QApplication::beep();
        Panels_[0]->setText("Can't replace an empty text!");
        return;
    }
    int replaced = 0;
    int line = 0, index = 0;
    edSyncScript_->getCursorPosition(&line, &index);
    // From the caret forward, without wrapping; one undo step for all.
    edSyncScript_->beginUndoAction();
    bool found = edSyncScript_->findFirst(text, false, Dialog->MatchCase(), Dialog->WholeWord(), false, true, line,
                                          index, false);
    while (found) {
        edSyncScript_->replace(Dialog->ReplaceText());
        ++replaced;
        // A single replace stops after the first match; Replace All goes on with findNext until no
        // match is left.
        if (!All) break;
        found = edSyncScript_->findNext();
    }
    edSyncScript_->endUndoAction();
    if (replaced > 0) {
        Panels_[0]->clear();
    } else {
        QApplication::beep();
        Panels_[0]->setText("SearchText '" + text + "' could not be replaced!");
    }
}

void TfrmMain::FindInList(TObjectKind Kind) {
    auto& page = *ObjPages_[static_cast<size_t>(Kind)];
    // The list takes the focus even when there is nothing to search for.
    page.List->setFocus();
    // The find dialog's text and boxes, whichever dialog asked.
    if (!FindDialog_) return;
    const QString text = FindDialog_->FindText();
    const bool whole = FindDialog_->WholeWord(), matchCase = FindDialog_->MatchCase();
    const int rows = page.Filter->rowCount();
    const QModelIndex cur = page.List->currentIndex();
    // Starts below the current row, or at the top without one, walks the shown (filtered) rows and
    // stops at the end without wrapping; only the source name column is compared.
    for (int r = cur.isValid() ? cur.row() + 1 : 0; r < rows; ++r) {
        const QString name = page.Filter->index(r, TCompareModel::colSource).data().toString();
        bool match;
        if (whole)
            match = matchCase ? name == text : name.compare(text, Qt::CaseInsensitive) == 0;
        else
            match = name.contains(text, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        if (match) {
            page.List->setCurrentIndex(page.Filter->index(r, TCompareModel::colSource));
            return;
        }
    }
}

void TfrmMain::SaveSyncScript() {
    const QString file =
        Prompts_->SaveFileName(this, "Save Sync Script", Paths_.DataDir + "script.sql",
                               "SQL scripts (*.sql);;All files (*.*);;Text files (*.txt)", "sql", false);
    if (file.isEmpty()) return;
    // Every line ends with CR LF, as the script's own lines do.
    QStringList lines = edSyncScript_->text().split(QRegularExpression("\r\n|\n|\r"));
    // A text that ends with a line end leaves an empty last piece, which is dropped so no blank
    // line is added; e.g. "a\nb\n" is written as "a\r\nb\r\n".
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    QByteArray bytes;
    for (const QString& l : lines) bytes += l.toUtf8() + "\r\n";
    QFile f(file);
    // A failed open or short write is only logged.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        LogLine("Couldn't write " + file);
}

// ---- closing --------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* Event) {
    if (Busy()) {
        if (!Prompts_->Question(this, "A command is still running. Cancel it and close the window?")) {
            Event->ignore();
            return;
        }
        // Closing_ makes RunWorkflow and IdleSession refuse new work while the run winds down.
        Closing_ = true;
        Worker_->RequestCancel();
        QEventLoop wait;
        connect(Worker_.get(), &TSessionWorker::Finished, &wait, &QEventLoop::quit);
        while (Busy()) wait.exec();
    }
    Closing_ = true;
    if (SourceIsSnapshot_) {
        Panels_[2]->setText("Removing temporary files");
        // The text is painted at once, since Close blocks while the scratch files are removed.
        SB_->repaint();
    }
    // The session drops a restored snapshot's scratch database and logs out.
    Worker_->Close();
    // The options are saved after the session has closed, whatever the run left behind.
    SaveOptions();
    Event->accept();
}

}  // namespace qm::ui

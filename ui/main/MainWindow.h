#pragma once
// The main window of the desktop program: the object lists, the two code
// views per kind, the "Sync script" editor, the log, and the commands that
// drive the session on its engine thread.

#include <QHash>
#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>

#include "engine/session/Options.h"
#include "engine/session/SyncSession.h"
#include "ui/main/AppPaths.h"

class QAction;
class QCheckBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QStandardItemModel;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class QsciScintilla;

namespace qm {
class IObjectModelFactory;
class TMacrosPage;
class TKeyringStore;
class TUserQuestions;
class TfrmAbout;
class TfrmCompareOptions;
class TfrmConnection;
class TfrmStat;
}  // namespace qm

namespace qm::ui {

class TCodePair;
class TCompareFilter;
class TCompareModel;
class TFindDialog;
class TPrompts;
class TResultBar;
class TSessionWorker;

struct TStartOptions {
    TAppPaths Paths;
    QString Source, Dest;  // --source / --dest CONN, or empty
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Prompts and Factory may be null (Qt's dialogs, the real object model).
    explicit TfrmMain(const TStartOptions& Start, TPrompts* Prompts = nullptr, IObjectModelFactory* Factory = nullptr,
                      QWidget* Parent = nullptr);
    ~TfrmMain() override;

    QAction* Action(const QString& Name) const { return Actions_.value(Name); }
    TOptions& Options() { return Options_; }
    const TAppPaths& Paths() const { return Paths_; }
    TSessionWorker& Worker() { return *Worker_; }
    bool Busy() const;
    bool SourceIsSnapshot() const { return SourceIsSnapshot_; }
    QTabWidget* Pages() const { return pcObjects_; }
    TCompareModel* Model(TObjectKind Kind) const;
    QTableView* ListView(TObjectKind Kind) const;
    TCodePair* CodeViews(TObjectKind Kind) const;
    QsciScintilla* SyncScriptEditor() const { return edSyncScript_; }
    QPlainTextEdit* LogView() const { return edLog_; }
    QString Panel(int I) const;
    TFindDialog* FindDialog() const { return FindDialog_; }
    TFindDialog* ReplaceDialog() const { return ReplaceDialog_; }

    // Runs the deferred start now (the timer does it once the loop runs).
    void DeferredStart();

    // The connection flow without a dialog: CONN texts as the command line
    // takes them. Asynchronous; the lists are filled by name when it worked.
    void ConnectTo(const QString& Source, const QString& Dest);

    // Workflow commands (also the actions' slots).
    void ConnectCommand();
    void CompareOptionsCommand();
    void StatisticsCommand();
    void CompareByName();
    void CompareByStructure();
    void CreateSyncScriptCommand();
    void SyncCommand();
    void ExecSyncScriptCommand();
    void CreateSnapshotCommand();
    void RestoreSnapshotCommand();
    void SwapCommand();
    void SaveSyncScript();
    void SetObjectState(bool Checked);
    void CancelCommand();

    void LoadOptions(const QString& FileName = {});
    void SaveOptions(const QString& FileName = {});
    void EnableObjects(bool Enabled);
    // How the last run ended, over the pages.
    TResultBar* ResultBar() const { return ResultBar_; }

signals:
    // After every workflow's last step on the GUI thread.
    void WorkflowDone();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TObjectPage;
    struct TRunState;

    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void CreatePages();
    void CreateObjectPage(TObjectKind Kind, const QString& Caption);
    void CreateStatusBar();
    void PadPageCaptions();
    void PageChanged();
    void PlaceProgressBar();
    void ResizeCodeViews();

    // Runs a workflow on the engine thread with the busy switch around it;
    // the window's ticks and options go in, the session's rows come back.
    // True once the engine thread has nothing left to do; dialogs that work on
    // the session may then use it from the GUI thread.
    bool IdleSession();
    // The window's options and ticks into the session.
    void PushToSession();
    void RunWorkflow(std::function<void(TSyncSession&)> Work, std::function<void()> Done = {});
    void ShowRowScripts(TObjectKind Kind);
    void LogLine(const QString& Line);
    void FindNext(TFindDialog* Dialog);
    void Replace(TFindDialog* Dialog, bool All);
    void FindInList(TObjectKind Kind);
    void ShowFind(bool WithReplace);
    int ObjectPageIndex() const;  // the kind of the active page, or -1
    void EditCommand(const std::function<void(QsciScintilla*)>& Command);
    bool RefuseIncompleteSource();
    // The counts per state of every list, the status bar's line for the
    // active page, and the hints of lists that have nothing to show.
    void UpdateSummaries();
    void ShowProgressCount(int Current, int Total);
    void WarnIncompleteRestore();

    TAppPaths Paths_;
    TStartOptions Start_;
    TPrompts* Prompts_;
    TOptions Options_;
    std::unique_ptr<TKeyringStore> Keyring_;
    std::unique_ptr<TUserQuestions> Questions_;
    std::unique_ptr<TSessionWorker> Worker_;
    std::shared_ptr<TRunState> State_;
    bool Started_ = false;
    bool Connected_ = false;
    bool SourceIsSnapshot_ = false;
    // Set while the source is a snapshot restored with failures.
    std::optional<TRestoreReport> IncompleteRestore_;
    bool Closing_ = false;
    int ShowGeneration_ = 0;
    QString SrcDBName_, DstDBName_;

    QHash<QString, QAction*> Actions_;
    QMenu *mnuCompare_ = nullptr, *mnuSync_ = nullptr, *mnuSnapshot_ = nullptr;
    QToolButton *tbCompare_ = nullptr, *tbSync_ = nullptr, *tbSnapshot_ = nullptr;
    QTabWidget* pcObjects_ = nullptr;
    std::array<std::unique_ptr<TObjectPage>, 4> ObjPages_;
    QsciScintilla* edSyncScript_ = nullptr;
    QPlainTextEdit* edLog_ = nullptr;
    TMacrosPage* MacrosPage_ = nullptr;
    QStatusBar* SB_ = nullptr;
    std::array<QLabel*, 3> Panels_{};
    QProgressBar* PB_ = nullptr;
    QToolButton* btnCancel_ = nullptr;
    QLabel* Summary_ = nullptr;
    QString ProcessText_;
    int CountCurrent_ = 0, CountTotal_ = 0;
    TResultBar* ResultBar_ = nullptr;
    TFindDialog* FindDialog_ = nullptr;
    TFindDialog* ReplaceDialog_ = nullptr;
    TfrmConnection* frmConnection_ = nullptr;
    TfrmCompareOptions* frmCompareOptions_ = nullptr;
    TfrmStat* frmStat_ = nullptr;
    TfrmAbout* frmAbout_ = nullptr;
};

}  // namespace qm::ui

#pragma once
// The "Macros" page of the main window: the macro editor over the error list,
// the New/Load/Save macros commands, and the macro program the session's
// script creation compiles and calls.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;
class QsciScintilla;

namespace qm {

class TMacroHooks;
class TQtUserQuestions;
class TSyncSession;

// Macro files as text: UTF-8, or windows-1251 when the bytes are not valid
// UTF-8 (files of older installations). Line ends are kept as they are.
QString DecodeMacroFile(const QByteArray& Bytes);
// The text with every line ending in CR LF, as UTF-8.
QByteArray EncodeMacroFile(const QString& Text);

class TMacrosPage : public QWidget {
    Q_OBJECT
public:
    // The session, when given, must outlive the page.
    explicit TMacrosPage(TSyncSession* Session, QWidget* Parent = nullptr);
    ~TMacrosPage() override;

    QsciScintilla* Editor() const { return Editor_; }
    QPlainTextEdit* ErrorMessages() const { return ErrorMessages_; }
    QSplitter* Splitter() const { return Splitter_; }

    // The commands, for the window's "Macros" menu and tool bar.
    QAction* csNewScript() const { return csNewScript_; }
    QAction* csLoad() const { return csLoad_; }
    QAction* csSave() const { return csSave_; }
    // The tool bar's "Save control script" button: a click saves the macros; its
    // drop-down offers SaveSyncScript and "Save macros".
    QToolButton* MakeSaveControlScriptButton(QAction* SaveSyncScript, QWidget* Parent);

    void NewScript();
    // False (after showing the error) when the file could not be read; the
    // editor is then empty.
    bool LoadFromFile(const QString& FileName);
    // False (after showing the error) when the file could not be written; the
    // editor keeps its text.
    bool SaveToFile(const QString& FileName);

    QString Text() const;
    void SetText(const QString& Text);
    // Hands the editor's text to the session, for a session on this thread. A
    // window whose session runs on an engine thread passes Text() along with the
    // work instead.
    void CommitMacroText();

    // The compile check of the text as it is; marks the lines with errors.
    void CheckNow();
    // Lines (from 1) the last check marked.
    QList<int> ErrorLines() const { return ErrorLines_; }
    // The hook warnings of the last check, one line each (empty when none).
    QString HookWarnings() const;
    // Where docs/MACROS.md is found: installed beside the program, or in the
    // source tree it was built from.
    static QString MacrosDocPath();

    // How the page asks; the defaults are file dialogs and a message box.
    std::function<QString()> OpenFileName;  // empty: cancelled
    std::function<QString()> SaveFileName;  // empty: cancelled
    std::function<void(const QString& Text)> ErrorBox;

    TMacroHooks& Hooks() { return *Hooks_; }
    // The page's Qt dialogs: the macros' dialogs, and the questions the window's
    // run context can ask.
    TQtUserQuestions& Questions() { return *Dialogs_; }

signals:
    // A line for the "Log" page (a hook not found or failing, a compile failure).
    void logLine(const QString& Line);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TSyncSession* Session_;
    QsciScintilla* Editor_;
    QPlainTextEdit* ErrorMessages_;
    QSplitter* Splitter_;
    QAction *csNewScript_, *csLoad_, *csSave_;
    QTimer* CheckTimer_;
    QLabel* Help_;
    QLabel* Warnings_;
    QWidget* Empty_ = nullptr;
    QList<int> ErrorLines_;
    std::unique_ptr<TMacroHooks> Hooks_;
    std::unique_ptr<TQtUserQuestions> Dialogs_;

    void AppendError(const QString& Line);
    void UpdateEmptyHint();
    void BringToFront();
};

}  // namespace qm

/*
 * Hosts the macro editor page: a code editor with line-number and marker margins above a read-only
 * error list, actions to create, load and save macro files, and a help link. The constructor wires
 * a TMacroHooks object into the session, so script creation reaches the page's log and error
 * callbacks. It also gives the run context the page's question dialogs unless some are already
 * set; the destructor takes both back only if they are still the page's. Each pause in typing
 * restarts a single-shot timer whose timeout compiles the text and marks error and warning lines.
 * Files are read as UTF-8, or else as Windows-1251, and written as UTF-8 with CRLF line ends.
 */
#include "ui/main/MacrosPage.h"

#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>
#include <unicode/ucnv.h>

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/session/SyncSession.h"
#include "macros/MacroEngine.h"
#include "macros/MacroHooks.h"
#include "ui/dialogs/QtUserQuestions.h"
#include "ui/main/ResultBar.h"

#ifndef QUILLMERE_DOCS_DIR
#define QUILLMERE_DOCS_DIR ""
#endif

namespace qm {

namespace {

// Marker numbers select bits in a margin's marker mask; margin 1 is the symbol margin beside the
// line numbers in margin 0.
constexpr int ErrorMarker = 0;
constexpr int WarningMarker = 1;
constexpr int ErrorMargin = 1;
// Used by both file dialogs; the first entry is the one selected at first.
const char* const Filter = "Script files (*.scr);;Pascal files (*.pas);;All files (*.*)";

QString FromWindows1251(const QByteArray& Bytes) {
    UErrorCode st = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("windows-1251", &st);
    // If the converter cannot be opened, the bytes are read as Latin-1, one character per byte.
    if (U_FAILURE(st)) return QString::fromLatin1(Bytes);
    // Windows-1251 maps each byte to one character, so a buffer of Bytes.size() UTF-16 units holds
    // the whole result.
    QString out(Bytes.size(), Qt::Uninitialized);
    const int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                    Bytes.constData(), static_cast<int32_t>(Bytes.size()), &st);
    ucnv_close(conv);
    // The not-terminated warning is expected, since the buffer has exactly the needed length and
    // no room for a terminator; any real failure falls back to Latin-1.
    if (U_FAILURE(st) && st != U_STRING_NOT_TERMINATED_WARNING) return QString::fromLatin1(Bytes);
    // Trimmed to the units actually written.
    out.resize(n);
    return out;
}

// The host unit every macro sees, as the script creation registers it.
void AddGlobalUnit(TMacroProgram& Program, TSyncSession* Session) {
    // Each name is bound to a callback that reads the session at call time; without a session both
    // yield empty strings.
    Program.AddHostUnit("Global", {{"SrcDBName",
                                    [Session] {
                                        return Session ? Session->SrcDBName() : std::string();
                                    }},
                                   {"DstDBName", [Session] {
                                        return Session ? Session->DstDBName() : std::string();
                                    }}});
}

}  // namespace

QString DecodeMacroFile(const QByteArray& Bytes) {
    // A stateless decoder over the whole buffer reports any invalid sequence through hasError.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(Bytes);
    if (!utf8.hasError()) return text;
    // Bytes that are not valid UTF-8 are taken as Windows-1251.
    return FromWindows1251(Bytes);
}

QByteArray EncodeMacroFile(const QString& Text) {
    QString t = Text;
    // Line ends are first made uniform as LF, so that the next step yields exactly one CRLF each;
    // e.g. "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    t.replace("\r\n", "\n").replace('\r', '\n');
    t.replace("\n", "\r\n");
    return t.toUtf8();
}

TMacrosPage::TMacrosPage(TSyncSession* Session, QWidget* Parent)
    : QWidget(Parent),
      Session_(Session),
      Hooks_(std::make_unique<TMacroHooks>()),
      Dialogs_(std::make_unique<TQtUserQuestions>(this)) {
    setObjectName("tsMacros");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Where the hooks and the language are described.
    Help_ = new QLabel(this);
    Help_->setObjectName("lblMacrosHelp");
    // The link points at the local help file that MacrosDocPath finds.
    Help_->setText(QString("Hooks, built-ins, limits and examples: <a href=\"%1\">MACROS.md</a>")
                       .arg(QUrl::fromLocalFile(MacrosDocPath()).toString()));
    Help_->setTextFormat(Qt::RichText);
    Help_->setContentsMargins(4, 2, 4, 2);
    // The label does not open links itself, so this handler passes each clicked link to the
    // desktop.
    connect(Help_, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    layout->addWidget(Help_);
    Warnings_ = new QLabel(this);
    Warnings_->setObjectName("lblHookWarnings");
    Warnings_->setWordWrap(true);
    Warnings_->setContentsMargins(4, 2, 4, 2);
    // Fixed colours keep the warnings readable whatever the theme.
    Warnings_->setStyleSheet("QLabel { background: #fff3cd; color: black; }");
    Warnings_->hide();
    layout->addWidget(Warnings_);
    Splitter_ = new QSplitter(Qt::Vertical, this);
    Splitter_->setObjectName("MacrosSplitter");
    layout->addWidget(Splitter_);

    Editor_ = new QsciScintilla(Splitter_);
    Editor_->setObjectName("MacrosEditor");
    Editor_->setUtf8(true);
    auto* lexer = new QsciLexerPascal(Editor_);
    // A family name plus a typewriter hint, so a fixed-width font is chosen where that family is
    // missing.
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    lexer->setDefaultFont(mono);
    lexer->setFont(mono);
    Editor_->setLexer(lexer);
    Editor_->setMarginType(0, QsciScintilla::NumberMargin);
    Editor_->setMarginLineNumbers(0, true);
    Editor_->setMarginsFont(mono);
    // Wide enough for five digits.
    Editor_->setMarginWidth(0, "00000");
    Editor_->setMarginType(ErrorMargin, QsciScintilla::SymbolMargin);
    Editor_->setMarginWidth(ErrorMargin, 14);
    Editor_->setMarginMarkerMask(ErrorMargin, 1 << ErrorMarker);
    Editor_->markerDefine(QsciScintilla::Circle, ErrorMarker);
    Editor_->setMarkerBackgroundColor(QColor(220, 40, 40), ErrorMarker);
    Editor_->setMarkerForegroundColor(QColor(150, 0, 0), ErrorMarker);
    // This mask replaces the one set above and lets the symbol margin show both error and warning
    // markers.
    Editor_->setMarginMarkerMask(ErrorMargin, (1 << ErrorMarker) | (1 << WarningMarker));
    Editor_->markerDefine(QsciScintilla::Circle, WarningMarker);
    Editor_->setMarkerBackgroundColor(QColor(240, 180, 0), WarningMarker);
    Editor_->setMarkerForegroundColor(QColor(150, 100, 0), WarningMarker);
    // Windows line ends match what EncodeMacroFile writes.
    Editor_->setEolMode(QsciScintilla::EolWindows);
    Editor_->setAutoIndent(true);
    Editor_->setTabWidth(4);

    ErrorMessages_ = new QPlainTextEdit(Splitter_);
    ErrorMessages_->setObjectName("ErrorMessages");
    ErrorMessages_->setReadOnly(true);
    ErrorMessages_->setLineWrapMode(QPlainTextEdit::NoWrap);
    Splitter_->addWidget(Editor_);
    Splitter_->addWidget(ErrorMessages_);
    Splitter_->setStretchFactor(0, 4);
    Splitter_->setStretchFactor(1, 1);
    // Neither pane can be dragged shut, so the error list stays reachable.
    Splitter_->setChildrenCollapsible(false);

    csNewScript_ = new QAction("New macros", this);
    csNewScript_->setObjectName("csNewScript");
    csNewScript_->setToolTip("Create new macros");
    csNewScript_->setStatusTip("Create new macros");
    csLoad_ = new QAction("Load macros", this);
    csLoad_->setObjectName("csLoad");
    csLoad_->setToolTip("Load macros");
    csLoad_->setStatusTip("Load macros");
    csSave_ = new QAction("Save macros", this);
    csSave_->setObjectName("csSave");
    csSave_->setToolTip("Save macros");
    csSave_->setStatusTip("Save macros");
    csSave_->setShortcut(QKeySequence("Ctrl+Alt+S"));
    // The shortcut works wherever the window has the focus, not only on this page.
    csSave_->setShortcutContext(Qt::ApplicationShortcut);
    connect(csNewScript_, &QAction::triggered, this, [this] { NewScript(); });
    connect(csLoad_, &QAction::triggered, this, [this] {
        const QString f = OpenFileName();
        if (!f.isEmpty()) LoadFromFile(f);
    });
    connect(csSave_, &QAction::triggered, this, [this] {
        const QString f = SaveFileName();
        if (!f.isEmpty()) SaveToFile(f);
    });

    // The file dialogs and the error box sit in replaceable function members, and the actions and
    // LoadFromFile and SaveToFile call through them rather than through a dialog directly.
    OpenFileName = [this] {
        QFileDialog dlg(this, "Load macros");
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilter(Filter);
        dlg.setDefaultSuffix("scr");
        // Cancel gives an empty name, which the actions take as no file chosen.
        return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
    };
    SaveFileName = [this] {
        QFileDialog dlg(this, "Save macros");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilter(Filter);
        dlg.setDefaultSuffix("scr");
        dlg.setOption(QFileDialog::ReadOnly, false);
        dlg.setSizeGripEnabled(true);
        return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
    };
    ErrorBox = [this](const QString& t) {
        QMessageBox::critical(this, "Error", t);
    };

    // The compile check waits for a pause in typing.
    CheckTimer_ = new QTimer(this);
    CheckTimer_->setSingleShot(true);
    // Fires 600 ms after the last edit, since each textChanged restarts the timer.
    CheckTimer_->setInterval(600);
    connect(CheckTimer_, &QTimer::timeout, this, [this] {
        // A page hidden when the timer fires skips the check; showEvent starts the timer again.
        if (isVisible()) CheckNow();
    });
    connect(Editor_, &QsciScintilla::textChanged, this, [this] {
        UpdateEmptyHint();
        if (isVisible()) CheckTimer_->start();
    });
    // An overlay on the editor's viewport, tied to the new-macros action; UpdateEmptyHint shows it
    // only while the text is blank.
    Empty_ = new ui::TEmptyHint(Editor_->viewport(),
                                "No macros yet. Macros rewrite the synchronisation script while it is generated.",
                                csNewScript_);
    UpdateEmptyHint();

    // The hooks get the page's dialogs and callbacks before the session is given them below.
    Hooks_->Dialogs = Dialogs_.get();
    Hooks_->OnLog = [this](const std::string& line) {
        // Relayed as a signal; the page does not show log lines itself.
        emit logLine(QString::fromStdString(line));
    };
    Hooks_->OnErrorList = [this](const std::string& line) {
        // Script creation may run on a worker; the list belongs to the GUI thread.
        QMetaObject::invokeMethod(
            this, [this, l = QString::fromStdString(line)] { AppendError(l); }, Qt::AutoConnection);
    };
    if (Session_) {
        // The database-name callbacks are set only when there is a session to read.
        Hooks_->SrcDBName = [s = Session_] {
            return s->SrcDBName();
        };
        Hooks_->DstDBName = [s = Session_] {
            return s->DstDBName();
        };
        // Script creation reaches this page's hooks through the session until the destructor
        // clears them.
        Session_->Macros = Hooks_.get();
        // Standalone, the page answers the run's questions itself; a window
        // that has its own sets them in the run context.
        if (!Session_->Context().Questions) Session_->Context().Questions = Dialogs_.get();
    }
}

TMacrosPage::~TMacrosPage() {
    if (!Session_) return;
    // Cleared only if they are still this page's, so a hooks object or question handler set by
    // another owner stays in place.
    if (Session_->Macros == Hooks_.get()) Session_->Macros = nullptr;
    if (Session_->Context().Questions == Dialogs_.get()) Session_->Context().Questions = nullptr;
}

QToolButton* TMacrosPage::MakeSaveControlScriptButton(QAction* SaveSyncScript, QWidget* Parent) {
    auto* b = new QToolButton(Parent);
    b->setObjectName("btnSaveControlScript");
    b->setText("Save control script");
    b->setToolTip("Save control script");
    // With MenuButtonPopup, a click on the button itself saves macros and the arrow opens the menu
    // of save actions.
    b->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(b);
    // The sync-script action is optional; without it the menu holds only the macro save.
    if (SaveSyncScript) menu->addAction(SaveSyncScript);
    menu->addAction(csSave_);
    b->setMenu(menu);
    connect(b, &QToolButton::clicked, csSave_, &QAction::trigger);
    return b;
}

QString TMacrosPage::Text() const {
    return Editor_->text();
}

void TMacrosPage::SetText(const QString& Text) {
    Editor_->setText(Text);
}

void TMacrosPage::CommitMacroText() {
    // Copies the editor text into the session as UTF-8; without a session nothing happens.
    if (Session_) Session_->MacroText = Text().toStdString();
}

void TMacrosPage::BringToFront() {
    // Climbs the parents until one sits in a QStackedWidget whose own parent is a QTabWidget,
    // which is how a tab widget holds its pages, and selects that page; outside any tab widget it
    // does nothing.
    for (QWidget* page = this; page && page->parentWidget(); page = page->parentWidget())
        if (qobject_cast<QStackedWidget*>(page->parentWidget()))
            if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget())) {
                tabs->setCurrentWidget(page);
                return;
            }
}

void TMacrosPage::NewScript() {
    // Replaces whatever is there without asking.
    SetText(QString::fromStdString(NewMacroTemplate()));
    BringToFront();
}

bool TMacrosPage::LoadFromFile(const QString& FileName) {
    // The editor is cleared before opening, so a failed load leaves it empty.
    Editor_->clear();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ErrorBox(QString("Cannot open file \"%1\". %2").arg(FileName, f.errorString()));
        return false;
    }
    const QByteArray bytes = f.readAll();
    // A read error after a successful open is reported apart from an open failure.
    if (f.error() != QFileDevice::NoError) {
        ErrorBox(QString("Cannot read file \"%1\". %2").arg(FileName, f.errorString()));
        return false;
    }
    SetText(DecodeMacroFile(bytes));
    return true;
}

bool TMacrosPage::SaveToFile(const QString& FileName) {
    // Written beside and moved over the old file, so a failure leaves it whole.
    QSaveFile f(FileName);
    // A failure of open, write or commit reports the error; only commit replaces the target file.
    if (!f.open(QIODevice::WriteOnly) || f.write(EncodeMacroFile(Text())) < 0 || !f.commit()) {
        ErrorBox(QString("Cannot create file \"%1\". %2").arg(FileName, f.errorString()));
        return false;
    }
    return true;
}

QString TMacrosPage::MacrosDocPath() {
    // The installed layout: the doc directory relative to the executable's directory.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/doc/quillmere/MACROS.md");
    if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
    return QString(QUILLMERE_DOCS_DIR) + "/MACROS.md";
}

QString TMacrosPage::HookWarnings() const {
    // Empty while no warning is shown.
    return Warnings_->isVisibleTo(this) ? Warnings_->text() : QString();
}

void TMacrosPage::UpdateEmptyHint() {
    if (Empty_) Empty_->setVisible(Editor_->text().trimmed().isEmpty());
}

void TMacrosPage::AppendError(const QString& Line) {
    ErrorMessages_->appendPlainText(Line);
}

void TMacrosPage::CheckNow() {
    // Stops a pending timer so a direct call is not followed by a second check.
    CheckTimer_->stop();
    Editor_->markerDeleteAll(ErrorMarker);
    Editor_->markerDeleteAll(WarningMarker);
    ErrorLines_.clear();
    Warnings_->hide();
    // A fresh program each time, with the same Global unit that script creation registers, so
    // SrcDBName and DstDBName compile here.
    TMacroProgram program;
    AddGlobalUnit(program, Session_);
    try {
        program.Compile(Text().toStdString());
    } catch (const std::exception&) {
        // A text the compiler cannot take at all marks nothing.
        return;
    }
    QStringList warnings;
    for (const pas::TMessage& m : CheckHookSignatures(program)) {
        warnings << QString::fromStdString(m.ToString());
        // Message lines count from 1 and editor lines from 0; a line of 0 or less has no place to
        // mark.
        if (m.Pos.Line > 0) Editor_->markerAdd(m.Pos.Line - 1, WarningMarker);
    }
    Warnings_->setText(warnings.join("\n"));
    Warnings_->setVisible(!warnings.isEmpty());
    for (const pas::TMessage& m : program.MessageList()) {
        // Only errors with a known line are marked, with one marker per line however many errors
        // it has.
        if (m.Kind != pas::TMessageKind::Error || m.Pos.Line <= 0 || ErrorLines_.contains(m.Pos.Line)) continue;
        ErrorLines_ << m.Pos.Line;
        Editor_->markerAdd(m.Pos.Line - 1, ErrorMarker);
    }
}

void TMacrosPage::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Showing the page schedules a check after the usual delay, since edits made while it was
    // hidden started none.
    CheckTimer_->start();
}

}  // namespace qm

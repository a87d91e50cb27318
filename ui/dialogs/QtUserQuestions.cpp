/*
 * Shows confirmations, messages and an input box as modal Qt dialogs, always on the GUI thread.
 * OnGuiThread runs a dialog directly when already on that thread, otherwise posts it to the
 * application object with a blocking queued call so the asking thread waits for the answer. Box
 * builds the message boxes; every dialog is named MacroDialog.
 */
#include "ui/dialogs/QtUserQuestions.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

namespace qm {

namespace {

// Runs Fn on the GUI thread and returns its result; the calling worker waits.
template <class F>
auto OnGuiThread(F&& Fn) -> decltype(Fn()) {
    auto* app = QCoreApplication::instance();
    // Without an application object there is no GUI thread to show anything on.
    if (!app) throw TMacroDialogError("No user interface to show the dialog");
    // A blocking queued call from the GUI thread to itself would deadlock, so the dialog runs
    // directly.
    if (QThread::currentThread() == app->thread()) return Fn();
    // The result is default-built first and then filled by the queued call; capturing by reference
    // works because this thread blocks until the call returns.
    decltype(Fn()) result{};
    QMetaObject::invokeMethod(
        app, [&] { result = Fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

int Box(QWidget* Parent, QMessageBox::Icon Icon, const QString& Title, const std::string& Text,
        QMessageBox::StandardButtons Buttons) {
    QMessageBox box(Icon, Title, Q(Text), Buttons, Parent);
    box.setObjectName("MacroDialog");
    return box.exec();
}

}  // namespace

bool TQtUserQuestions::Confirm(const std::string& Question) {
    return OnGuiThread([&] {
        // Only Yes counts as consent; No or closing the box gives false.
        return Box(Parent_, QMessageBox::Question, "Confirm", Question, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    });
}

void TQtUserQuestions::ShowMessage(const std::string& text) {
    // The button pressed is discarded; OnGuiThread still needs a value-returning function, hence
    // the return.
    OnGuiThread([&] { return Box(Parent_, QMessageBox::NoIcon, "Quillmere", text, QMessageBox::Ok); });
}

void TQtUserQuestions::ErrorDlg(const std::string& text) {
    OnGuiThread([&] { return Box(Parent_, QMessageBox::Critical, "Error", text, QMessageBox::Ok); });
}

void TQtUserQuestions::InformationDlg(const std::string& text) {
    OnGuiThread([&] { return Box(Parent_, QMessageBox::Information, "Information", text, QMessageBox::Ok); });
}

bool TQtUserQuestions::QuestionDlg(const std::string& text) {
    return OnGuiThread([&] {
        return Box(Parent_, QMessageBox::Question, "Confirm", text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    });
}

bool TQtUserQuestions::OkCancelDlg(const std::string& text) {
    return OnGuiThread([&] {
        return Box(Parent_, QMessageBox::Question, "Confirm", text, QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    });
}

std::string TQtUserQuestions::InputBox(const std::string& caption, const std::string& prompt,
                                       const std::string& defaultValue) {
    return OnGuiThread([&] {
        QInputDialog dlg(Parent_);
        dlg.setObjectName("MacroDialog");
        dlg.setWindowTitle(Q(caption));
        dlg.setLabelText(Q(prompt));
        dlg.setTextValue(Q(defaultValue));
        // Cancelling returns the default value unchanged, so the caller cannot tell a cancel from
        // accepting the default.
        return dlg.exec() == QDialog::Accepted ? dlg.textValue().toStdString() : defaultValue;
    });
}

}  // namespace qm

/*
 * Puts the window's questions and file dialogs on Qt's standard dialogs behind the TPrompts
 * interface. Each call builds its dialog, runs it modally and turns the result into a string or a
 * bool. An empty string means the file dialog was cancelled, and false means No or Cancel.
 * DefaultPrompts hands out one shared instance.
 */
#include "ui/main/Prompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm::ui {

namespace {

class TQtPrompts : public TPrompts {
public:
    QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& PresetPath, const QString& Filter,
                         const QString& DefaultSuffix, bool ConfirmOverwrite) override {
        // A dialog object, rather than the static helper, so that the default suffix and the
        // overwrite option can be set before it runs.
        QFileDialog d(Parent, Caption, PresetPath, Filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(DefaultSuffix);
        // The option is the inverse of the flag, so ConfirmOverwrite true leaves Qt's overwrite
        // question on.
        d.setOption(QFileDialog::DontConfirmOverwrite, !ConfirmOverwrite);
        d.setOption(QFileDialog::ReadOnly, false);
        // Both a cancelled dialog and an accepted one with no selected file give the empty string.
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
        return d.selectedFiles().first();
    }
    QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder,
                         const QString& Filter) override {
        return QFileDialog::getOpenFileName(Parent, Caption, Folder, Filter);
    }
    bool Question(QWidget* Parent, const QString& Text) override {
        // No is the default button, so pressing Enter declines.
        return QMessageBox::warning(Parent, "Quillmere", Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    // The report in a box of its own, fixed pitch and scrolling, so that a
    // long one neither overflows the screen nor hides the question.
    bool ReportQuestion(QWidget* Parent, const QString& Report, const QString& Text) override {
        // Every child widget is parented to the dialog on the stack, so all are freed when the
        // call returns.
        QDialog d(Parent);
        d.setObjectName("dlgConfirmReport");
        d.setWindowTitle("Quillmere");
        auto* layout = new QVBoxLayout(&d);
        auto* heading = new QLabel("<b>This run would lose data on the destination:</b>", &d);
        layout->addWidget(heading);
        auto* report = new QPlainTextEdit(Report, &d);
        report->setObjectName("edReport");
        report->setAccessibleName("Report");
        report->setReadOnly(true);
        report->setLineWrapMode(QPlainTextEdit::NoWrap);
        report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        layout->addWidget(report);
        auto* question = new QLabel(Text, &d);
        question->setWordWrap(true);
        layout->addWidget(question);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, &d);
        // No is the default here as well. The Yes button has the accept role, so only Yes reaches
        // accepted and makes exec return Accepted.
        buttons->button(QDialogButtonBox::No)->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        layout->addWidget(buttons);
        d.resize(720, 420);
        return d.exec() == QDialog::Accepted;
    }
    void Error(QWidget* Parent, const QString& Text) override { QMessageBox::critical(Parent, "Quillmere", Text); }
    void Warning(QWidget* Parent, const QString& Text) override { QMessageBox::warning(Parent, "Quillmere", Text); }
};

}  // namespace

TPrompts& DefaultPrompts() {
    // A function-local static, created on first use and kept until the program ends.
    static TQtPrompts prompts;
    return prompts;
}

}  // namespace qm::ui

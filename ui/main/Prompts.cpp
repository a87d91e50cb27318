#include "ui/main/Prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace qm::ui {

namespace {

class TQtPrompts : public TPrompts {
public:
    QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& PresetPath, const QString& Filter,
                         const QString& DefaultSuffix, bool ConfirmOverwrite) override {
        QFileDialog d(Parent, Caption, PresetPath, Filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(DefaultSuffix);
        d.setOption(QFileDialog::DontConfirmOverwrite, !ConfirmOverwrite);
        d.setOption(QFileDialog::ReadOnly, false);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
        return d.selectedFiles().first();
    }
    QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder,
                         const QString& Filter) override {
        return QFileDialog::getOpenFileName(Parent, Caption, Folder, Filter);
    }
    bool Question(QWidget* Parent, const QString& Text) override {
        return QMessageBox::warning(Parent, "Quillmere", Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    void Error(QWidget* Parent, const QString& Text) override { QMessageBox::critical(Parent, "Quillmere", Text); }
    void Warning(QWidget* Parent, const QString& Text) override { QMessageBox::warning(Parent, "Quillmere", Text); }
};

}  // namespace

TPrompts& DefaultPrompts() {
    static TQtPrompts prompts;
    return prompts;
}

}  // namespace qm::ui

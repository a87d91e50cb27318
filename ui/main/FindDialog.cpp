/*
 * Builds a non-modal find or replace dialog from line edits, two option boxes and a direction
 * group. It reports button clicks only as signals: FindNext, and ReplaceRequested with true for
 * Replace All. The dialog does no searching itself. Whoever listens reads the getters for the
 * text, options and direction at each signal.
 */
#include "ui/main/FindDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qm::ui {

TFindDialog::TFindDialog(bool WithReplace, QWidget* Parent) : QDialog(Parent), Replace_(WithReplace) {
    setObjectName(WithReplace ? "ReplaceDialog" : "FindDialog");
    setWindowTitle(WithReplace ? "Replace" : "Find");
    // Non-modal, so the user can keep working in the editor while the dialog stays open.
    setModal(false);
    auto* form = new QFormLayout;
    edFind_ = new QLineEdit(this);
    edFind_->setObjectName("edFindText");
    // The ampersand marks the mnemonic letter; the form layout makes the row label the edit's
    // buddy, so Alt+N focuses it.
    form->addRow("Fi&nd what:", edFind_);
    if (WithReplace) {
        // The replace edit exists only in the replace dialog; ReplaceText returns an empty string
        // otherwise.
        edReplace_ = new QLineEdit(this);
        edReplace_->setObjectName("edReplaceText");
        form->addRow("Re&place with:", edReplace_);
    }
    chkWord_ = new QCheckBox("Match &whole word only", this);
    chkWord_->setObjectName("chkWholeWord");
    chkCase_ = new QCheckBox("Match &case", this);
    chkCase_->setObjectName("chkMatchCase");
    auto* dir = new QGroupBox("Direction", this);
    rbUp_ = new QRadioButton("&Up", dir);
    rbDown_ = new QRadioButton("&Down", dir);
    // Down is the default, and in the find dialog, with the group disabled, it is the only
    // direction.
    rbDown_->setChecked(true);
    auto* dirLayout = new QHBoxLayout(dir);
    dirLayout->addWidget(rbUp_);
    dirLayout->addWidget(rbDown_);
    // The find dialog searches down only.
    if (!WithReplace) dir->setEnabled(false);
    auto* opts = new QHBoxLayout;
    auto* boxes = new QVBoxLayout;
    boxes->addWidget(chkWord_);
    boxes->addWidget(chkCase_);
    opts->addLayout(boxes);
    opts->addWidget(dir);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    auto* next = buttons->addButton("&Find Next", QDialogButtonBox::ActionRole);
    next->setObjectName("btnFindNext");
    // The default button, so Enter in the find edit triggers FindNext.
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, &TFindDialog::FindNext);
    if (WithReplace) {
        auto* one = buttons->addButton("&Replace", QDialogButtonBox::ActionRole);
        one->setObjectName("btnReplace");
        connect(one, &QPushButton::clicked, this, [this] { emit ReplaceRequested(false); });
        auto* all = buttons->addButton("Replace &All", QDialogButtonBox::ActionRole);
        all->setObjectName("btnReplaceAll");
        connect(all, &QPushButton::clicked, this, [this] { emit ReplaceRequested(true); });
    }
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // Cancel only hides the dialog, so its texts and options remain when it is shown again.
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);

    auto* left = new QVBoxLayout;
    left->addLayout(form);
    left->addLayout(opts);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addWidget(buttons);
}

QString TFindDialog::FindText() const {
    return edFind_->text();
}
QString TFindDialog::ReplaceText() const {
    // Empty in the find dialog, which has no replace edit.
    return edReplace_ ? edReplace_->text() : QString();
}
bool TFindDialog::MatchCase() const {
    return chkCase_->isChecked();
}
bool TFindDialog::WholeWord() const {
    return chkWord_->isChecked();
}
bool TFindDialog::Down() const {
    return rbDown_->isChecked();
}

}  // namespace qm::ui

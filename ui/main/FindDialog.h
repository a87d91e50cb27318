#pragma once
// The non-modal Find and Find && Replace dialogs of the main window.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QPushButton;

namespace qm::ui {

class TFindDialog : public QDialog {
    Q_OBJECT
public:
    // WithReplace makes the replace dialog; the find dialog's direction is
    // fixed to down.
    TFindDialog(bool WithReplace, QWidget* Parent = nullptr);

    QString FindText() const;
    QString ReplaceText() const;
    bool MatchCase() const;
    bool WholeWord() const;
    bool Down() const;
    bool IsReplace() const { return Replace_; }

    QLineEdit* FindEdit() const { return edFind_; }
    QLineEdit* ReplaceEdit() const { return edReplace_; }
    QCheckBox* MatchCaseBox() const { return chkCase_; }
    QCheckBox* WholeWordBox() const { return chkWord_; }
    QRadioButton* UpButton() const { return rbUp_; }

signals:
    void FindNext();
    void ReplaceRequested(bool All);

private:
    bool Replace_;
    QLineEdit *edFind_ = nullptr, *edReplace_ = nullptr;
    QCheckBox *chkCase_ = nullptr, *chkWord_ = nullptr;
    QRadioButton *rbUp_ = nullptr, *rbDown_ = nullptr;
};

}  // namespace qm::ui

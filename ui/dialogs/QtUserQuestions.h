#pragma once
// The questions a run asks the user (the sync confirmation, the dialogs a
// macro can show) as Qt message and input boxes. Workflows run on the engine
// thread: each dialog is then shown on the GUI thread while the engine waits
// for the answer.

#include "engine/session/UserQuestions.h"
#include "macros/MacroDialogs.h"

class QWidget;

namespace qm {

// The run context's questions; the macros' dialogs go to them too.
class TQtUserQuestions : public TUserQuestions {
public:
    explicit TQtUserQuestions(QWidget* Parent = nullptr) : Parent_(Parent) {}

    // "Are you sure ...?" with Yes and No.
    bool Confirm(const std::string& Question) override;

    void ShowMessage(const std::string& text) override;
    void ErrorDlg(const std::string& text) override;
    void InformationDlg(const std::string& text) override;
    bool QuestionDlg(const std::string& text) override;
    bool OkCancelDlg(const std::string& text) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultValue) override;

private:
    QWidget* Parent_;
};

}  // namespace qm

#pragma once
// Questions that must reach the user from inside a run: the synchronisation
// confirmation and the dialogs a macro can show. The driver implements them;
// the desktop program answers on its GUI thread (the engine thread blocks until
// then), the command line from its terminal.

#include <string>

namespace qm {

class TUserQuestions {
public:
    virtual ~TUserQuestions() = default;
    // The synchronisation confirmation; true goes on.
    virtual bool Confirm(const std::string& Question) = 0;
    // The confirmation with the report of what the run would lose above it;
    // by default the two as one text.
    virtual bool ConfirmWithReport(const std::string& Report, const std::string& Question) {
        return Confirm(Report + "\n" + Question);
    }
    virtual void ShowMessage(const std::string& Text) = 0;
    virtual void ErrorDlg(const std::string& Text) = 0;
    virtual void InformationDlg(const std::string& Text) = 0;
    // True for Yes.
    virtual bool QuestionDlg(const std::string& Text) = 0;
    // True for OK.
    virtual bool OkCancelDlg(const std::string& Text) = 0;
    // The text entered; the default when the user cancels.
    virtual std::string InputBox(const std::string& Caption, const std::string& Prompt,
                                 const std::string& DefaultValue) = 0;
};

}  // namespace qm

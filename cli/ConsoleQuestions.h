#pragma once
// The user questions of a run on the command line: messages go to the output
// stream; questions are answered from the input stream while it is
// interactive, and fail cleanly otherwise.

#include <functional>
#include <iosfwd>
#include <string>

#include "engine/session/UserQuestions.h"

namespace qm::cli {

class TConsoleQuestions : public TUserQuestions {
public:
    TConsoleQuestions();  // std::cin / std::cerr, interactive when stdin is a terminal
    TConsoleQuestions(std::istream& In, std::ostream& Out, bool Interactive);

    // Answered yes without asking (--yes).
    bool AssumeYes = false;
    // Set when a confirmation was needed but there was nobody to ask.
    bool ConfirmUnanswered = false;
    // Called before anything is written, e.g. to clear a progress bar.
    std::function<void()> OnBeforeOutput;

    bool Confirm(const std::string& Question) override;
    void ShowMessage(const std::string& Text) override;
    void ErrorDlg(const std::string& Text) override;
    void InformationDlg(const std::string& Text) override;
    bool QuestionDlg(const std::string& Text) override;
    bool OkCancelDlg(const std::string& Text) override;
    std::string InputBox(const std::string& Caption, const std::string& Prompt,
                         const std::string& DefaultValue) override;

private:
    std::istream& In_;
    std::ostream& Out_;
    bool Interactive_;

    std::string ReadAnswer(const std::string& Dialog, const std::string& Prompt);
    bool AskChoice(const std::string& Dialog, const std::string& Text, const char* Yes, const char* No);
};

}  // namespace qm::cli

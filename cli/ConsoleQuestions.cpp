#include "cli/ConsoleQuestions.h"

#include <unistd.h>

#include <iostream>

#include "macros/MacroDialogs.h"
#include "macros/PasTypes.h"

namespace qm::cli {

TConsoleQuestions::TConsoleQuestions() : TConsoleQuestions(std::cin, std::cerr, isatty(STDIN_FILENO) != 0) {}

TConsoleQuestions::TConsoleQuestions(std::istream& In, std::ostream& Out, bool Interactive)
    : In_(In), Out_(Out), Interactive_(Interactive) {}

bool TConsoleQuestions::Confirm(const std::string& Question) {
    if (AssumeYes) return true;
    if (!Interactive_) {
        // Nobody to ask: the run does not go on, and the caller says why.
        ConfirmUnanswered = true;
        return false;
    }
    if (OnBeforeOutput) OnBeforeOutput();
    Out_ << Question << " [y/N] " << std::flush;
    std::string answer;
    std::getline(In_, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void TConsoleQuestions::ShowMessage(const std::string& Text) {
    if (OnBeforeOutput) OnBeforeOutput();
    Out_ << Text << std::endl;
}
void TConsoleQuestions::ErrorDlg(const std::string& Text) {
    if (OnBeforeOutput) OnBeforeOutput();
    Out_ << "Error: " << Text << std::endl;
}
void TConsoleQuestions::InformationDlg(const std::string& Text) {
    if (OnBeforeOutput) OnBeforeOutput();
    Out_ << "Information: " << Text << std::endl;
}

std::string TConsoleQuestions::ReadAnswer(const std::string& Dialog, const std::string& Prompt) {
    if (!Interactive_) throw TMacroDialogError(Dialog + " needs an answer, but standard input is not a terminal");
    if (OnBeforeOutput) OnBeforeOutput();
    Out_ << Prompt << std::flush;
    std::string line;
    if (!std::getline(In_, line)) throw TMacroDialogError(Dialog + " got no answer: standard input ended");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool TConsoleQuestions::AskChoice(const std::string& Dialog, const std::string& Text, const char* Yes, const char* No) {
    for (;;) {
        std::string a = pas::LowerAscii(ReadAnswer(Dialog, Text + " [" + Yes + "/" + No + "] "));
        if (a == Yes || (a.size() == 1 && a[0] == Yes[0])) return true;
        if (a == No || (a.size() == 1 && a[0] == No[0])) return false;
    }
}

bool TConsoleQuestions::QuestionDlg(const std::string& Text) {
    return AskChoice("QuestionDlg", Text, "yes", "no");
}

bool TConsoleQuestions::OkCancelDlg(const std::string& Text) {
    return AskChoice("OkCancelDlg", Text, "ok", "cancel");
}

std::string TConsoleQuestions::InputBox(const std::string& Caption, const std::string& Prompt,
                                        const std::string& DefaultValue) {
    std::string a = ReadAnswer("InputBox", Caption + ": " + Prompt + " [" + DefaultValue + "] ");
    return a.empty() ? DefaultValue : a;
}

}  // namespace qm::cli

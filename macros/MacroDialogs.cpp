/*
 * Answers a macro's dialogs on a console: messages and errors are written to the output stream,
 * while questions and input boxes write a prompt and read one line from the input stream. The
 * default constructor uses standard input and standard error, and counts as interactive only when
 * standard input is a terminal. Without an interactive input, or once input ends, every question
 * throws TMacroDialogError instead of inventing an answer.
 */
#include "macros/MacroDialogs.h"

#include <unistd.h>

#include <iostream>

#include "engine/server/TextHelpers.h"
#include "macros/PasTypes.h"

namespace qm {

TConsoleMacroDialogs::TConsoleMacroDialogs() : TConsoleMacroDialogs(std::cin, std::cerr, isatty(STDIN_FILENO) != 0) {}

TConsoleMacroDialogs::TConsoleMacroDialogs(std::istream& in, std::ostream& out, bool interactive)
    : In(in), Out(out), Interactive(interactive) {}

void TConsoleMacroDialogs::ShowMessage(const std::string& text) {
    Out << text << std::endl;
}
void TConsoleMacroDialogs::ErrorDlg(const std::string& text) {
    Out << "Error: " << text << std::endl;
}
void TConsoleMacroDialogs::InformationDlg(const std::string& text) {
    Out << "Information: " << text << std::endl;
}

std::string TConsoleMacroDialogs::ReadAnswer(const std::string& dialog, const std::string& prompt) {
    if (!Interactive) throw TMacroDialogError(dialog + " needs an answer, but standard input is not a terminal");
    Out << prompt << std::flush;
    std::string line;
    if (!std::getline(In, line)) throw TMacroDialogError(dialog + " got no answer: standard input ended");
    // Drops a trailing carriage return so that a line ended by CRLF compares equal to the bare
    // answer.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool TConsoleMacroDialogs::AskChoice(const std::string& dialog, const std::string& text, const char* yes,
                                     const char* no) {
    for (;;) {
        std::string a = AsciiLowerCase(ReadAnswer(dialog, text + " [" + yes + "/" + no + "] "));
        // Takes the whole word or its first letter after lower-casing: with yes/no, 'Y' or 'yes'
        // gives true and 'n' gives false, and any other answer asks again.
        if (a == yes || (a.size() == 1 && a[0] == yes[0])) return true;
        if (a == no || (a.size() == 1 && a[0] == no[0])) return false;
    }
}

bool TConsoleMacroDialogs::QuestionDlg(const std::string& text) {
    return AskChoice("QuestionDlg", text, "yes", "no");
}

bool TConsoleMacroDialogs::OkCancelDlg(const std::string& text) {
    return AskChoice("OkCancelDlg", text, "ok", "cancel");
}

std::string TConsoleMacroDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                           const std::string& defaultValue) {
    std::string a = ReadAnswer("InputBox", caption + ": " + prompt + " [" + defaultValue + "] ");
    // An empty line keeps the default shown in the brackets.
    return a.empty() ? defaultValue : a;
}

}  // namespace qm

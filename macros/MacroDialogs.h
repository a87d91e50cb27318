#pragma once
// The simple dialogs a macro can show. The desktop program implements them with
// real dialogs; the command line answers from standard input.

#include <iosfwd>
#include <stdexcept>
#include <string>

namespace qm {

// Raised by an implementation that cannot get an answer; the macro sees a
// run-time error with this message.
class TMacroDialogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMacroDialogs {
public:
    virtual ~TMacroDialogs() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void ErrorDlg(const std::string& text) = 0;
    virtual void InformationDlg(const std::string& text) = 0;
    // True for Yes.
    virtual bool QuestionDlg(const std::string& text) = 0;
    // True for OK.
    virtual bool OkCancelDlg(const std::string& text) = 0;
    // The text entered; the default when the user cancels.
    virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& defaultValue) = 0;
};

// Messages go to the output stream; questions are answered from the input
// stream while it is interactive, and fail cleanly otherwise.
class TConsoleMacroDialogs : public TMacroDialogs {
public:
    TConsoleMacroDialogs();  // std::cin / std::cerr, interactive when stdin is a terminal
    TConsoleMacroDialogs(std::istream& in, std::ostream& out, bool interactive);

    void ShowMessage(const std::string& text) override;
    void ErrorDlg(const std::string& text) override;
    void InformationDlg(const std::string& text) override;
    bool QuestionDlg(const std::string& text) override;
    bool OkCancelDlg(const std::string& text) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultValue) override;

private:
    std::istream& In;
    std::ostream& Out;
    bool Interactive;

    std::string ReadAnswer(const std::string& dialog, const std::string& prompt);
    bool AskChoice(const std::string& dialog, const std::string& text, const char* yes, const char* no);
};

}  // namespace qm

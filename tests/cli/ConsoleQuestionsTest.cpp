// The command line's answers to the questions of a run: macro dialogs and the
// synchronisation confirmation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/ConsoleQuestions.h"
#include "macros/MacroEngine.h"

namespace qm::cli {
namespace {

using testing::HasSubstr;

// Compiles the script with the given dialogs attached, then prepares and runs its main block and
// returns what WriteLn wrote. A failed compile is reported with the compiler's messages.
std::string RunMain(const std::string& text, TUserQuestions* dialogs) {
    TMacroProgram prog;
    prog.SetDialogs(dialogs);
    EXPECT_TRUE(prog.Compile(text)) << testing::PrintToString(prog.Messages());
    prog.Prepare();
    prog.RunMain();
    return prog.Output();
}

// Returns the text of a TMacroError raised by the run, or an empty string when the run ends
// normally. Any other exception type passes out to the test.
std::string RuntimeError(const std::string& text, TUserQuestions* dialogs) {
    try {
        RunMain(text, dialogs);
    } catch (const TMacroError& e) {
        return e.what();
    }
    return "";
}

TEST(ConsoleQuestions, AnswersFromAnInteractiveInput) {
    // Only the last three lines can be traced to one call each: the empty line makes the first
    // InputBox return its default, 'Chosen' is returned by the second, and 'c' makes OkCancelDlg
    // false.
    std::istringstream in("maybe\ny\n\nChosen\nc\n");
    std::ostringstream out;
    // The third argument marks the input as interactive; the other tests pass false for the case
    // without a terminal.
    TConsoleQuestions dialogs(in, out, true);
    std::string output = RunMain(R"(
        begin
          ShowMessage('hello');
          if QuestionDlg('Proceed?') then WriteLn('yes');
          WriteLn(InputBox('Title', 'Name', 'Default'));
          WriteLn(InputBox('Title', 'Name', 'Default'));
          if not OkCancelDlg('Sure?') then WriteLn('cancelled');
          ErrorDlg('bad'); InformationDlg('fyi');
        end.)",
                                 &dialogs);
    // The program's output holds only WriteLn text. Prompts and messages go to the dialogs' own
    // stream, which is checked separately.
    EXPECT_EQ(output, "yes\nDefault\nChosen\ncancelled\n");
    EXPECT_THAT(out.str(), HasSubstr("hello\n"));
    EXPECT_THAT(out.str(), HasSubstr("Proceed? [yes/no]"));
    EXPECT_THAT(out.str(), HasSubstr("Error: bad\n"));
    EXPECT_THAT(out.str(), HasSubstr("Information: fyi\n"));
}

TEST(ConsoleQuestions, QuestionsWithoutATerminalFailCleanly) {
    std::istringstream in("y\n");
    std::ostringstream out;
    // Without a terminal, messages are still printed, but any call that needs an answer raises an
    // error instead of reading the input that is there.
    TConsoleQuestions dialogs(in, out, false);
    EXPECT_EQ(RunMain("begin ShowMessage('shown anyway'); end.", &dialogs), "");
    EXPECT_EQ(out.str(), "shown anyway\n");
    EXPECT_THAT(RuntimeError("begin\n  if QuestionDlg('Go?') then WriteLn('x');\nend.", &dialogs),
                HasSubstr("(2:6): QuestionDlg needs an answer, but standard input is not a terminal"));
    std::istringstream empty("");
    // An interactive input that is already at its end gives a different error from the missing
    // terminal.
    TConsoleQuestions ended(empty, out, true);
    EXPECT_THAT(RuntimeError("begin WriteLn(InputBox('a', 'b', 'c')); end.", &ended),
                HasSubstr("standard input ended"));
}

TEST(ConsoleQuestions, ConfirmAsksOnATerminalAndNeverWithoutOne) {
    struct Case {
        std::string Input;
        bool Interactive, AssumeYes, Answer, Unanswered;
        const char* Shown;
    };
    // The prompt is shown only when interactive. 'Yes' counts as yes, and an empty line counts as
    // no. Without a terminal and without AssumeYes, the answer is no and ConfirmUnanswered is set.
    // With AssumeYes, the answer is yes with nothing read or shown.
    const Case cases[] = {
        {"y\n", true, false, true, false, "Go on? [y/N] "},
        {"Yes\n", true, false, true, false, "Go on? [y/N] "},
        {"\n", true, false, false, false, "Go on? [y/N] "},
        {"n\n", true, false, false, false, "Go on? [y/N] "},
        {"y\n", false, false, false, true, ""},
        {"", false, true, true, false, ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.Input);
        std::ostringstream out;
        TConsoleQuestions q(in, out, c.Interactive);
        q.AssumeYes = c.AssumeYes;
        EXPECT_EQ(q.Confirm("Go on?"), c.Answer) << c.Input;
        EXPECT_EQ(q.ConfirmUnanswered, c.Unanswered) << c.Input;
        EXPECT_EQ(out.str(), c.Shown) << c.Input;
    }
}

}  // namespace
}  // namespace qm::cli

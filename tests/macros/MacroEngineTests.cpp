// The host side of the macro language: procedures found and called by name,
// parameters set and read back, host variables, dialogs, files, limits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "macros/MacroDialogs.h"
#include "macros/MacroEngine.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Compiles and prepares; fails the test on any compile error.
void Load(TMacroProgram& prog, const std::string& text) {
    // A fatal assertion here ends only this helper, and it prints the compile messages so a
    // failing test shows why the source was rejected.
    ASSERT_TRUE(prog.Compile(text)) << testing::PrintToString(prog.Messages());
    prog.Prepare();
}

// Dialogs are attached before compiling. A null pointer means the program has none, so dialog
// routines fail at run time. Output() gathers everything the main block wrote with Write and
// WriteLn.
std::string RunMain(const std::string& text, TMacroDialogs* dialogs = nullptr) {
    TMacroProgram prog;
    prog.SetDialogs(dialogs);
    Load(prog, text);
    prog.RunMain();
    return prog.Output();
}

// Returns the text of the TMacroError the main block threw, or an empty string if it ran through.
// Callers match the result with HasSubstr, so a run without an error fails those checks.
std::string RuntimeError(const std::string& text, TMacroDialogs* dialogs = nullptr) {
    TMacroProgram prog;
    prog.SetDialogs(dialogs);
    Load(prog, text);
    try {
        prog.RunMain();
    } catch (const TMacroError& e) {
        return e.what();
    }
    return "";
}

TEST(MacroProgram, CallsAProcedureByNameAndReadsVarParametersBack) {
    TMacroProgram prog;
    Load(prog, R"(
        var Calls: Integer;
        procedure Decorate(Prefix: string; Count: Integer; Loud: Boolean; var Script: string; var N: Integer);
        var i: Integer;
        begin
          Inc(Calls);
          for i := 1 to Count do Script := Prefix + Script;
          if Loud then Script := UpperCase(Script);
          N := Calls * 10;
        end;)");
    // Parameters arrive as text and are converted to each parameter's declared type. Here "3"
    // becomes Integer and "True" becomes Boolean. Trace: Script "go" gets Prefix prepended three
    // times to give "---go", then Loud upper-cases it to "---GO". Calls goes from 0 to 1, so N =
    // 10.
    TMacroCall call = prog.FindProcedure("decorate");  // names ignore case
    call.SetParam("Prefix", "-");
    call.SetParam("COUNT", "3");
    call.SetParam("Loud", "True");
    call.SetParam("Script", "go");
    call.Call();
    EXPECT_EQ(call.GetParam("Script"), "---GO");
    EXPECT_EQ(call.GetParam("N"), "10");
    // Globals live as long as the prepared program.
    TMacroCall again = prog.FindProcedure("Decorate");
    again.SetParam("Prefix", "+");
    again.SetParam("Count", "1");
    again.SetParam("Loud", "false");
    again.SetParam("Script", "x");
    again.Call();
    EXPECT_EQ(again.GetParam("Script"), "+x");
    EXPECT_EQ(again.GetParam("N"), "20");
}

TEST(MacroProgram, HostFailuresNameWhatIsMissing) {
    TMacroProgram prog;
    Load(prog, R"(
        type TRec = record A: Integer; B: string; end;
        procedure P(R: TRec; var Script: string); begin Script := IntToStr(R.A) + R.B; end;)");
    try {
        // Looking up a name the program does not define throws, and the error text quotes that
        // name.
        prog.FindProcedure("DoOnDropSrcTable");
        FAIL() << "no error";
    } catch (const TMacroError& e) {
        EXPECT_THAT(e.what(), HasSubstr("'DoOnDropSrcTable' not found"));
    }
    TMacroCall call = prog.FindProcedure("P");
    // Setting a name that is not a parameter of the found procedure is an error, not ignored.
    EXPECT_THROW(call.SetParam("TableName", "x"), TMacroError);
    try {
        call.SetMember("R", "Rule", std::string("x"));
        FAIL() << "no error";
    } catch (const TMacroError& e) {
        EXPECT_THAT(e.what(), HasSubstr("no member 'Rule'"));
    }
    EXPECT_THROW(call.SetMember("Script", "A", int64_t{1}), TMacroError);  // not a record
    // A member's value must convert to the member's type: text that is not a number is refused for
    // the Integer member A.
    EXPECT_THROW(call.SetMember("R", "A", std::string("twelve")), TMacroError);
    // Member names ignore case like parameter names. The trace that follows: R.A = 12 and R.B =
    // 'True' give Script "12True".
    call.SetMember("R", "a", int64_t{12});
    call.SetMember("R", "B", true);  // a string member takes the text of a boolean
    call.Call();
    EXPECT_EQ(call.GetParam("Script"), "12True");
}

TEST(MacroProgram, RunTimeErrorsBecomeMessagesAndHostErrors) {
    TMacroProgram prog;
    Load(prog,
         "procedure Fail(var Script: string);\nbegin\n  Script := 'half';\n  Script := IntToStr(1 div "
         "StrToInt('0'));\nend;");
    TMacroCall call = prog.FindProcedure("Fail");
    try {
        call.Call();
        FAIL() << "no error";
    } catch (const TMacroError& e) {
        EXPECT_STREQ(e.what(), "Runtime error in 'Fail' at (4:24): Division by zero");
    }
    // A var parameter keeps the value assigned before the failing statement; the failure does not
    // restore it.
    EXPECT_EQ(call.GetParam("Script"), "half");  // what ran before the failure stays
    ASSERT_EQ(prog.Messages().size(), 1u);
    // The same failure is also recorded once in the message list, with its kind in brackets and
    // the exception class name.
    EXPECT_EQ(prog.Messages()[0], "[Runtime error] (4:24) Division by zero (EDivByZero)");
}

TEST(MacroProgram, CompileMessagesAreOneLineEach) {
    TMacroProgram prog;
    EXPECT_FALSE(prog.Compile("begin\n  Foo;\n  x := 1;\nend."));
    EXPECT_THAT(prog.Messages(),
                testing::ElementsAre("[Error] (2:3) Unknown name 'Foo'", "[Error] (3:3) Unknown name 'x'"));
    // After a failed compile, Prepare and lookups throw instead of running half-built code.
    EXPECT_THROW(prog.Prepare(), TMacroError);
    EXPECT_THROW(prog.FindProcedure("Anything"), TMacroError);
}

TEST(MacroProgram, PrepareInitialisesGlobalsWithoutRunningTheMainBlock) {
    TMacroProgram prog;
    Load(prog, R"(
        var Greeting: string = 'hi';
            Count: Integer = 2 * 21;
        procedure Show(var Script: string); begin Script := Greeting + IntToStr(Count); end;
        begin WriteLn('main ran'); end.)");
    // Prepare initialised the globals without running the main block, so nothing was written.
    EXPECT_EQ(prog.Output(), "");
    TMacroCall call = prog.FindProcedure("Show");
    call.Call();
    // Trace: Greeting 'hi' plus Count 2 * 21 = 42 gives "hi42".
    EXPECT_EQ(call.GetParam("Script"), "hi42");
    // End releases the prepared program. After it, new lookups fail, and so do calls found
    // earlier.
    prog.End();
    EXPECT_THROW(prog.FindProcedure("Show"), TMacroError);
    EXPECT_THROW(call.Call(), TMacroError);
}

TEST(MacroProgram, HostVariablesAreReadWhenTheMacroReadsThem) {
    TMacroProgram prog;
    int reads = 0;
    // Registers the unit "Global" whose variables are host getters. The first getter counts every
    // read.
    prog.AddHostUnit("Global", {{"SrcDBName",
                                 [&] {
                                     return "src" + std::to_string(++reads);
                                 }},
                                {"DstDBName", [] {
                                     return std::string("dst");
                                 }}});
    Load(prog,
         "procedure P(var Script: string); begin Script := SrcDBName + '/' + Global.SrcDBName + '/' + DstDBName; end;");
    // Compiling and preparing do not read host variables.
    EXPECT_EQ(reads, 0);
    TMacroCall call = prog.FindProcedure("P");
    call.Call();
    // The bare name and the unit-qualified name read the same getter once each, left to right,
    // giving src1 then src2.
    EXPECT_EQ(call.GetParam("Script"), "src1/src2/dst");
}

TEST(MacroProgram, RecursionIsLimitedAndTheProgramStaysUsable) {
    TMacroProgram prog;
    Load(prog, R"(
        function Depth(n, limit: Integer): Integer;
        begin
          if n >= limit then Result := n else Result := Depth(n + 1, limit);
        end;
        procedure Probe(Limit: Integer; var Script: string);
        begin
          Script := IntToStr(Depth(1, Limit));
        end;)");
    TMacroCall deep = prog.FindProcedure("Probe");
    // Probe plus Depth(1) through Depth(9999) makes 10000 nested calls, which is still allowed.
    deep.SetParam("Limit", "9999");  // Probe itself is the first of 10000 nested calls
    deep.Call();
    EXPECT_EQ(deep.GetParam("Script"), "9999");
    TMacroCall tooDeep = prog.FindProcedure("Probe");
    tooDeep.SetParam("Limit", "1000000");
    // A depth of a million exceeds the call limit and surfaces as a TMacroError rather than a
    // crash.
    EXPECT_THROW(tooDeep.Call(), TMacroError);
    // After the failed call, a fresh call on the same prepared program still works.
    TMacroCall after = prog.FindProcedure("Probe");
    after.SetParam("Limit", "5");
    after.Call();
    EXPECT_EQ(after.GetParam("Script"), "5");
}

TEST(MacroProgram, DeeplyNestedSourceIsRefusedNotCrashed) {
    TMacroProgram prog;
    std::string expr = "1";
    // Builds 5000 chained '+' operators, which the compiler refuses as too complex.
    for (int i = 0; i < 5000; ++i) expr += "+1";
    EXPECT_FALSE(prog.Compile("var i: Integer; begin i := " + expr + "; end."));
    // Each Compile starts a fresh message list, so index 0 belongs to the latest compile.
    EXPECT_THAT(prog.Messages()[0], HasSubstr("Expression too complex"));
    // 3000 unclosed parentheses. The depth limit stops parsing before the missing ')' is reported,
    // so it is the first message.
    std::string parens(3000, '(');
    EXPECT_FALSE(prog.Compile("var i: Integer; begin i := " + parens + "1; end."));
    EXPECT_THAT(prog.Messages()[0], HasSubstr("Nesting too deep"));
}

TEST(MacroProgram, DialogsWithoutAnImplementationFail) {
    // RuntimeError passes no dialogs, so the call compiles but fails when it runs.
    EXPECT_THAT(RuntimeError("begin ShowMessage('x'); end."), HasSubstr("Dialogs are not available"));
}

TEST(MacroProgram, CancelStopsAnEndlessLoopThatTheMacroCannotCatch) {
    // Each form of endless run: a while, a repeat, a for that restarts, and
    // a loop whose exceptions the macro swallows.
    const char* loops[] = {
        "var i: Integer; begin i := 0; while True do i := i + 1; end.",
        "var i: Integer; begin i := 0; repeat i := i + 1 until False; end.",
        "var i: Integer; begin while True do for i := 1 to 10 do ; end.",
        "var i: Integer; begin i := 0; while True do try i := i div i; except end; end.",
    };
    for (const char* text : loops) {
        TMacroProgram prog;
        TCancelFlag cancel;
        // The interrupt flag must be set before the run. The loops are then stopped at checkpoints
        // that the macro's own try/except cannot catch.
        prog.SetInterrupt(&cancel);
        Load(prog, text);
        // Cancels from another thread after 20 ms while RunMain blocks this one.
        std::thread stopper([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            cancel.Request();
        });
        std::string error;
        try {
            prog.RunMain();
        } catch (const TMacroError& e) {
            error = e.what();
        }
        // Joins before checking, so the request has surely been made and the thread is not left
        // running.
        stopper.join();
        // The thrown error and the last recorded message both name the cancellation.
        EXPECT_THAT(error, HasSubstr("stopped: the run was cancelled")) << text;
        EXPECT_THAT(prog.Messages().back(), HasSubstr("Stopped: the run was cancelled")) << text;
    }
}

TEST(MacroProgram, RecursionIsACheckpointToo) {
    TMacroProgram prog;
    TCancelFlag cancel;
    // The flag is already raised. The only repeated work is recursion, so each call must check the
    // flag.
    cancel.Request();
    prog.SetInterrupt(&cancel);
    Load(prog, "procedure P(n: Integer); begin if n > 0 then P(n - 1); end;\nbegin P(3); end.");
    EXPECT_THROW(prog.RunMain(), TMacroError);
    // Without the flag the same program runs.
    cancel.Reset();
    EXPECT_NO_THROW(prog.RunMain());
}

TEST(MacroProgram, CreateOleObjectFailsWithAClearMessage) {
    EXPECT_THAT(RuntimeError("var v: Variant;\nbegin\n  v := CreateOleObject('Word.Application');\nend."),
                HasSubstr("(3:8): COM automation is not available on this platform"));
}

class MacroFiles : public testing::Test {
protected:
    fs::path Dir;
    void SetUp() override {
        // The directory name uses the run's random seed and this fixture's address, so each test
        // gets its own directory.
        Dir = fs::temp_directory_path() /
              ("qm_macro_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(Dir);
    }
    // Removes the directory and everything the macros created in it.
    void TearDown() override { fs::remove_all(Dir); }
    std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }
};

TEST_F(MacroFiles, ReadWriteRenameAndDelete) {
    std::string d = Dir.string();
    std::string out = RunMain(R"(
        const Dir = ')" + d + R"(';
        var f, g: string;
        begin
          f := Dir + '/a.txt'; g := Dir + '/b.sql';
          SaveStringToFile(f, 'one'#13#10);
          AppendStringToFile(f, 'two');
          WriteLn(LoadStringFromFile(f) = 'one'#13#10'two', FileExists(f), FileExists(Dir), DirectoryExists(Dir));
          WriteLn(RenameFile(f, g), FileExists(f), FileExists(g), RenameFile(g, g));
          WriteLn(FileSearch('b.sql', Dir + '/nothere;' + Dir) = g, FileSearch('zz.sql', Dir) = '');
          WriteLn(CreateDir(Dir + '/sub'), CreateDir(Dir + '/sub'), RemoveDir(Dir + '/sub'), RemoveDir(Dir + '/sub'));
          WriteLn(DeleteFile(g), DeleteFile(g), FileExists(g));
        end.)");
    EXPECT_EQ(out, "TrueTrueFalseTrue\nTrueFalseTrueFalse\nTrueTrue\nTrueFalseTrueFalse\nTrueFalseFalse\n");
    // Column 11 is where LoadStringFromFile starts after "  WriteLn(".
    EXPECT_THAT(RuntimeError("begin\n  WriteLn(LoadStringFromFile('" + d + "/missing.txt'));\nend."),
                HasSubstr("(2:11): Cannot read file '" + d + "/missing.txt'"));
    // Parent directories are not created, so writing under missing ones fails.
    EXPECT_THAT(RuntimeError("begin SaveStringToFile('" + d + "/no/such/dir/x.txt', 'x'); end."),
                HasSubstr("Cannot write file"));
}

TEST_F(MacroFiles, CurrentDirectoryCanBeChanged) {
    fs::path saved = fs::current_path();
    // The path is canonicalised because it is compared with what GetCurrentDir reports.
    std::string d = fs::canonical(Dir).string();
    std::string out = RunMain(R"(
        var Old: string;
        begin
          Old := GetCurrentDir;
          ChDir(')" + d + R"(');
          WriteLn(GetCurrentDir);
          WriteLn(SetCurrentDir(Old), SetCurrentDir(')" +
                              d + R"(/missing'), GetCurrentDir = Old);
        end.)");
    // The macro changed the process directory and restored it with SetCurrentDir(Old).
    EXPECT_EQ(fs::current_path(), saved);
    // SetCurrentDir reports failure as False, while ChDir below throws.
    EXPECT_EQ(out, d + "\nTrueFalseTrue\n");
    EXPECT_THAT(RuntimeError("begin ChDir('" + d + "/missing'); end."), HasSubstr("Cannot change to directory"));
    // Restores the directory here as well, since the ChDir runs above change the process state
    // shared by all tests.
    fs::current_path(saved);
}

TEST(MacroFileNames, SplitPathsTheWayMacrosExpect) {
    struct TCase {
        const char* Call;
        const char* Expected;
    } cases[] = {
        {"ExtractFileName('/tmp/dir/name.sql')", "name.sql"},
        {"ExtractFilePath('/tmp/dir/name.sql')", "/tmp/dir/"},
        {"ExtractFileDir('/tmp/dir/name.sql')", "/tmp/dir"},
        {"ExtractFileDir('/name.sql')", "/"},
        {"ExtractFileExt('/tmp/dir.v2/name')", ""},
        {"ExtractFileExt('name.tar.gz')", ".gz"},
        {"ChangeFileExt('/a/b.scr', '.pas')", "/a/b.pas"},
        {"ChangeFileExt('/a.d/b', '.pas')", "/a.d/b.pas"},
        {"ExtractFileDrive('C:\\dir\\x.sql')", "C:"},
        {"ExtractFileDrive('\\\\server\\share\\x.sql')", "\\\\server\\share"},
        {"ExtractFileDrive('/tmp/x')", ""},
        {"ExtractFileName('C:\\dir\\x.sql')", "x.sql"},
        {"ExtractFileDir('C:\\x.sql')", "C:\\"},
    };
    // Write adds no newline, so the output is exactly the function's result. The cases include a
    // dot inside a directory name not being an extension, the root being kept as "/", and Windows
    // drive and UNC prefixes.
    for (const TCase& c : cases)
        EXPECT_EQ(RunMain(std::string("begin Write(") + c.Call + "); end."), c.Expected) << c.Call;
}

}  // namespace
}  // namespace qm

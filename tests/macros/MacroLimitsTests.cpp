// The bounds of a macro run: steps per hook call, one string's length and
// everything the program holds. Small bounds keep the runaways quick; the
// defaults are the same checks with larger numbers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "macros/MacroEngine.h"
#include "macros/MacroHooks.h"

namespace qm {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Limits small enough that runaways hit them quickly: 200,000 steps per call, 1 << 20 bytes per
// string and 8 << 20 in all. The "200000 steps", "1 MB" and "8 MB" in the expected messages come
// from these numbers.
pas::TLimits Small() {
    pas::TLimits l;
    l.Steps = 200'000;
    l.StringBytes = size_t(1) << 20;
    l.TotalBytes = size_t(8) << 20;
    return l;
}

// A hook procedure whose body runs inside a handler that would swallow any
// script error, beside a global array and two helpers.
std::string HookProgram(const std::string& body) {
    // Big has 1000 slots, so strings under the string limit can still add up past the total. Each
    // frame of Deep holds a local array of 20,000 Integers, so deep recursion grows the holdings.
    // The except branch writes 'caught', so a Script still holding its input shows that no handler
    // ran.
    return "var Big: array[1..1000] of string;\n"
           "procedure Nothing; begin end;\n"
           "procedure Deep(n: Integer); var a: array[1..20000] of Integer; begin if n > 0 then Deep(n - 1); end;\n"
           "procedure DoOnGenerateScript(ObjectType: string; ObjectName: string; var Script: string);\n"
           "var i: Integer; s: string;\n"
           "begin\n"
           "  try\n" +
           body +
           "\n  except\n"
           "    Script := 'caught';\n"
           "  end;\n"
           "end;\n";
}

// What one hook call left behind, gathered so a thrown error can be checked like a return.
struct TRun {
    std::string Error;   // what the call raised; empty when it returned
    std::string Script;  // the var parameter afterwards
    std::string Last;    // the program's last message
};

// The TMacroError is caught rather than let through, so the caller can still read the var
// parameter and the messages after a failed call.
TRun CallHook(TMacroProgram& prog, const std::string& script = "text") {
    TRun r;
    TMacroCall call = prog.FindProcedure("DoOnGenerateScript");
    call.SetParam("ObjectType", "View");
    call.SetParam("ObjectName", "V");
    call.SetParam("Script", script);
    try {
        call.Call();
    } catch (const TMacroError& e) {
        r.Error = e.what();
    }
    r.Script = call.GetParam("Script");
    // Last stays empty when the program logged nothing.
    if (!prog.Messages().empty()) r.Last = prog.Messages().back();
    return r;
}

TEST(MacroLimits, EachRunawayEndsInItsLimitErrorThatNoHandlerCatches) {
    struct Case {
        const char* What;
        const char* Body;
        const char* Limit;
    };
    const Case cases[] = {
        {"endless while", "while True do i := i + 1;", "step limit reached: more than 200000 steps"},
        {"endless repeat", "repeat i := i + 1 until False;", "step limit reached"},
        {"for over a huge range", "for i := 1 to 2000000000 do ;", "step limit reached"},
        {"endless calls", "while True do Nothing;", "step limit reached"},
        {"a loop swallowing its own errors", "while True do try i := i div 0; except end;", "step limit reached"},
        {"string doubling", "s := 'x'; while True do s := s + s;", "string length limit reached: a string would grow past 1 MB"},
        {"doubling inside a longer concatenation", "s := 'x'; while True do s := '<' + s + s + '>';",
         "string length limit reached"},
        {"Insert into itself", "s := 'x'; while True do Insert(s, s, 1);", "string length limit reached"},
        {"StringOfChar", "s := StringOfChar('x', 2000000);", "string length limit reached"},
        {"SetLength", "SetLength(s, 1000000000000);", "string length limit reached"},
        {"StringReplace growing", "s := 'aa'; while True do s := StringReplace(s, 'a', 'aa', [rfReplaceAll]);",
         "string length limit reached"},
        {"Write output", "while True do Write(StringOfChar('x', 1000));", "string length limit reached"},
        {"an array of strings each under the string limit", "for i := 1 to 1000 do Big[i] := StringOfChar('x', 512 * 1024);",
         "memory limit reached: the macro program would hold more than 8 MB"},
        {"local arrays of a deep recursion", "Deep(1000);", "memory limit reached"},
    };
    // Each case compiles a fresh program, so no holdings or spent steps carry over from the
    // previous runaway.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TMacroProgram prog;
        prog.SetName("limits.pas");
        prog.SetLimits(Small());
        // On a compile failure, the compiler's messages are printed to show which body did not
        // compile.
        ASSERT_TRUE(prog.Compile(HookProgram(c.Body))) << testing::PrintToString(prog.Messages());
        prog.Prepare();
        const TRun r = CallHook(prog);
        EXPECT_THAT(r.Error, StartsWith("Macro 'limits.pas' in hook DoOnGenerateScript: ")) << r.Error;
        // The limit's text has to appear in the thrown error and also in the program's logged
        // messages.
        EXPECT_THAT(r.Error, HasSubstr(c.Limit)) << r.Error;
        EXPECT_THAT(r.Last, HasSubstr(c.Limit)) << r.Last;
        EXPECT_EQ(r.Script, "text");  // the handler never ran
    }
}

TEST(MacroLimits, StepsAreCountedPerHookCallAndHoldingsAcrossCalls) {
    TMacroProgram prog;
    prog.SetLimits(Small());
    // Kept and Calls are globals, so the strings stored under 'Keep' stay held between calls.
    // ObjectName sets how long the empty for loop runs.
    ASSERT_TRUE(prog.Compile(R"(
        var Kept: array[1..100] of string; Calls: Integer;
        procedure DoOnGenerateScript(ObjectType: string; ObjectName: string; var Script: string);
        var i: Integer;
        begin
          for i := 1 to StrToInt(ObjectName) do ;
          if ObjectType = 'Keep' then begin
            Inc(Calls);
            Kept[Calls] := StringOfChar('k', 1000000);
          end;
          Script := Script + '.';
        end;)"));
    prog.Prepare();
    // Three calls of 150,000 steps each pass a budget of 200,000 per call.
    for (int i = 0; i < 3; ++i) {
        TMacroCall call = prog.FindProcedure("DoOnGenerateScript");
        call.SetParam("ObjectType", "View");
        call.SetParam("ObjectName", "150000");
        call.SetParam("Script", "s");
        EXPECT_NO_THROW(call.Call());
        EXPECT_EQ(call.GetParam("Script"), "s.");
    }
    TMacroCall over = prog.FindProcedure("DoOnGenerateScript");
    over.SetParam("ObjectType", "View");
    over.SetParam("ObjectName", "250000");
    over.SetParam("Script", "s");
    // 250,000 iterations in one call cross 200,000. The three calls before used 450,000 together
    // and still passed, which shows the budget starts again on each call.
    EXPECT_THROW(over.Call(), TMacroError);
    // What the globals keep stays counted: 1 MB a call reaches 8 MB.
    int calls = 0;
    std::string error;
    // The cap of 20 ends the loop even if the memory limit never fires.
    while (error.empty() && calls < 20) {
        TMacroCall call = prog.FindProcedure("DoOnGenerateScript");
        call.SetParam("ObjectType", "Keep");
        call.SetParam("ObjectName", "1");
        call.SetParam("Script", "s");
        try {
            call.Call();
        } catch (const TMacroError& e) {
            error = e.what();
        }
        ++calls;
    }
    EXPECT_THAT(error, HasSubstr("memory limit reached")) << error;
    // At one byte a character, eight kept strings hold 8,000,000 bytes and a ninth would cross
    // 8,388,608. Here calls also counts the failing call. The range 6..10 leaves slack around
    // that.
    EXPECT_GE(calls, 6);
    EXPECT_LE(calls, 10);
}

// Counted before anything is allocated: the array would take 648 MB.
TEST(MacroLimits, AGlobalArrayPastTheBoundFailsWhenPrepared) {
    TMacroProgram prog;
    // SetLimits is not called, so the default total of 512 MB applies.
    ASSERT_TRUE(prog.Compile("var g: array[1..9000000] of string;\nbegin end."));
    try {
        prog.Prepare();
        ADD_FAILURE() << "prepared";
    } catch (const TMacroError& e) {
        // 'Macros' is the name when SetName was not called. "in the initialization" is used
        // because the failure comes from Prepare, not from a hook.
        EXPECT_THAT(e.what(), StartsWith("Macro 'Macros' in the initialization: memory limit reached: the macro "
                                         "program would hold more than 512 MB"));
    }
    // A failed Prepare leaves the program unprepared.
    EXPECT_FALSE(prog.Prepared());
}

// What real macros do, many times over, stays far inside the defaults.
TEST(MacroLimits, AWorkingMacroIsUnaffectedByTheDefaults) {
    TMacroProgram prog;
    // Only the default limits apply here. The loops run 200,000 and 2,000,000 times and Depth
    // recurses 5,000 deep.
    ASSERT_TRUE(prog.Compile(R"(
        function Depth(n: Integer): Integer;
        begin
          if n = 0 then Result := 0 else Result := Depth(n - 1) + 1;
        end;
        procedure DoOnGenerateScript(ObjectType: string; ObjectName: string; var Script: string);
        var i, n: Integer; s: string;
        begin
          for i := 1 to 200000 do s := s + 'line ' + IntToStr(i) + #13#10;
          s := StringReplace(s, 'line', 'LINE', [rfReplaceAll]);
          n := 0;
          for i := 1 to 2000000 do n := n + i mod 7;
          Script := IntToStr(Length(s)) + ' ' + IntToStr(n) + ' ' + IntToStr(Depth(5000)) + ' ' + Script;
        end;)"));
    prog.Prepare();
    const TRun r = CallHook(prog);
    EXPECT_EQ(r.Error, "");
    // Length: "line " plus two line-break characters is 7 × 200,000 = 1,400,000, plus 1,088,895
    // digits for 1..200,000, gives 2,488,895. StringReplace keeps the length. n: 285,714 full
    // cycles of i mod 7 sum to 21 each, giving 5,999,994, and the remaining 1 and 2 bring it to
    // 5,999,997.
    EXPECT_EQ(r.Script, "2488895 5999997 5000 text");
}

// Through the hooks: the failure is logged naming the macro file and the
// hook, the generator's text stays, and the hook is off for the rest of the run.
TEST(MacroLimits, AHookPastItsLimitLeavesTheTextAndIsDisabled) {
    TMacroHooks hooks;
    std::vector<std::string> log;
    hooks.OnLog = [&log](const std::string& line) {
        log.push_back(line);
    };
    hooks.MacroName = "endless.pas";
    hooks.Limits = Small();
    // The body sets Script before looping forever. The text staying unchanged afterwards shows
    // that a failed call does not write the var parameter back.
    ASSERT_TRUE(hooks.Prepare(HookProgram("Script := 'changed'; while True do ;")));
    std::string script = "CREATE VIEW v AS SELECT 1";
    hooks.DoOnGenerateScript("View", "v", script);
    EXPECT_EQ(script, "CREATE VIEW v AS SELECT 1");
    // The failure is reported through OnLog as exactly one line.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], StartsWith("Macro 'endless.pas' in hook DoOnGenerateScript: step limit reached"));
    hooks.DoOnGenerateScript("View", "w", script);
    // The second call adds no log line because the hook is off after its first failure.
    EXPECT_EQ(log.size(), 1u);
    hooks.Finish();
}

}  // namespace
}  // namespace qm

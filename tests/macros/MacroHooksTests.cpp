// The generators' hooks bound to macros: preparation, calls with the right
// values, results read back, failures logged once and the hook disabled.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "macros/MacroEngine.h"
#include "macros/MacroHooks.h"

namespace qm {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The template with its brace comments removed, so every hook is defined.
std::string Unbraced(std::string text) {
    // Removes every brace character, which turns the template's brace-commented declarations into
    // code.
    text.erase(std::remove(text.begin(), text.end(), '{'), text.end());
    text.erase(std::remove(text.begin(), text.end(), '}'), text.end());
    return text;
}

// Puts a body into the template procedure `name`: the empty line after its "begin".
std::string WithBody(std::string text, const std::string& name, const std::string& body) {
    // The procedure header is matched with its '(' so a name that is a prefix of another does not
    // match.
    size_t p = text.find("procedure " + name + "(");
    EXPECT_NE(p, std::string::npos) << name;
    // Takes the first "begin" followed by an empty CRLF line after that header.
    p = text.find("begin\r\n\r\n", p);
    EXPECT_NE(p, std::string::npos) << name;
    // 9 is the length of "begin\r\n\r\n": the empty line becomes the body line.
    text.replace(p, 9, "begin\r\n" + body + "\r\n");
    return text;
}

struct THooksFixture : testing::Test {
    // Each callback stores into the fixture. SrcDBName and DstDBName read the Src and Dst fields
    // on every call, so tests can change them between hook calls.
    TMacroHooks Hooks;
    std::vector<std::string> Log, Errors;
    std::string Src = "SourceDb", Dst = "TargetDb";
    void SetUp() override {
        Hooks.OnLog = [this](const std::string& l) {
            Log.push_back(l);
        };
        Hooks.OnErrorList = [this](const std::string& l) {
            Errors.push_back(l);
        };
        Hooks.SrcDBName = [this] {
            return Src;
        };
        Hooks.DstDBName = [this] {
            return Dst;
        };
    }
};

TColumnsDef Column(const std::string& name) {
    // Each field gets a distinct value, so macro output shows exactly which members reached the
    // macro.
    TColumnsDef c;
    c.AllowNulls = true;
    c.ComputedText = "(a+b)";
    c.Datatype = "numeric";
    c.DefaultValue = "(0)";
    c.DefaultOwner = "dbo";
    c.FullTextIndex = false;
    c.Identity = true;
    c.IdentityIncrement = 2;
    c.IdentitySeed = 100;
    c.InPrimaryKey = true;
    c.IsComputed = false;
    c.IsRowGuidCol = false;
    c.Length = 9;
    c.Name = name;
    c.NotForRepl = true;
    c.NumericPrecision = 12;
    c.NumericScale = 4;
    c.PhysicalDatatype = "decimal";
    c.Rule = "r_positive";
    c.RuleOwner = "owner";
    return c;
}

TEST(MacroTemplate, HasTheHundredLinesJoinedWithCrLf) {
    const auto& lines = NewMacroTemplateLines();
    // Indexes 15, 51 and 99 check where the brace-commented blocks open and close.
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[0], "// Global variables:");
    EXPECT_EQ(lines[15], "{Type");
    EXPECT_EQ(lines[51], "end;}");
    EXPECT_EQ(lines[99], "end;}");
    EXPECT_THAT(lines[20], HasSubstr("Microsoft\xC2\xAE SQL Server\xE2\x84\xA2 default"));
    std::string text = NewMacroTemplate();
    // 100 lines joined give 99 line feeds, so the text has no trailing line break.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 99);
    // The first line feed comes straight after a carriage return, so lines are joined with CRLF.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    EXPECT_NE(text.substr(text.size() - 5), "\r\n");
}

TEST(MacroTemplate, AsWrittenDefinesNoHookAndUnbracedCompilesCleanly) {
    TMacroProgram asWritten;
    // As written, every hook sits inside a brace comment, so the text compiles but defines none.
    ASSERT_TRUE(asWritten.Compile(NewMacroTemplate()));
    asWritten.Prepare();
    EXPECT_THROW(asWritten.FindProcedure("DoOnCreateTempTable"), TMacroError);

    TMacroProgram unbraced;
    ASSERT_TRUE(unbraced.Compile(Unbraced(NewMacroTemplate())));
    // Warnings and hints are allowed here; only error-kind messages are rejected.
    for (const auto& m : unbraced.MessageList()) EXPECT_NE(m.Kind, pas::TMessageKind::Error) << m.ToString();
    unbraced.Prepare();
    for (const char* name : {"DoOnCreateTempTable", "DoOnTableColumnSync", "DoOnCopyDataToTempTable",
                             "DoOnDropSrcTable", "DoOnRenameTempTable", "DoOnGenerateAlterTable", "DoOnGenerateScript"})
        EXPECT_NO_THROW(unbraced.FindProcedure(name)) << name;
}

TEST_F(THooksFixture, EveryTemplateProcedureGetsItsValuesAndReturnsItsScript) {
    std::string text = Unbraced(NewMacroTemplate());
    text =
        WithBody(text, "DoOnCreateTempTable", "Script := 'create ' + TableName + '>' + TempTableName + ':' + Script;");
    text = WithBody(text, "DoOnCopyDataToTempTable",
                    "Script := 'copy ' + TableName + '>' + TempTableName + ':' + Script;");
    text = WithBody(text, "DoOnDropSrcTable", "Script := 'drop ' + TableName + ':' + Script;");
    text =
        WithBody(text, "DoOnRenameTempTable", "Script := 'rename ' + TableName + '>' + TempTableName + ':' + Script;");
    text = WithBody(text, "DoOnGenerateAlterTable", "Script := 'alter ' + TableName + ':' + Script;");
    text = WithBody(text, "DoOnGenerateScript",
                    "if ObjectType = 'View' then Script := '' else Script := ObjectType + ' ' + ObjectName + ' ' + "
                    "SrcDBName + '->' + DstDBName + ':' + Script;");
    text = WithBody(
        text, "DoOnTableColumnSync",
        "SrcItem := SrcItem + '/' + TableColumnDef.Name + BoolToStr(TableColumnDef.AllowNulls, True);\r\n"
        "DstItem := Format('CAST(%s AS %s(%d,%d)) id=%d+%d pk=%s', [DstItem, TableColumnDef.PhysicalDatatype,\r\n"
        "  TableColumnDef.NumericPrecision, TableColumnDef.NumericScale, TableColumnDef.IdentitySeed,\r\n"
        "  TableColumnDef.IdentityIncrement, BoolToStr(TableColumnDef.InPrimaryKey, True)]);\r\n"
        "Script := Script + TableName + '.' + TempTableName + ' ' + TempTableColumnDef.Name + ' ' +\r\n"
        "  TempTableColumnDef.Rule + '@' + TempTableColumnDef.RuleOwner + ' ' + IntToStr(TempTableColumnDef.Length) + "
        "' ' +\r\n"
        "  TempTableColumnDef.ComputedText + TempTableColumnDef.DefaultValue + TempTableColumnDef.DefaultOwner + ' ' "
        "+\r\n"
        "  BoolToStr(TempTableColumnDef.NotForRepl, True) + BoolToStr(TempTableColumnDef.Identity, True) +\r\n"
        "  BoolToStr(TempTableColumnDef.FullTextIndex, True) + BoolToStr(TempTableColumnDef.IsComputed, True) +\r\n"
        "  BoolToStr(TempTableColumnDef.IsRowGuidCol, True) + ' ' + TempTableColumnDef.Datatype;");
    // Prepare returns true when the text compiled.
    ASSERT_TRUE(Hooks.Prepare(text));

    std::string s = "S";
    Hooks.DoOnCreateTempTable("T", "sync_tmp_T", s);
    EXPECT_EQ(s, "create T>sync_tmp_T:S");
    s = "S";
    Hooks.DoOnCopyDataToTempTable("T", "sync_tmp_T", s);
    EXPECT_EQ(s, "copy T>sync_tmp_T:S");
    s = "S";
    Hooks.DoOnDropSrcTable("T", s);
    EXPECT_EQ(s, "drop T:S");
    s = "S";
    Hooks.DoOnRenameTempTable("T", "sync_tmp_T", s);
    EXPECT_EQ(s, "rename T>sync_tmp_T:S");
    s = "S";
    Hooks.DoOnGenerateAlterTable("T", s);
    EXPECT_EQ(s, "alter T:S");
    s = "S";
    Hooks.DoOnGenerateScript("Table", "T", s);
    EXPECT_EQ(s, "Table T SourceDb->TargetDb:S");
    // The new source name shows up in the next call because the macro reads SrcDBName when it
    // runs.
    Src = "Other";  // read at the moment the macro reads it
    s = "S";
    Hooks.DoOnGenerateScript("UDF", "F", s);
    EXPECT_EQ(s, "UDF F Other->TargetDb:S");
    s = "create view V";
    // A macro may empty the script: for views this one returns ''.
    Hooks.DoOnGenerateScript("View", "V", s);
    EXPECT_EQ(s, "");

    TColumnsDef oldCol = Column("ID");
    oldCol.AllowNulls = false;
    oldCol.Identity = false;
    oldCol.IsRowGuidCol = true;
    std::string src = "[Id]", dst = "[ID]", script = "INSERT ";
    // The first column goes to TableColumnDef and oldCol to TempTableColumnDef. Trace for the
    // script: the flags NotForRepl, Identity, FullTextIndex, IsComputed and IsRowGuidCol give
    // TrueFalseFalseFalseTrue, and Rule, RuleOwner, Length, ComputedText, DefaultValue,
    // DefaultOwner and Datatype come from oldCol.
    Hooks.DoOnTableColumnSync("T", "sync_tmp_T", Column("Id"), oldCol, src, dst, script);
    EXPECT_EQ(src, "[Id]/IdTrue");
    EXPECT_EQ(dst, "CAST([ID] AS decimal(12,4)) id=100+2 pk=True");
    EXPECT_EQ(script, "INSERT T.sync_tmp_T ID r_positive@owner 9 (a+b)(0)dbo TrueFalseFalseFalseTrue numeric");
    // No hook failed, so nothing was logged.
    EXPECT_TRUE(Log.empty()) << testing::PrintToString(Log);

    // Finish hands the run's collected compile messages to OnErrorList.
    Hooks.Finish();
    EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);  // only hints, none expected here
}

TEST_F(THooksFixture, AMissingProcedureIsLoggedOnceAndLeavesTheTextAlone) {
    // The empty text compiles, so Prepare succeeds and every hook lacks its procedure.
    ASSERT_TRUE(Hooks.Prepare(""));
    for (int i = 0; i < 3; ++i) {
        std::string s = "keep";
        Hooks.DoOnDropSrcTable("T", s);
        EXPECT_EQ(s, "keep");
        std::string a = "a", b = "b", c = "c";
        Hooks.DoOnTableColumnSync("T", "X", Column("c"), Column("c"), a, b, c);
        EXPECT_EQ(a + b + c, "abc");
    }
    // Three rounds of calls give only one log line per missing hook.
    EXPECT_THAT(Log,
                ElementsAre(HasSubstr("'DoOnDropSrcTable' not found"), HasSubstr("'DoOnTableColumnSync' not found")));
    Hooks.Finish();
    // The next run tries again.
    ASSERT_TRUE(Hooks.Prepare(""));
    std::string s = "keep";
    Hooks.DoOnDropSrcTable("T", s);
    EXPECT_EQ(Log.size(), 3u);
}

TEST_F(THooksFixture, ARecordLackingAMemberFailsBeforeTheProcedureRuns) {
    std::string text = Unbraced(NewMacroTemplate());
    // The macro's TColumnsDef has no Rule member.
    text = std::regex_replace(text, std::regex("    Rule:string;[^\r]*\r\n"), "");
    text = WithBody(text, "DoOnTableColumnSync", "SrcItem := 'changed'; DstItem := 'changed'; Script := 'changed';");
    ASSERT_TRUE(Hooks.Prepare(text));
    std::string a = "a", b = "b", c = "c";
    // Filling the record argument fails before the body runs, so all three strings stay as they
    // were.
    Hooks.DoOnTableColumnSync("T", "X", Column("c"), Column("c"), a, b, c);
    EXPECT_EQ(a + b + c, "abc");
    // The second call adds no log line: after the failure the hook is no longer called.
    Hooks.DoOnTableColumnSync("T", "X", Column("c"), Column("c"), a, b, c);
    EXPECT_THAT(Log, ElementsAre(HasSubstr("no member 'Rule'")));
}

TEST_F(THooksFixture, AFailingMacroKeepsWhatWasReadBackAndIsDisabled) {
    ASSERT_TRUE(
        Hooks.Prepare("procedure DoOnGenerateAlterTable(TableName: string; var Script: string);\r\n"
                      "begin\r\n"
                      "  if TableName = 'Bad' then Script := Copy(Script, 1, StrToInt(TableName));\r\n"
                      "  Script := Script + ' altered';\r\n"
                      "end;"));
    std::string s = "x";
    Hooks.DoOnGenerateAlterTable("Good", s);
    EXPECT_EQ(s, "x altered");
    s = "y";
    // StrToInt('Bad') fails before Script is assigned, so the text stays "y".
    Hooks.DoOnGenerateAlterTable("Bad", s);
    EXPECT_EQ(s, "y");
    s = "z";
    Hooks.DoOnGenerateAlterTable("Good", s);
    EXPECT_EQ(s, "z");  // disabled for the rest of the run
    // One failure gives one log line, and later calls do not run the macro.
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_THAT(Log[0], HasSubstr("'Bad' is not a valid integer value"));
    Hooks.Finish();
    // Column 55 of the procedure's third line is where StrToInt starts.
    EXPECT_THAT(Errors, ElementsAre("[Runtime error] (3:55) 'Bad' is not a valid integer value (EConvertError)"));
}

TEST_F(THooksFixture, ACompileErrorRunsAsIfMacrosWereOffAndIsListedEveryRun) {
    const std::string text =
        "procedure DoOnDropSrcTable(TableName: string; var Script: string);\r\n"
        "begin\r\n"
        "  Script := Undefined;\r\n"
        "end;";
    for (int run = 0; run < 2; ++run) {
        // A failed compile leaves every hook doing nothing for this run. The next Prepare compiles
        // again and reports again.
        EXPECT_FALSE(Hooks.Prepare(text));
        std::string s = "drop";
        Hooks.DoOnDropSrcTable("T", s);
        Hooks.DoOnCreateTempTable("T", "X", s);
        EXPECT_EQ(s, "drop");
        Hooks.Finish();
    }
    // Each run logs its own compile-error count and lists the error again, so both runs contribute
    // one line to each list.
    EXPECT_THAT(Log, ElementsAre(HasSubstr("1 compile error"), HasSubstr("1 compile error")));
    EXPECT_THAT(Errors,
                ElementsAre("[Error] (3:13) Unknown name 'Undefined'", "[Error] (3:13) Unknown name 'Undefined'"));
}

TEST_F(THooksFixture, FinishWithoutPrepareTouchesNothing) {
    // Finish before any Prepare has no effect, and hooks called afterwards leave their text
    // unchanged.
    Hooks.Finish();
    std::string s = "x";
    Hooks.DoOnGenerateScript("Table", "T", s);
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(Log.empty());
    EXPECT_TRUE(Errors.empty());
}


// A procedure named like a hook that the hook could not call is a warning of
// the compile, at the procedure's line; a matching one (in any order, any case)
// is not.
TEST(HookSignatures, AMismatchIsWarnedAtCompileTime) {
    const std::string record =
        "type TColumnsDef = record AllowNulls: boolean; Name: string; end;\r\n";
    struct TCase {
        const char* Declaration;
        const char* Reason;  // empty: no warning
    } cases[] = {
        {"procedure DoOnGenerateScript(ObjectType: string; ObjectName: string; var Script: string);", ""},
        {"procedure doongeneratescript(var script: string; objectname, objecttype: string);", ""},
        {"procedure DoOnGenerateScript(ObjectType: string; ObjectName: string; Script: string);",
         "its parameter Script is not declared var"},
        {"procedure DoOnDropSrcTable(Table: string; var Script: string);", "it has no parameter TableName"},
        {"procedure DoOnDropSrcTable(TableName: integer; var Script: string);",
         "its parameter TableName is not a string"},
        {"procedure DoOnRenameTempTable(TableName, TempTableName: string; var Script: string; Extra: string);",
         "the hook does not set its parameter Extra"},
        {"procedure DoOnTableColumnSync(TableName, TempTableName: string; TableColumnDef, TempTableColumnDef: string;"
         " var SrcItem, DstItem, Script: string);",
         "its parameter TableColumnDef is not a record"},
        {"procedure DoOnTableColumnSync(TableName, TempTableName: string; TableColumnDef, TempTableColumnDef: "
         "TColumnsDef; var SrcItem, DstItem, Script: string);",
         ""},
        {"procedure NotAHook(x: integer);", ""},
    };
    for (const TCase& c : cases) {
        TMacroProgram p;
        ASSERT_TRUE(p.Compile(record + "\r\n" + c.Declaration + "\r\nbegin\r\nend;\r\n")) << c.Declaration;
        const auto warnings = CheckHookSignatures(p);
        // An empty Reason means the declaration must draw no warning; the second case shows
        // parameter order and case do not matter.
        if (!*c.Reason) {
            EXPECT_TRUE(warnings.empty()) << c.Declaration << ": " << warnings.front().ToString();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.Declaration;
        EXPECT_EQ(warnings[0].Kind, pas::TMessageKind::Warning);
        EXPECT_EQ(warnings[0].Pos.Line, 3) << c.Declaration;
        EXPECT_THAT(warnings[0].Text, HasSubstr("is named like a hook but the hook cannot call it: " +
                                                std::string(c.Reason)));
        // Besides the reason, the warning shows the declaration the hook expects.
        EXPECT_THAT(warnings[0].Text, HasSubstr("; the hook expects procedure "));
    }
}

// The template's own procedures are what the hooks call: unbraced, it draws
// no warning; the documented declarations compile into matching procedures.
TEST(HookSignatures, TheTemplateAndTheDeclarationsMatchTheHooks) {
    TMacroProgram unbraced;
    ASSERT_TRUE(unbraced.Compile(Unbraced(NewMacroTemplate())));
    EXPECT_TRUE(CheckHookSignatures(unbraced).empty());
    // Only a Name member is needed, since the checks look at whether a parameter is a record, not
    // at its members.
    std::string text = "type TColumnsDef = record Name: string; end;\r\n";
    // Builds each hook's own declaration with an empty body, so the generated text must satisfy
    // the same checks.
    for (const THookSignature& h : HookSignatures()) text += h.Declaration() + "\r\nbegin\r\nend;\r\n";
    TMacroProgram declared;
    ASSERT_TRUE(declared.Compile(text)) << text;
    EXPECT_TRUE(CheckHookSignatures(declared).empty());
    EXPECT_EQ(HookSignatures().size(), 7u);
}

// When a run prepares the macros, the warning reaches the Log page at once and
// the error list at the end of the run, and the mismatched hook stays unused.
TEST_F(THooksFixture, AMismatchedHookIsReportedWhenTheRunCompiles) {
    // A mismatch is a warning, so Prepare still reports success. Here Script is not declared var.
    ASSERT_TRUE(Hooks.Prepare("procedure DoOnGenerateScript(ObjectType, ObjectName, Script: string);\r\n"
                              "begin\r\n  Script := 'changed';\r\nend;\r\n"));
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_THAT(Log[0], HasSubstr("[Warning] (1:"));
    EXPECT_THAT(Log[0], HasSubstr("'DoOnGenerateScript' is named like a hook"));
    std::string script = "CREATE VIEW v AS SELECT 1";
    Hooks.DoOnGenerateScript("View", "v", script);
    // Finish puts the same warning into the error list at the end of the run.
    Hooks.Finish();
    ASSERT_FALSE(Errors.empty());
    EXPECT_THAT(Errors[0], HasSubstr("is named like a hook"));
}

}  // namespace
}  // namespace qm

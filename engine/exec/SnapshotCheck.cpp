/*
 * Checks what a snapshot may make a server run: a stored database creation template is accepted
 * only in the exact shape the template function produces, and its collation and option flags are
 * taken out of it. Each object script is split into batches and tokenized by the sandbox lexer.
 * Each batch then goes through TBatchCheck. That checker first scans every token for rowset
 * functions and names with two or more dots. It then accepts either one view, procedure, function
 * or trigger standing alone, or a run of allowed statements parsed by recursive descent.
 * TBatchCheck keeps a cursor I_ over the shared token vector and only the first failure reason.
 */
#include "engine/exec/SnapshotCheck.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "engine/server/sandbox/SandboxLexer.h"
#include "engine/server/sandbox/SandboxValue.h"
#include "engine/server/scripting/Statements.h"

namespace qm {

namespace {

// The template's first batch tests for and drops the placeholder database; the
// script that runs locally starts after it.
std::string CreateAndOptions(const TCreationValues& V) {
    // Everything from the first "CREATE DATABASE" to the end of the template is kept.
    const std::string t = DatabaseCreationTemplate(V.Collation, V.Options);
    return t.substr(t.find("CREATE DATABASE"));
}

// Each byte is cast to unsigned char before toupper, because passing a negative char value to
// toupper is undefined.
std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

// The full template, with its leading test-and-drop batch included.
std::string CreationTemplateText(const TCreationValues& Values) {
    return DatabaseCreationTemplate(Values.Collation, Values.Options);
}

std::string CreationScriptText(const TCreationValues& Values) {
    return CreateAndOptions(Values);
}

// Accepts 1 to 128 characters: a letter first, then letters, digits or "_". For example,
// "Latin1_General_CI_AS" passes, while "1abc", "a-b" and "" fail.
bool ValidCollationName(const std::string& Name) {
    if (Name.empty() || Name.size() > 128 || !std::isalpha(static_cast<unsigned char>(Name[0]))) return false;
    return std::all_of(Name.begin(), Name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Works by exact matching against a regenerated template: a fixed prefix through "COLLATE ", the
// collation up to the line end, then "GO" and one sp_dboption line per option in index order.
// Nothing may follow the last GO.
bool ParseCreationTemplate(const std::string& Template, TCreationValues& Values, std::string& Reason) {
    // Older files and hand copies may have lost the CR of CR LF.
    std::string t;
    t.reserve(Template.size());
    // Only a CR directly before an LF is dropped. A lone CR stays in the text, so it later fails
    // the comparison.
    for (size_t i = 0; i < Template.size(); ++i)
        if (!(Template[i] == '\r' && i + 1 < Template.size() && Template[i + 1] == '\n')) t += Template[i];
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ' || t.back() == '\t')) t.pop_back();

    TCreationValues v;
    // Built with default values; only its text through "COLLATE " is used, as the prefix every
    // stored template must start with.
    const std::string head = CreationTemplateText(v);  // collation empty, every option off
    // 8 is the length of "COLLATE ", so the prefix includes its trailing space.
    const std::string before = head.substr(0, head.find("COLLATE ") + 8);
    std::string beforeLf;
    // The prefix loses its CRs as well, so it compares equal to the CR LF-collapsed input.
    for (char c : before)
        if (c != '\r') beforeLf += c;
    // This is the default reason: every early false below that does not set its own reason reports
    // this one.
    Reason = "the database creation script is not the one a snapshot holds";
    if (t.compare(0, beforeLf.size(), beforeLf) != 0) return false;
    size_t pos = beforeLf.size();
    // The collation runs to the next LF. Without an LF no GO can follow, so the text is refused.
    const size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) return false;
    // For example, "COLLATE Latin1_General_CI_AS\nGO\n…" yields "Latin1_General_CI_AS". A trailing
    // blank before the LF would make the name invalid.
    v.Collation = t.substr(pos, eol - pos);
    if (!ValidCollationName(v.Collation)) {
        Reason = "the database creation script names no valid collation";
        return false;
    }
    pos = eol;
    // Matches s exactly at pos and advances past it. On a mismatch pos stays put, so pos never
    // passes the end of t.
    auto expect = [&](const std::string& s) {
        if (t.compare(pos, s.size(), s) != 0) return false;
        pos += s.size();
        return true;
    };
    if (!expect("\nGO\n")) return false;
    // Options must appear in index order 0 to DBOptionCount-1, one line each. Reordered or missing
    // lines refuse the text.
    for (int i = 0; i < DBOptionCount; ++i) {
        if (!expect(std::string("exec sp_dboption N'") + DatabaseNamePlaceholder + "', N'" +
                    DBOptionText(static_cast<DBOptionId>(i)) + "', N'"))
            return false;
        // "true" and "false" differ in their first byte, so trying "true" first cannot swallow a
        // "false".
        if (expect("true"))
            v.Options[static_cast<size_t>(i)] = true;
        else if (!expect("false")) {
            Reason = "the database creation script gives an option a value other than true or false";
            return false;
        }
        // The last option ends in "'\nGO" with no line feed, because trailing line feeds and
        // blanks were trimmed above.
        if (!expect(i + 1 < DBOptionCount ? "'\nGO\n" : "'\nGO")) return false;
    }
    // Any text after the last GO refuses the template.
    if (pos != t.size()) return false;
    // The caller's Values changes only on success.
    Values = v;
    Reason.clear();
    return true;
}

namespace {

using sandbox::TTok;
using sandbox::TToken;

// Words that begin a statement. Inside an expression they end it, so a second
// statement cannot hide behind an allowed one.
bool StatementWord(const std::string& W) {
    // Words are compared in upper case, as WordAt gives them. Rest stops at any of these words
    // found outside parentheses.
    static const char* const words[] = {
        "ALTER",    "BACKUP", "BEGIN",      "BREAK",      "BULK",    "CHECKPOINT", "CLOSE",    "COMMIT",
        "CONTINUE", "CREATE", "DBCC",       "DEALLOCATE", "DECLARE", "DELETE",     "DENY",     "DROP",
        "ELSE",     "END",    "EXEC",       "EXECUTE",    "FETCH",   "GOTO",       "GRANT",    "IF",
        "INSERT",   "KILL",   "MERGE",      "OPEN",       "PRINT",   "RAISERROR",  "READTEXT", "RECONFIGURE",
        "RESTORE",  "RETURN", "REVOKE",     "ROLLBACK",   "SAVE",    "SELECT",     "SET",      "SHUTDOWN",
        "TRUNCATE", "UPDATE", "UPDATETEXT", "USE",        "WAITFOR", "WHILE",      "WRITETEXT"};
    return std::find(std::begin(words), std::end(words), W) != std::end(words);
}

// Reads from outside the database without a name of three parts.
bool ForbiddenWord(const std::string& W) {
    return W == "OPENROWSET" || W == "OPENQUERY" || W == "OPENDATASOURCE" || W == "OPENXML";
}

// These are the only options a plain SET may name; IDENTITY_INSERT is handled on its own in
// Statement.
bool SetOption(const std::string& W) {
    static const char* const options[] = {"QUOTED_IDENTIFIER",  "ANSI_NULLS",        "ANSI_PADDING",
                                          "ANSI_WARNINGS",      "ARITHABORT",        "CONCAT_NULL_YIELDS_NULL",
                                          "NUMERIC_ROUNDABORT", "NOCOUNT",           "XACT_ABORT",
                                          "ANSI_NULL_DFLT_ON",  "ANSI_NULL_DFLT_OFF"};
    return std::find(std::begin(options), std::end(options), W) != std::end(options);
}

// A plain word, a bracketed name or a double-quoted name.
bool NamePart(const TToken& T) {
    return T.Kind == TTok::Word || T.Kind == TTok::Bracketed || T.Kind == TTok::DQuoted;
}

// Holds a view of the text and a reference to the caller's token vector, not a copy; token Pos
// values are offsets into that text. Reading past the end yields the last token again, so the
// loops rely on that token being of kind End.
class TBatchCheck {
public:
    TBatchCheck(std::string_view Text, std::vector<TToken>& Tokens) : Text_(Text), T_(Tokens) {}

    // Empty when the batch is allowed.
    std::string Run() {
        // Names are checked over the whole batch before any parsing, so a forbidden name anywhere,
        // even inside a module body, refuses the batch.
        if (std::string r = CheckNames(); !r.empty()) return r;
        // A module batch only has its header parsed; its body is never read as statements.
        if (IsModule()) return CheckModule();
        while (!AtEnd()) {
            // Bare semicolons between statements are skipped.
            if (Sym(";")) {
                ++I_;
                continue;
            }
            if (!Statement(false)) return Reason_;
        }
        return "";
    }

private:
    std::string_view Text_;
    std::vector<TToken>& T_;
    size_t I_ = 0;
    std::string Reason_;

    // Any index past the end is clamped to the last token; the vector must not be empty.
    const TToken& Tok(size_t k) const { return T_[std::min(k, T_.size() - 1)]; }
    bool AtEnd() const { return Tok(I_).Kind == TTok::End; }
    // Bracketed or quoted tokens yield "", so [SELECT] never matches a keyword, and keyword tests
    // ignore case.
    std::string WordAt(size_t k) const {
        const TToken& t = Tok(k);
        return t.Kind == TTok::Word ? Upper(Text_.substr(t.Pos, t.Len)) : std::string();
    }
    bool Is(const char* W) const { return WordAt(I_) == W; }
    bool Sym(const char* S) const {
        const TToken& t = Tok(I_);
        return t.Kind == TTok::Symbol && Text_.substr(t.Pos, t.Len) == S;
    }
    // Only the first failure is kept. Calls made while unwinding just return false. The line of
    // the current token is appended.
    bool Fail(const std::string& Why) {
        if (Reason_.empty()) Reason_ = Why + " (line " + std::to_string(Tok(I_).Line) + ")";
        return false;
    }
    // Shows at most 40 bytes of the current token.
    std::string Shown() const {
        if (AtEnd()) return "the end of the batch";
        std::string s(Text_.substr(Tok(I_).Pos, std::min<size_t>(Tok(I_).Len, 40)));
        return "'" + s + "'";
    }

    // No name of three or four parts (another database or server) and no
    // function that reads from outside.
    std::string CheckNames() {
        // From each name part or dot, scans the longest run of alternating parts and dots and
        // counts the dots. Two or more dots mean a three- or four-part name. Examples: "a.b.c" and
        // "db..t" each have 2 dots and are refused; "dbo.t" has 1 dot and passes.
        for (size_t k = 0; k < T_.size(); ++k) {
            if (ForbiddenWord(WordAt(k)))
                return "'" + std::string(Text_.substr(T_[k].Pos, T_[k].Len)) + "' reads from outside the database";
            if (!NamePart(T_[k]) && !(T_[k].Kind == TTok::Symbol && Text_.substr(T_[k].Pos, T_[k].Len) == "."))
                continue;
            size_t dots = 0, j = k;
            for (; j < T_.size(); ++j) {
                const bool dot = T_[j].Kind == TTok::Symbol && Text_.substr(T_[j].Pos, T_[j].Len) == ".";
                if (dot)
                    ++dots;
                else if (!NamePart(T_[j]))
                    break;
                else if (j > k && !(T_[j - 1].Kind == TTok::Symbol && Text_.substr(T_[j - 1].Pos, 1) == "."))
                    break;
            }
            // The quoted text spans from the run's first token to the end of its last token.
            if (dots >= 2)
                return "'" + std::string(Text_.substr(T_[k].Pos, T_[j - 1].Pos + T_[j - 1].Len - T_[k].Pos)) +
                       "' names an object outside the scratch database";
            // k moves to the run's last token, so the loop's ++k resumes just after the run
            // instead of rescanning its parts.
            k = std::max(k, j - 1);
        }
        return "";
    }

public:
    // True only when the first two words are CREATE and one of the five module kinds.
    bool IsModule() const {
        if (WordAt(0) != "CREATE") return false;
        const std::string w = WordAt(1);
        return w == "VIEW" || w == "PROCEDURE" || w == "PROC" || w == "FUNCTION" || w == "TRIGGER";
    }

private:
    // A view, procedure, function or trigger: the server stores its body and
    // requires it to stand alone in its batch.
    // A trigger fires and a function is evaluated while the restore copies
    // rows, so their bodies may not reach beyond the database or run other
    // code; a view runs only what it selects, and a procedure only when called,
    // which a snapshot entry never does.
    std::string CheckModule() {
        const std::string kind = WordAt(1);
        // Skips CREATE and the kind word.
        I_ = 2;
        if (!Name()) return Reason_;
        if (kind == "TRIGGER") {
            if (!Is("ON")) return "ON was expected at " + Shown();
            ++I_;
            // Refuses "ON ALL SERVER" and "ON DATABASE" triggers.
            if (Is("ALL") || Is("DATABASE"))
                return "a trigger on the server or the database is not an object of a snapshot";
            if (!Name()) return Reason_;
        }
        // Scans every remaining token of a trigger or function for the listed words; views and
        // procedures skip this scan.
        if (kind == "TRIGGER" || kind == "FUNCTION")
            for (size_t k = I_; k < T_.size(); ++k) {
                static const char* const words[] = {"EXEC",    "EXECUTE",  "SP_EXECUTESQL", "DATABASE",  "BACKUP",
                                                    "RESTORE", "SHUTDOWN", "KILL",          "DBCC",      "RECONFIGURE",
                                                    "USE",     "LOGIN",    "SERVER",        "OPENROWSET"};
                const std::string w = WordAt(k);
                if (std::find(std::begin(words), std::end(words), w) != std::end(words))
                    return std::string("the body of a ") + (kind == "TRIGGER" ? "trigger" : "function") + " holds " +
                           w + ", which a restore must not run (line " + std::to_string(T_[k].Line) + ")";
            }
        return "";
    }

    // A name of one or two parts.
    bool Name() {
        // Accepts one part, or two parts joined by a dot; longer names were already refused by
        // CheckNames.
        if (!NamePart(Tok(I_))) return Fail("a name was expected at " + Shown());
        ++I_;
        if (Sym(".")) {
            ++I_;
            if (!NamePart(Tok(I_))) return Fail("a name was expected at " + Shown());
            ++I_;
        }
        return true;
    }

    // Requires "(" at the cursor and leaves the cursor just past its matching ")". For example, "(
    // a ( b ) )" goes through depths 1, 2, 1, 0 and stops after the last ")".
    bool Balanced() {
        if (!Sym("(")) return Fail("'(' was expected at " + Shown());
        int depth = 0;
        do {
            if (Sym("("))
                ++depth;
            else if (Sym(")"))
                --depth;
            ++I_;
        } while (depth > 0 && !AtEnd());
        // Reaching the end of the batch with depth above 0 fails.
        return depth == 0 || Fail("unbalanced parentheses");
    }

    // The rest of a statement: everything up to a word that begins another
    // one outside parentheses. "SET", "UPDATE" and "DELETE" of a foreign key's
    // actions and the END of a CASE belong to the statement.
    void Rest() {
        // cases counts open CASEs, so their END does not stop the statement. A ")" at depth 0 or a
        // ";" ends the statement without being consumed. Foreign-key actions pass: in "ON DELETE
        // SET NULL", SET follows DELETE. A second SELECT at depth 0, as in a UNION, ends the
        // statement and is then refused as a statement start.
        int depth = 0, cases = 0;
        while (!AtEnd()) {
            if (Sym("(")) {
                ++depth;
            } else if (Sym(")")) {
                if (depth == 0) return;
                --depth;
            } else if (depth == 0) {
                const std::string w = WordAt(I_);
                const std::string prev = I_ > 0 ? WordAt(I_ - 1) : std::string();
                if (w == "CASE") {
                    ++cases;
                } else if (w == "END" && cases > 0) {
                    --cases;
                } else if (Sym(";")) {
                    return;
                } else if (StatementWord(w) && !((w == "SET" || w == "UPDATE" || w == "DELETE") &&
                                                 (prev == "ON" || prev == "DELETE" || prev == "UPDATE"))) {
                    return;
                }
            }
            ++I_;
        }
    }

    // Guarded is true only for a statement reached through IF, including the statements of a BEGIN
    // block under it. Only a guarded statement may DROP.
    bool Statement(bool Guarded) {
        const std::string w = WordAt(I_);
        // Exactly "SET option ON|OFF" or "SET IDENTITY_INSERT name ON|OFF"; nothing after it is
        // consumed.
        if (w == "SET") {
            ++I_;
            if (Is("IDENTITY_INSERT")) {
                ++I_;
                if (!Name()) return false;
            } else if (SetOption(WordAt(I_))) {
                ++I_;
            } else {
                return Fail("SET " + Shown() + " is not an option a snapshot sets");
            }
            if (!Is("ON") && !Is("OFF")) return Fail("ON or OFF was expected at " + Shown());
            ++I_;
            return true;
        }
        // Only CREATE TABLE and CREATE [UNIQUE] [CLUSTERED|NONCLUSTERED] INDEX are accepted here;
        // modules are accepted only as a whole batch through IsModule.
        if (w == "CREATE") {
            ++I_;
            if (Is("TABLE")) {
                ++I_;
                if (!Name()) return false;
                if (!Balanced()) return false;
                Rest();
                return true;
            }
            if (Is("UNIQUE")) ++I_;
            if (Is("CLUSTERED") || Is("NONCLUSTERED")) ++I_;
            if (!Is("INDEX")) return Fail("CREATE " + Shown() + " is not a statement a snapshot holds here");
            ++I_;
            if (!Name()) return false;
            if (!Is("ON")) return Fail("ON was expected at " + Shown());
            ++I_;
            if (!Name()) return false;
            Rest();
            return true;
        }
        // ALTER TABLE name DROP CONSTRAINT x is accepted only when guarded; any other ALTER TABLE
        // clause runs through Rest.
        if (w == "ALTER") {
            ++I_;
            if (!Is("TABLE")) return Fail("ALTER " + Shown() + " is not a statement a snapshot holds");
            ++I_;
            if (!Name()) return false;
            // A table's rebuild takes down the foreign keys that reference it,
            // each under its existence test.
            if (Is("DROP")) {
                if (!Guarded) return Fail("DROP without its existence test is not a statement a snapshot holds");
                ++I_;
                if (!Is("CONSTRAINT")) return Fail("DROP " + Shown() + " is not a statement a snapshot holds");
                ++I_;
                if (!NamePart(Tok(I_))) return Fail("a name was expected at " + Shown());
                ++I_;
                return true;
            }
            Rest();
            return true;
        }
        if (w == "GRANT" || w == "DENY" || w == "REVOKE") return Permission();
        // Rest consumes the condition up to the next statement word outside parentheses. In "IF
        // EXISTS (SELECT …) DROP TABLE t", the SELECT is at depth 1, so the condition stops at
        // DROP, which is then parsed as guarded.
        if (w == "IF") {
            ++I_;
            Rest();
            if (AtEnd()) return Fail("IF without a statement");
            return Statement(true);
        }
        // Inner statements keep the block's Guarded value. BEGIN TRAN is refused.
        if (w == "BEGIN") {
            ++I_;
            if (Is("TRAN") || Is("TRANSACTION")) return Fail("a snapshot entry opens no transaction of its own");
            while (!Is("END")) {
                if (AtEnd()) return Fail("BEGIN without END");
                if (Sym(";")) {
                    ++I_;
                    continue;
                }
                if (!Statement(Guarded)) return false;
            }
            ++I_;
            return true;
        }
        // Only INSERT [INTO] name [(columns)] SELECT …; a VALUES list is refused.
        if (w == "INSERT") {
            ++I_;
            if (Is("INTO")) ++I_;
            if (!Name()) return false;
            if (Sym("(") && !Balanced()) return false;
            if (!Is("SELECT")) return Fail("INSERT must copy rows with SELECT, found " + Shown());
            ++I_;
            Rest();
            return true;
        }
        // Accepts only the six object kinds, and only when guarded.
        if (w == "DROP") {
            if (!Guarded) return Fail("DROP without its existence test is not a statement a snapshot holds");
            ++I_;
            const std::string what = WordAt(I_);
            if (what != "TABLE" && what != "VIEW" && what != "PROCEDURE" && what != "PROC" && what != "FUNCTION" &&
                what != "TRIGGER")
                return Fail("DROP " + Shown() + " is not a statement a snapshot holds");
            ++I_;
            return Name();
        }
        // "EXEC (" leads to ExecOfModule. Otherwise "dbo" is skipped when a symbol follows it, and
        // only sp_rename or sp_addtype may follow.
        if (w == "EXEC" || w == "EXECUTE") {
            ++I_;
            if (Sym("(")) return ExecOfModule();
            if (Is("DBO") && Tok(I_ + 1).Kind == TTok::Symbol) I_ += 2;
            // A table's rebuild renames; a user-defined type is made before
            // the tables that use it.
            const bool rename = Is("SP_RENAME");
            if (!rename && !Is("SP_ADDTYPE"))
                return Fail("EXEC of " + Shown() + " is not a statement a snapshot holds");
            const std::string proc = rename ? "sp_rename" : "sp_addtype";
            ++I_;
            // Two or three string arguments, nothing else.
            for (int arg = 0; arg < 3; ++arg) {
                const TTok k = Tok(I_).Kind;
                if (k != TTok::String && k != TTok::NString)
                    return arg >= 2 || Fail(proc + " takes its arguments as strings, found " + Shown());
                ++I_;
                if (!Sym(",")) return arg >= 1 || Fail(proc + " needs two arguments");
                ++I_;
            }
            return true;
        }
        if (AtEnd()) return Fail("a statement was expected at the end of the batch");
        return Fail(Shown() + " begins no statement a snapshot holds");
    }

    // "EXEC (N'...' + N'...')": the form a view, procedure, function or
    // trigger takes when its text holds a line reading GO. The strings
    // together must be one such object, checked as if it stood in its batch.
    bool ExecOfModule() {
        // Skips "(" and joins the Value of each string token across "+". Any other token fails the
        // check.
        ++I_;
        std::string text;
        while (true) {
            const TTok k = Tok(I_).Kind;
            if (k != TTok::String && k != TTok::NString) return Fail("EXEC ( takes strings only, found " + Shown());
            text += Tok(I_).Value;
            ++I_;
            if (Sym(")")) break;
            if (!Sym("+")) return Fail("'+' or ')' was expected at " + Shown());
            ++I_;
        }
        ++I_;
        std::vector<TToken> tokens;
        try {
            // Tok(I_-1) is the closing ")", so the inner line numbers count from it.
            sandbox::Tokenize(text, 0, text.size(), Tok(I_ - 1).Line, tokens);
        } catch (const std::exception& e) {
            return Fail(std::string("the text run by EXEC: ") + e.what());
        }
        // The inner checker views text, which outlives it within this call; it must see a module,
        // and its Run repeats the name and body checks.
        TBatchCheck inner(text, tokens);
        if (!inner.IsModule()) return Fail("EXEC runs something other than a view, procedure, function or trigger");
        const std::string r = inner.Run();
        return r.empty() || Fail("the text run by EXEC: " + r);
    }

    // GRANT/DENY/REVOKE permissions ON name [(columns)] TO|FROM principals.
    bool Permission() {
        // Permission words, commas, parentheses and bracketed names are skipped up to ON; then the
        // object, optional columns, TO or FROM, principals separated by commas, and the optional
        // WITH GRANT OPTION, CASCADE and AS clauses.
        ++I_;
        while (!Is("ON")) {
            if (AtEnd()) return Fail("ON was expected in a permission statement");
            const TToken& t = Tok(I_);
            if (!(t.Kind == TTok::Word || Sym(",") || Sym("(") || Sym(")") || t.Kind == TTok::Bracketed))
                return Fail(Shown() + " is no permission");
            ++I_;
        }
        ++I_;
        if (!Name()) return false;
        if (Sym("(") && !Balanced()) return false;
        if (!Is("TO") && !Is("FROM")) return Fail("TO or FROM was expected at " + Shown());
        ++I_;
        do {
            if (Sym(",")) ++I_;
            if (!NamePart(Tok(I_))) return Fail("a user or role was expected at " + Shown());
            ++I_;
        } while (Sym(","));
        if (Is("WITH")) {
            ++I_;
            if (!Is("GRANT")) return Fail("WITH GRANT OPTION was expected");
            ++I_;
            if (!Is("OPTION")) return Fail("WITH GRANT OPTION was expected");
            ++I_;
        }
        if (Is("CASCADE")) ++I_;
        if (Is("AS")) {
            ++I_;
            if (!NamePart(Tok(I_))) return Fail("a user or role was expected at " + Shown());
            ++I_;
        }
        return true;
    }
};

// Prefixes each reason with Where and the batch's first line, and returns the first refusal found.
std::string CheckSplit(const std::string& Text, const std::string& Where) {
    std::vector<TToken> tokens;
    for (const auto& b : sandbox::SplitBatches(Text)) {
        try {
            sandbox::Tokenize(Text, b.Begin, b.End, b.FirstLine, tokens);
        } catch (const std::exception& e) {
            return Where + "batch at line " + std::to_string(b.FirstLine) + ": " + e.what();
        }
        // Batches yielding at most one token are skipped, which also keeps Tok's clamp from
        // indexing an empty vector.
        if (tokens.size() <= 1) continue;
        // The checker gets the whole text, because token positions are offsets into it rather than
        // into the batch.
        std::string r = TBatchCheck(Text, tokens).Run();
        if (!r.empty()) return Where + "batch at line " + std::to_string(b.FirstLine) + ": " + r;
    }
    return "";
}

}  // namespace

// Runs a first pass on the script as given. If it passes and holds a CR, a second pass reads each
// lone CR as LF. The replacement is byte for byte, so offsets and lines line up; for example,
// "a\rGO\rb" becomes "a\nGO\nb".
std::string CheckObjectScript(const TExecScript& Entry) {
    // Backends differ in whether a lone CR ends a line, and so in where a "GO"
    // line splits the batches: the script must pass either way.
    std::string r = CheckSplit(Entry.Script, "");
    if (!r.empty()) return r;
    // Without any CR both readings are the same, so one pass suffices.
    if (Entry.Script.find('\r') == std::string::npos) return "";
    std::string lf = Entry.Script;
    for (size_t i = 0; i < lf.size(); ++i)
        if (lf[i] == '\r' && (i + 1 >= lf.size() || lf[i + 1] != '\n')) lf[i] = '\n';
    return CheckSplit(lf, "with a lone CR read as a line break, ");
}

}  // namespace qm

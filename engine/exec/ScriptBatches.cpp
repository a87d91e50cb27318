#include "engine/exec/ScriptBatches.h"

#include <set>
#include <string_view>

#include "engine/server/TextHelpers.h"
#include "engine/server/sandbox/SandboxLexer.h"
#include "engine/server/sandbox/SandboxValue.h"

namespace qm {

namespace {

using sandbox::TTok;

// Words that start or belong to a statement that changes data or schema.
const std::set<std::string>& ChangeWords() {
    static const std::set<std::string> words = {
        "INSERT", "UPDATE", "DELETE", "CREATE",  "DROP",    "ALTER",      "TRUNCATE",   "EXEC",  "EXECUTE",
        "GRANT",  "REVOKE", "DENY",   "INTO",    "MERGE",   "BACKUP",     "RESTORE",    "DBCC",  "BULK",
        "KILL",   "WRITETEXT", "UPDATETEXT", "RECONFIGURE", "SHUTDOWN", "CHECKPOINT"};
    return words;
}

// First words of statements that change nothing by themselves. A batch that
// starts with any other word is a procedure called without EXEC.
const std::set<std::string>& QuietFirstWords() {
    static const std::set<std::string> words = {
        "USE",    "SET",   "SELECT",   "PRINT",  "DECLARE", "BEGIN",  "COMMIT",  "ROLLBACK", "SAVE",
        "IF",     "WHILE", "RAISERROR", "RETURN", "WAITFOR", "GOTO",   "BREAK",   "CONTINUE", "OPEN",
        "FETCH",  "CLOSE", "DEALLOCATE"};
    return words;
}

void ReadWords(const std::string& Text, const std::vector<sandbox::TToken>& toks, TScriptBatch& out) {
    out.Changes = out.ChangesOutsideTran = out.Commits = false;
    bool inTran = false;
    int changes = 0;
    std::string last;
    for (size_t i = 0; i < toks.size(); ++i) {
        const sandbox::TToken& t = toks[i];
        if (t.Kind != TTok::Word) continue;
        const std::string w = UpperCase(std::string(Text.substr(t.Pos, t.Len)));
        bool change = ChangeWords().count(w) > 0;
        if (i == 0 && !change && !QuietFirstWords().count(w)) change = true;
        if (w == "BEGIN" && i + 1 < toks.size() && toks[i + 1].Kind == TTok::Word) {
            const std::string next = UpperCase(std::string(Text.substr(toks[i + 1].Pos, toks[i + 1].Len)));
            if (next == "TRAN" || next == "TRANSACTION") inTran = true;
        }
        if (w == "COMMIT") out.Commits = true;
        // INSERT INTO, EXEC of a procedure that INSERTs ...: one statement
        if (change && !(w == "INTO" && last == "INSERT")) ++changes;
        last = w;
        if (change) {
            out.Changes = true;
            if (!inTran) out.ChangesOutsideTran = true;
        }
    }
    out.OneChange = changes <= 1;
}

}  // namespace

std::vector<TScriptBatch> SplitScriptBatches(const std::string& Text) {
    std::vector<TScriptBatch> out;
    for (const sandbox::TBatch& b : sandbox::SplitBatches(Text)) {
        TScriptBatch batch;
        batch.Text = Text.substr(b.Begin, b.End - b.Begin);
        if (IsBlank(batch.Text)) continue;
        try {
            std::vector<sandbox::TToken> toks;
            sandbox::Tokenize(Text, b.Begin, b.End, b.FirstLine, toks);
            if (toks.empty() || toks.front().Kind == TTok::End) continue;  // comments only
            ReadWords(Text, toks, batch);
        } catch (const sandbox::TSqlError&) {
            // the server will tell what is wrong with it
        }
        // The first line that holds more than blanks or a comment.
        batch.Line = b.FirstLine;
        size_t at = 0;
        while (at < batch.Text.size()) {
            const size_t eol = batch.Text.find('\n', at);
            const std::string line = Trim(batch.Text.substr(at, eol == std::string::npos ? std::string::npos : eol - at));
            if (!line.empty() && line.rfind("--", 0) != 0) {
                batch.FirstLine = line;
                break;
            }
            if (eol == std::string::npos) break;
            at = eol + 1;
            ++batch.Line;
        }
        if (batch.FirstLine.empty()) batch.Line = b.FirstLine;
        out.push_back(std::move(batch));
    }
    return out;
}

}  // namespace qm

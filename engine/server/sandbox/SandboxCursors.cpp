// Cursors of T-SQL: DECLARE c CURSOR ... FOR SELECT, OPEN, FETCH, CLOSE,
// DEALLOCATE. OPEN copies the query's rows; FETCH walks that copy.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

namespace {

TSqlError CursorMissing(const std::string& name) {
    return Err(16916, 16, 1, "A cursor with the name '" + name + "' does not exist.");
}

}  // namespace

TRunner::~TRunner() {
    EndBatchCursors();
}

// A batch's cursors outlive it only when GLOBAL.
void TRunner::EndBatchCursors() {
    for (auto it = S.Cursors.begin(); it != S.Cursors.end();) {
        if (it->second.Owner != this) {
            ++it;
        } else if (it->second.Local) {
            it = S.Cursors.erase(it);
        } else {
            it->second.Owner = nullptr;
            ++it;
        }
    }
}

TCursor& TRunner::FindCursor(const std::string& name) {
    auto it = S.Cursors.find(Upper(name));
    if (it == S.Cursors.end()) throw CursorMissing(name);
    return it->second;
}

// DECLARE name CURSOR [LOCAL | GLOBAL] [FORWARD_ONLY | SCROLL] [STATIC | KEYSET |
// DYNAMIC | FAST_FORWARD] [READ_ONLY | SCROLL_LOCKS | OPTIMISTIC] [TYPE_WARNING]
// FOR select [FOR READ ONLY | FOR UPDATE [OF columns]], or the SQL-92 form
// DECLARE name [INSENSITIVE] [SCROLL] CURSOR FOR select.
TStmt TRunner::DeclareCursor() {
    ++P;
    if (!IsNameTok(Tok())) SyntaxError();
    std::string name = NamePart();
    AcceptKw("INSENSITIVE");
    AcceptKw("SCROLL");
    ExpectKw("CURSOR");
    bool local = false;
    static constexpr std::string_view kKinds[] = {"FORWARD_ONLY", "SCROLL",     "STATIC",       "KEYSET",
                                                  "DYNAMIC",      "FAST_FORWARD", "READ_ONLY",  "SCROLL_LOCKS",
                                                  "OPTIMISTIC",   "TYPE_WARNING"};
    while (!IsKw(Tok(), "FOR")) {
        if (AcceptKw("LOCAL")) {
            local = true;
        } else if (AcceptKw("GLOBAL")) {
            local = false;
        } else if (std::any_of(std::begin(kKinds), std::end(kKinds), [&](std::string_view k) { return IsKw(Tok(), k); })) {
            ++P;
        } else {
            SyntaxError();
        }
    }
    ++P;
    const size_t from = P;
    const std::unique_ptr<TSelect> query = Select();
    if (!query->Assign.empty() && !query->Assign[0].empty())
        throw Err(154, 15, 1, "variable assignment is not allowed in a cursor declaration.");
    std::string text = Slice(from);
    if (IsKw(Tok(), "FOR") && (IsKw(Tok(1), "READ") || IsKw(Tok(1), "UPDATE"))) {
        P += 2;
        if (IsKw(Toks[P - 1], "READ")) {
            ExpectKw("ONLY");
        } else if (AcceptKw("OF")) {
            do NamePart();
            while (AcceptSym(","));
        }
    }
    return Do([this, name = std::move(name), text = std::move(text), local] {
        const std::string key = Upper(name);
        if (S.Cursors.count(key)) throw Err(16915, 16, 1, "A cursor with the name '" + name + "' already exists.");
        TCursor& c = S.Cursors[key];
        c.Name = name;
        c.QueryText = text;
        for (const auto& [n, v] : Vars) c.Vars.push_back({n, v.Type, v.Value});
        c.Owner = this;
        c.Local = local;
    });
}

// OPEN c | FETCH [NEXT] [FROM] c [INTO @v, ...] | CLOSE c | DEALLOCATE c
TStmt TRunner::CursorStatement() {
    const std::string verb = Upper(Raw(Tok()));
    ++P;
    if (verb == "FETCH") {
        if (AcceptKw("NEXT")) {
            AcceptKw("FROM");
        } else if (IsKw(Tok(), "FIRST") || IsKw(Tok(), "LAST") || IsKw(Tok(), "PRIOR") || IsKw(Tok(), "ABSOLUTE") ||
                   IsKw(Tok(), "RELATIVE")) {
            throw Err(50000, 16, 1,
                      "The sandbox server fetches NEXT only: its cursors are read forward once.");
        } else {
            AcceptKw("FROM");
        }
    }
    AcceptKw("GLOBAL");
    if (!IsNameTok(Tok())) SyntaxError();
    std::string name = NamePart();
    std::vector<std::string> into;
    if (verb == "FETCH" && AcceptKw("INTO")) {
        do {
            if (Tok().Kind != TTok::Variable || Raw(Tok()).starts_with("@@")) SyntaxError();
            const std::string v = Upper(Raw(Tok()));
            if (!Vars.count(v)) throw Err(137, 15, 2, "Must declare the variable '" + std::string(Raw(Tok())) + "'.");
            into.push_back(v);
            ++P;
        } while (AcceptSym(","));
    }
    if (verb == "OPEN")
        return Do([this, name] {
            TCursor& c = FindCursor(name);
            if (c.Open) throw Err(16905, 16, 1, "The cursor is already open.");
            std::vector<std::vector<TValue>> rows;
            auto sink = [&](const std::vector<TValue>& row) {
                rows.push_back(row);
                return true;
            };
            TRunner sub(S, c.QueryText);
            sub.QI = S.QuotedIdentifier;
            for (const auto& v : c.Vars) sub.Vars[v.Name] = TVariable{v.Type, v.Value};
            Tokenize(c.QueryText, 0, c.QueryText.size(), 1, sub.Toks);
            auto q = sub.Select();
            sub.Query(*q, sink);
            c.Rows = std::move(rows);
            c.Next = 0;
            c.Open = true;
        });
    if (verb == "FETCH")
        return Do([this, name, into] {
            TCursor& c = FindCursor(name);
            if (!c.Open) throw Err(16917, 16, 1, "Cursor is not open.");
            if (c.Next >= c.Rows.size()) {
                S.FetchStatus = -1;
                return;
            }
            const std::vector<TValue>& row = c.Rows[c.Next];
            if (!into.empty() && into.size() != row.size())
                throw Err(16924, 16, 1,
                          "Cursorfetch: The number of variables declared in the INTO list must match that of "
                          "selected columns.");
            ++c.Next;
            S.FetchStatus = 0;
            if (into.empty()) {
                if (auto* results = std::exchange(S.Results, nullptr)) results->push_back(row);
                return;
            }
            for (size_t i = 0; i < into.size(); ++i) Assign(DeclaredVariable(into[i]), row[i]);
        });
    if (verb == "CLOSE")
        return Do([this, name] {
            TCursor& c = FindCursor(name);
            if (!c.Open) throw Err(16917, 16, 1, "Cursor is not open.");
            c.Open = false;
            c.Rows.clear();
        });
    return Do([this, name] {
        FindCursor(name);
        S.Cursors.erase(Upper(name));
    });
}

}  // namespace qm::sandbox::tsql

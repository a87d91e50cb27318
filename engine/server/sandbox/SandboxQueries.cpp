// SELECT of the T-SQL executor: the rows of a source, filtered, counted,
// sorted and cut by TOP.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

std::unique_ptr<TSelect> TRunner::Select() {
    ExpectKw("SELECT");
    auto q = std::make_unique<TSelect>();
    AcceptKw("ALL");
    if (AcceptKw("DISTINCT")) SyntaxError();
    if (AcceptKw("TOP")) {
        const bool paren = AcceptSym("(");
        if (Tok().Kind != TTok::Number || Raw(Tok()).find_first_not_of("0123456789") != std::string_view::npos)
            SyntaxError();
        const TValue n = NumberLiteral(Raw(Tok()));
        ++P;
        if (paren) ExpectSym(")");
        q->Top = CategoryOf(n.Type) == TCategory::Integer ? n.I : INT64_MAX;
    }
    if (AcceptSym("*")) {
        q->Star = true;
    } else {
        do {
            std::string target;
            if (Tok().Kind == TTok::Variable && IsSym(Tok(1), "=") && !Raw(Tok()).starts_with("@@")) {
                target = Upper(Raw(Tok()));
                if (!Vars.count(target))
                    throw Err(137, 15, 2, "Must declare the variable '" + std::string(Raw(Tok())) + "'.");
                P += 2;
            }
            if (!q->Items.empty() && target.empty() != q->Assign.back().empty())
                throw Err(141, 15, 1,
                          "A SELECT statement that assigns a value to a variable must not be combined with "
                          "data-retrieval operations.");
            q->Assign.push_back(std::move(target));
            q->Items.push_back(Expr());
            if (!q->Assign.back().empty()) continue;
            if (AcceptKw("AS"))
                NamePart();
            else if (Tok().Kind == TTok::String || IsNameTok(Tok()))
                ++P;
        } while (AcceptSym(","));
    }
    if (AcceptKw("FROM")) FromClause(*q);
    if (AcceptKw("WHERE")) q->Where = Expr();
    if (q->Items.size() == 1 && q->Items[0]->Op == EOp::Func && q->Items[0]->Name == "COUNT") {
        q->Count = q->Items[0].get();
    }
    if (IsKw(Tok(), "ORDER") && IsKw(Tok(1), "BY")) {
        P += 2;
        do {
            PExpr key = Expr();
            bool desc = false;
            if (AcceptKw("DESC"))
                desc = true;
            else
                AcceptKw("ASC");
            q->Order.emplace_back(std::move(key), desc);
        } while (AcceptSym(","));
    }
    return q;
}

void TRunner::FromClause(TSelect& q) {
    q.HasFrom = true;
    auto table = [&](TObjName& name, std::string& alias) {
        name = ObjName();
        alias = name.Name();
        if (AcceptKw("AS"))
            alias = NamePart();
        else if (IsNameTok(Tok()))
            alias = NamePart();
        if (IsKw(Tok(), "WITH") && IsSym(Tok(1), "(")) {
            P += 2;
            while (!AcceptSym(")")) {
                if (Tok().Kind == TTok::End) SyntaxError();
                ++P;
            }
        }
    };
    table(q.From, q.Alias);
    using EJoin = TSelect::EJoin;
    if (AcceptSym(",")) {
        q.HasJoin = true;
        table(q.Join, q.JoinAlias);
    } else if (IsKw(Tok(), "JOIN") || IsKw(Tok(), "INNER") || IsKw(Tok(), "LEFT") || IsKw(Tok(), "RIGHT")) {
        if (AcceptKw("LEFT"))
            q.JoinKind = EJoin::Left;
        else if (AcceptKw("RIGHT"))
            q.JoinKind = EJoin::Right;
        if (q.JoinKind == EJoin::Inner)
            AcceptKw("INNER");
        else
            AcceptKw("OUTER");
        ExpectKw("JOIN");
        q.HasJoin = true;
        table(q.Join, q.JoinAlias);
        ExpectKw("ON");
        q.On = Expr();
    }
    if (q.HasJoin && SameName(q.Alias, q.JoinAlias))
        throw Err(1013, 16, 1,
                  "Tables or functions '" + q.Alias + "' and '" + q.JoinAlias +
                      "' have the same exposed names. Use correlation names to distinguish them.");
}

TStmt TRunner::SelectStatement() {
    auto q = Select();
    if (!q->Assign.empty() && !q->Assign[0].empty()) {
        // SELECT @v = ...: each row found assigns, the last one stays
        return Do([this, q = std::move(q)]() mutable {
            std::vector<TVariable*> targets;
            for (const auto& name : q->Assign) targets.push_back(&DeclaredVariable(name));
            Query(*q, [&](const std::vector<TValue>& row) {
                for (size_t i = 0; i < targets.size() && i < row.size(); ++i) Assign(*targets[i], row[i]);
                return true;
            });
        });
    }
    return Do([this, q = std::move(q)]() mutable {
        std::vector<std::vector<TValue>>* results = std::exchange(S.Results, nullptr);
        Query(*q, [&](const std::vector<TValue>& row) {
            if (results) results->push_back(row);
            return true;
        });
    });
}

// Rows of the query's source; `idFilter` narrows sysobjects to one id.
TRowSet TRunner::Source(const TObjName& from, const TValue* idFilter) {
    TDatabase* db = DbOf(from);
    const std::string& name = from.Name();
    if (SameName(name, "sysdatabases") && (SameName(from.Db(), "master") || S.CurrentDb.empty())) return DatabaseRows();
    if (!from.Db().empty() && !db)
        throw Err(911, 16, 1,
                  "Could not locate entry in sysdatabases for database '" + from.Db() +
                      "'. No entry found with that name. Make sure that the name is entered correctly.");
    if (!db) throw InvalidObject(name);
    const int ti = db->FindTable(name);
    TRowSet rs;
    if (ti >= 0) {
        for (const auto& c : db->Schema.Tables[static_cast<size_t>(ti)].Columns) rs.Columns.push_back(c.Name);
        rs.Table = &db->TableData(ti).Rows();
        return rs;
    }
    return SystemRows(*db, name, idFilter);
}

// `id = <expression without columns>` among the top-level conjuncts of a WHERE.
TExpr* TRunner::IdEquality(TExpr* where) {
    if (!where) return nullptr;
    if (where->Op == EOp::And) {
        if (auto* e = IdEquality(where->Args[0].get())) return e;
        return IdEquality(where->Args[1].get());
    }
    if (where->Op == EOp::Compare && where->Name == "=" && where->Args[0]->Op == EOp::Column &&
        SameName(where->Args[0]->Name, "id") && !HasColumns(*where->Args[1]))
        return where->Args[1].get();
    return nullptr;
}

bool TRunner::HasColumns(const TExpr& e) {
    if (e.Op == EOp::Column || e.Query) return true;
    for (const auto& a : e.Args)
        if (HasColumns(*a)) return true;
    return false;
}

// Runs a query and hands each result row to `sink`, which returns false to stop.
void TRunner::Query(TSelect& q, const std::function<bool(const std::vector<TValue>&)>& sink) {
    if (q.Top == 0) return;
    if (q.Count) {
        // One row: the rows that match, or with an argument its non-NULL values.
        int64_t n = 0;
        QueryRows(q, false, [&](const std::vector<TValue>&, const TRowCtx& ctx) {
            if (q.Count->Args.empty() || !Eval(*q.Count->Args[0], &ctx).Null) ++n;
            return true;
        });
        sink({TValue::MakeInt(n)});
        return;
    }
    if (q.Order.empty()) {
        int64_t left = q.Top;
        QueryRows(q, true, [&](const std::vector<TValue>& out, const TRowCtx&) { return sink(out) && --left != 0; });
        return;
    }
    // Sorted: keys and items evaluated per row, then a stable sort, NULLs first as on SQL Server.
    std::vector<std::pair<std::vector<TValue>, std::vector<TValue>>> sorted;
    QueryRows(q, true, [&](const std::vector<TValue>& out, const TRowCtx& ctx) {
        std::vector<TValue> keys;
        for (auto& o : q.Order) keys.push_back(Eval(*o.first, ctx.Row ? &ctx : nullptr));
        sorted.emplace_back(std::move(keys), out);
        return true;
    });
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& x, const auto& y) {
        for (size_t i = 0; i < q.Order.size(); ++i) {
            const TValue &a = x.first[i], &b = y.first[i];
            const int c = a.Null ? (b.Null ? 0 : -1) : b.Null ? 1 : Compare(a, b);
            if (c != 0) return q.Order[i].second ? c > 0 : c < 0;
        }
        return false;
    });
    int64_t left = q.Top;
    for (const auto& r : sorted)
        if (!sink(r.second) || --left == 0) return;
}

// The rows a query yields (its items evaluated when `project`), each with
// the source row it came from.
void TRunner::QueryRows(TSelect& q, bool project,
                        const std::function<bool(const std::vector<TValue>&, const TRowCtx&)>& sink) {
    if (!q.HasFrom) {
        if (q.Star) throw Err(263, 16, 1, "Must specify table to select from.");
        if (q.Where && !IsTrue(Eval(*q.Where, nullptr))) return;
        std::vector<TValue> out;
        if (project)
            for (auto& item : q.Items) out.push_back(Eval(*item, nullptr));
        sink(out, TRowCtx{});
        return;
    }
    if (q.HasJoin) return JoinRows(q, project, sink);
    TValue filter;
    TExpr* idExpr = SameName(q.From.Name(), "sysobjects") ? IdEquality(q.Where.get()) : nullptr;
    if (idExpr) filter = Eval(*idExpr, nullptr);
    TRowSet rs = Source(q.From, idExpr ? &filter : nullptr);
    std::vector<TValue> out;
    for (const auto& row : rs.Rows()) {
        TRowCtx ctx{&rs.Columns, &row};
        if (q.Where && !IsTrue(Eval(*q.Where, &ctx))) continue;
        if (!Emit(q, project, ctx, out, sink)) return;
    }
}

bool TRunner::Emit(TSelect& q, bool project, const TRowCtx& ctx, std::vector<TValue>& out,
                   const std::function<bool(const std::vector<TValue>&, const TRowCtx&)>& sink) {
    if (q.Star || !project) return sink(*ctx.Row, ctx);
    out.clear();
    for (auto& item : q.Items) out.push_back(Eval(*item, &ctx));
    return sink(out, ctx);
}
// A join: every pair of rows, the first table's columns first, that meets ON
// and WHERE; an outer join adds each row of its side that met no row of the
// other, with NULLs for that one.
void TRunner::JoinRows(TSelect& q, bool project,
                       const std::function<bool(const std::vector<TValue>&, const TRowCtx&)>& sink) {
    TRowSet a = Source(q.From, nullptr);
    TRowSet b = Source(q.Join, nullptr);
    std::vector<TValue> out;
    JoinPairs(q, a, b, [&](const TRowCtx& ctx, size_t, size_t) { return Emit(q, project, ctx, out, sink); });
}

void TRunner::JoinPairs(TSelect& q, const TRowSet& a, const TRowSet& b,
                        const std::function<bool(const TRowCtx&, size_t, size_t)>& f) {
    std::vector<std::string> columns = a.Columns;
    columns.insert(columns.end(), b.Columns.begin(), b.Columns.end());
    std::vector<std::string> tables(a.Columns.size(), q.Alias);
    tables.resize(columns.size(), q.JoinAlias);
    const auto& aRows = a.Rows();
    const auto& bRows = b.Rows();
    std::vector<TValue> row;
    // 0: ON not met; 1: met (and handed on when WHERE holds); -1: stop
    auto pair = [&](size_t ia, size_t ib) {
        row.clear();
        if (ia == kNoRow)
            row.resize(a.Columns.size());
        else
            row.assign(aRows[ia].begin(), aRows[ia].end());
        if (ib == kNoRow)
            row.resize(columns.size());
        else
            row.insert(row.end(), bRows[ib].begin(), bRows[ib].end());
        const TRowCtx ctx{&columns, &row, &tables};
        if (ia != kNoRow && ib != kNoRow && q.On && !IsTrue(Eval(*q.On, &ctx))) return 0;
        if (q.Where && !IsTrue(Eval(*q.Where, &ctx))) return 1;
        return f(ctx, ia, ib) ? 1 : -1;
    };
    using EJoin = TSelect::EJoin;
    const bool right = q.JoinKind == EJoin::Right;
    const size_t outer = right ? bRows.size() : aRows.size(), inner = right ? aRows.size() : bRows.size();
    for (size_t o = 0; o < outer; ++o) {
        bool met = false;
        for (size_t i = 0; i < inner; ++i) {
            const int r = right ? pair(i, o) : pair(o, i);
            if (r < 0) return;
            met = met || r > 0;
        }
        if (!met && q.JoinKind != EJoin::Inner && (right ? pair(kNoRow, o) : pair(o, kNoRow)) < 0) return;
    }
}

std::unique_ptr<TSelect> TRunner::TargetFrom(TObjName& target, const char* verb, bool& targetFirst) {
    if (!AcceptKw("FROM")) return nullptr;
    auto from = std::make_unique<TSelect>();
    FromClause(*from);
    targetFirst = BindTarget(target, *from, verb);
    return from;
}

bool TRunner::BindTarget(TObjName& target, TSelect& from, const char* verb) {
    const bool bare = target.Parts.size() == 1;
    if (bare && SameName(target.Name(), from.Alias)) {
        target = from.From;
        return true;
    }
    if (from.HasJoin && bare && SameName(target.Name(), from.JoinAlias)) {
        target = from.Join;
        return false;
    }
    const bool inFirst = SameName(target.Name(), from.From.Name());
    const bool inSecond = from.HasJoin && SameName(target.Name(), from.Join.Name());
    if (inFirst && inSecond) throw Err(8154, 16, 1, "The table '" + target.Name() + "' is ambiguous.");
    if (inFirst || inSecond) return inFirst;
    if (!from.HasJoin) {
        // UPDATE t ... FROM other WHERE t.c = other.c: the target joins the other table
        from.Join = std::move(from.From);
        from.JoinAlias = std::move(from.Alias);
        from.From = target;
        from.Alias = target.Name();
        from.HasJoin = true;
        if (SameName(from.Alias, from.JoinAlias))
            throw Err(1013, 16, 1,
                      "Tables or functions '" + from.Alias + "' and '" + from.JoinAlias +
                          "' have the same exposed names. Use correlation names to distinguish them.");
        return true;
    }
    throw Err(50000, 16, 1,
              std::string(verb) +
                  " of a table that is not one of the two tables of its FROM clause is not supported "
                  "by the sandbox server: '" +
                  target.Name() + "'.");
}

void TRunner::TargetRows(TSelect& q, bool targetFirst, const std::function<void(size_t, const TRowCtx&)>& visit) {
    TRowSet a = Source(q.From, nullptr);
    TRowSet b = Source(q.Join, nullptr);
    std::vector<char> seen((targetFirst ? a : b).Rows().size(), 0);
    JoinPairs(q, a, b, [&](const TRowCtx& ctx, size_t ia, size_t ib) {
        const size_t r = targetFirst ? ia : ib;
        if (r != kNoRow && !seen[r]) {
            seen[r] = 1;
            visit(r, ctx);
        }
        return true;
    });
}

}  // namespace qm::sandbox::tsql

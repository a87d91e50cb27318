/*
 * Recursive-descent parser that turns a Pascal-style token vector into a TAstProgram:
 * declarations, statements, expressions and types, each parsed by its own method that reads from a
 * shared cursor. TParser keeps one position into the tokens, and every method leaves that position
 * on the first token it did not consume. The first syntax error is thrown as TSyntaxError and
 * unwinds the whole parse, and ParseProgram turns it into a single TParseError. Two limits stop
 * runaway input: TNest counts recursive entries, and each expression node's Depth field tracks
 * tree height.
 */
#include <algorithm>

#include "engine/server/TextHelpers.h"
#include "macros/PasAst.h"

namespace qm::pas {

namespace {

constexpr int kMaxNesting = 200;     // nested statements, parentheses, blocks
constexpr int kMaxExprDepth = 1000;  // height of one expression tree

// Thrown on the first error and caught only in ParseProgram, so parsing never resumes after a
// failure; Pos is usually the position of the token the parser was looking at.
struct TSyntaxError {
    TPos Pos;
    std::string Message;
};

class TParser {
public:
    // The tokens are held by reference, so the vector passed in must outlive the parser.
    explicit TParser(const std::vector<TToken>& toks) : Toks(toks) {}

    void Program(TAstProgram& prog) {
        if (Is(TTok::KwProgram)) {
            Next();
            // The program name is checked as an identifier but not stored.
            ExpectIdent();
            Expect(TTok::Semi);
        }
        if (Is(TTok::KwUses)) {
            Next();
            do {
                TPos p = Cur().Pos;
                prog.Uses.emplace_back(ExpectIdent(), p);
            } while (Accept(TTok::Comma));
            Expect(TTok::Semi);
        }
        Block(prog.Block, /*routine=*/false);
        // A program with declarations but no begin-end body may end without a final dot.
        if (prog.Block.HasBody && !Is(TTok::Eof)) Expect(TTok::Dot);
        if (!Is(TTok::Eof)) {
            if (Toks[Pos].Kind == TTok::Dot && prog.Block.HasBody) Next();
            // Any token left before Eof, apart from the single dot accepted above, is an error.
            if (!Is(TTok::Eof)) Fail("Unexpected " + Describe(Cur()) + " after the end of the program");
        }
    }

private:
    const std::vector<TToken>& Toks;
    size_t Pos = 0;
    // Current recursion count, raised and lowered only by TNest.
    int Nesting = 0;

    // Scoped guard: each method that recurses creates one, and the destructor lowers the count
    // again when the method returns or throws.
    struct TNest {
        TParser& P;
        explicit TNest(TParser& p) : P(p) {
            if (++P.Nesting > kMaxNesting) P.Fail("Nesting too deep");
        }
        ~TNest() { --P.Nesting; }
    };

    const TToken& Cur() const { return Toks[Pos]; }
    // Clamps to the last token, so looking past the end keeps returning that token instead of
    // reading out of range.
    const TToken& Peek(size_t k = 1) const { return Toks[std::min(Pos + k, Toks.size() - 1)]; }
    bool Is(TTok k) const { return Cur().Kind == k; }
    // Words such as break, continue, exit, out, forward, on and otherwise are not keywords; they
    // arrive as identifiers and are matched here through SameAsciiText.
    bool IsIdent(const char* word) const { return Is(TTok::Ident) && SameAsciiText(Cur().Text, word); }
    void Next() {
        // The cursor never moves past the last token, so a parse that runs out of input keeps
        // seeing that token until some check fails.
        if (Pos + 1 < Toks.size()) ++Pos;
    }
    bool Accept(TTok k) {
        if (!Is(k)) return false;
        Next();
        return true;
    }

    static std::string Describe(const TToken& t) {
        if (t.Kind == TTok::Ident) return "'" + t.Text + "'";
        // Only identifiers are quoted with their spelling; other tokens are named by their kind.
        return TokenText(t.Kind);
    }

    [[noreturn]] void Fail(const std::string& msg) const { throw TSyntaxError{Cur().Pos, msg}; }
    [[noreturn]] void FailAt(TPos p, const std::string& msg) const { throw TSyntaxError{p, msg}; }

    void Expect(TTok k) {
        if (!Accept(k)) Fail(std::string(TokenText(k)) + " expected but " + Describe(Cur()) + " found");
    }
    std::string ExpectIdent() {
        if (!Is(TTok::Ident)) Fail("Identifier expected but " + Describe(Cur()) + " found");
        std::string s = Cur().Text;
        Next();
        return s;
    }
    // Parses `a, b, c` and keeps each name with its own position; at least one identifier is
    // required.
    std::vector<std::pair<std::string, TPos>> IdentList() {
        std::vector<std::pair<std::string, TPos>> names;
        do {
            TPos p = Cur().Pos;
            names.emplace_back(ExpectIdent(), p);
        } while (Accept(TTok::Comma));
        return names;
    }

    // ---- declarations ----

    void Block(TAstBlock& b, bool routine) {
        // Declaration sections may repeat and come in any order, for example var, const, var. A
        // const, type or var section keeps taking declarations while the next token is an
        // identifier. A routine must have a begin-end body, but a program may end at Eof with only
        // declarations, leaving HasBody false.
        TNest nest(*this);
        for (;;) {
            if (Is(TTok::KwConst)) {
                Next();
                do ConstDecl(b);
                while (Is(TTok::Ident));
            } else if (Is(TTok::KwType)) {
                Next();
                do TypeDecl(b);
                while (Is(TTok::Ident));
            } else if (Is(TTok::KwVar)) {
                Next();
                do VarDecl(b);
                while (Is(TTok::Ident));
            } else if (Is(TTok::KwProcedure) || Is(TTok::KwFunction)) {
                RoutineDecl(b);
            } else {
                break;
            }
        }
        if (Is(TTok::KwBegin)) {
            b.HasBody = true;
            b.BodyPos = Cur().Pos;
            Next();
            StatementList(b.Body);
            // EndPos is taken before Expect consumes 'end', so it points at the 'end' token
            // itself.
            b.EndPos = Cur().Pos;
            Expect(TTok::KwEnd);
        } else if (routine) {
            Fail("'begin' expected but " + Describe(Cur()) + " found");
        } else if (!Is(TTok::Eof)) {
            Fail("Declaration or 'begin' expected but " + Describe(Cur()) + " found");
        }
    }

    void ConstDecl(TAstBlock& b) {
        TAstDecl d;
        d.Kind = TAstDecl::DConst;
        d.Pos = Cur().Pos;
        d.Name = ExpectIdent();
        // An optional `: Type` makes this a typed constant; the value is always required.
        if (Accept(TTok::Colon)) d.Type = Type();
        Expect(TTok::Eq);
        d.Value = Expr();
        Expect(TTok::Semi);
        b.Decls.push_back(std::move(d));
    }

    void TypeDecl(TAstBlock& b) {
        TAstDecl d;
        d.Kind = TAstDecl::DType;
        d.Pos = Cur().Pos;
        d.Name = ExpectIdent();
        Expect(TTok::Eq);
        d.Type = Type();
        Expect(TTok::Semi);
        b.Decls.push_back(std::move(d));
    }

    void VarDecl(TAstBlock& b) {
        TAstDecl d;
        d.Kind = TAstDecl::DVar;
        d.Pos = Cur().Pos;
        d.Names = IdentList();
        Expect(TTok::Colon);
        d.Type = Type();
        if (Accept(TTok::Eq)) {
            // `a, b: Integer = 0` is rejected here, after the type has already been parsed.
            if (d.Names.size() != 1) Fail("Only one variable can be initialised in a declaration");
            d.Value = Expr();
        }
        Expect(TTok::Semi);
        b.Decls.push_back(std::move(d));
    }

    void RoutineDecl(TAstBlock& b) {
        TAstDecl d;
        d.Kind = TAstDecl::DRoutine;
        // d.Pos is the position of the procedure or function keyword, while r->Pos below is the
        // position of the routine's name.
        d.Pos = Cur().Pos;
        auto r = std::make_unique<TAstRoutine>();
        r->IsFunction = Is(TTok::KwFunction);
        Next();
        r->Pos = Cur().Pos;
        r->Name = ExpectIdent();
        if (Accept(TTok::LParen)) {
            if (!Is(TTok::RParen)) {
                do {
                    TAstParamGroup g;
                    if (Accept(TTok::KwVar))
                        g.Mode = TParamMode::Var;
                    else if (Accept(TTok::KwConst))
                        g.Mode = TParamMode::Const;
                    else if (IsIdent("out") && Peek().Kind == TTok::Ident) {
                        Next();
                        g.Mode = TParamMode::Out;
                    }
                    g.Names = IdentList();
                    Expect(TTok::Colon);
                    g.Type = Type();
                    r->Params.push_back(std::move(g));
                } while (Accept(TTok::Semi));
            }
            Expect(TTok::RParen);
        }
        if (r->IsFunction) {
            Expect(TTok::Colon);
            r->Result = Type();
        }
        Expect(TTok::Semi);
        // `procedure P; forward;` records only the header, with no block.
        if (IsIdent("forward")) {
            Next();
            Expect(TTok::Semi);
            r->Forward = true;
        } else {
            Block(r->Block, /*routine=*/true);
            Expect(TTok::Semi);
        }
        d.Routine = std::move(r);
        b.Decls.push_back(std::move(d));
    }

    TAstTypeP Type() {
        TNest nest(*this);
        auto t = std::make_unique<TAstType>();
        t->Pos = Cur().Pos;
        // 'packed' is accepted and ignored.
        Accept(TTok::KwPacked);
        // An identifier followed by '..' is the low bound of a subrange, so it is left to the
        // subrange branch below.
        if (Is(TTok::Ident) && Peek().Kind != TTok::DotDot) {
            t->Kind = TAstType::Named;
            t->Name = ExpectIdent();
            if (Is(TTok::LBracket) && SameAsciiText(t->Name, "string")) {  // string[N]
                Next();
                // The length in string[N] is parsed and thrown away; the type keeps only the name.
                Expr();
                Expect(TTok::RBracket);
            }
        } else if (Accept(TTok::KwRecord)) {
            t->Kind = TAstType::Record;
            while (!Is(TTok::KwEnd)) {
                TAstFieldGroup g;
                g.Names = IdentList();
                Expect(TTok::Colon);
                g.Type = Type();
                t->Fields.push_back(std::move(g));
                // The ';' after the last field is optional, and `record end` gives a record with
                // no fields.
                if (!Accept(TTok::Semi)) break;
            }
            Expect(TTok::KwEnd);
        } else if (Accept(TTok::KwArray)) {
            t->Kind = TAstType::Array;
            if (!Is(TTok::LBracket))
                Fail("Dynamic and open arrays are not supported; give the bounds as array[Low..High]");
            Next();
            do {
                // SimpleExpr is used so the bounds cannot contain comparisons. `array[1..3, 0..9]`
                // stores two entries in Dims.
                TAstExprP lo = SimpleExpr();
                Expect(TTok::DotDot);
                TAstExprP hi = SimpleExpr();
                t->Dims.emplace_back(std::move(lo), std::move(hi));
            } while (Accept(TTok::Comma));
            Expect(TTok::RBracket);
            Expect(TTok::KwOf);
            t->Elem = Type();
        } else if (Accept(TTok::LParen)) {
            t->Kind = TAstType::Enum;
            t->EnumNames = IdentList();
            Expect(TTok::RParen);
        } else if (Accept(TTok::KwSet)) {
            t->Kind = TAstType::SetOf;
            Expect(TTok::KwOf);
            t->Elem = Type();
        } else if (Is(TTok::IntLit) || Is(TTok::Minus) || Is(TTok::StrLit) || Is(TTok::Ident)) {
            // A subrange: its values are those of the base type.
            TAstExprP lo = SimpleExpr();
            Expect(TTok::DotDot);
            SimpleExpr();
            t->Kind = TAstType::Named;
            t->Name = lo->Kind == TAstExpr::StrLit ? "Char" : "Integer";
        } else {
            Fail("Type expected but " + Describe(Cur()) + " found");
        }
        return t;
    }

    // ---- statements ----

    static bool EndsStatementList(TTok k) {
        // These tokens close a statement list; they are left unconsumed for the caller to Expect.
        return k == TTok::KwEnd || k == TTok::KwUntil || k == TTok::KwExcept || k == TTok::KwFinally || k == TTok::Eof;
    }

    void StatementList(std::vector<TAstStmtP>& out) {
        for (;;) {
            // Empty statements are dropped, so `begin ; ; end` gives an empty list.
            if (TAstStmtP s = Statement(); s->Kind != TAstStmt::Empty) out.push_back(std::move(s));
            if (Accept(TTok::Semi)) continue;
            // Statements must be separated by ';'; two statements side by side fail here.
            if (EndsStatementList(Cur().Kind)) return;
            Fail("';' expected but " + Describe(Cur()) + " found");
        }
    }

    TAstStmtP MakeStmt(TAstStmt::TKindE k, TPos p) {
        auto s = std::make_unique<TAstStmt>();
        s->Kind = k;
        s->Pos = p;
        return s;
    }

    TAstStmtP Statement() {
        TNest nest(*this);
        TPos p = Cur().Pos;
        switch (Cur().Kind) {
            case TTok::KwBegin: {
                Next();
                auto s = MakeStmt(TAstStmt::Compound, p);
                StatementList(s->Body);
                Expect(TTok::KwEnd);
                return s;
            }
            case TTok::KwIf: {
                Next();
                auto s = MakeStmt(TAstStmt::If, p);
                s->A = Expr();
                Expect(TTok::KwThen);
                s->S1 = Statement();
                // The inner Statement call tries to take 'else' first, so an else belongs to the
                // nearest if.
                if (Accept(TTok::KwElse)) s->S2 = Statement();
                return s;
            }
            case TTok::KwCase: return CaseStatement();
            case TTok::KwWhile: {
                Next();
                auto s = MakeStmt(TAstStmt::While, p);
                s->A = Expr();
                Expect(TTok::KwDo);
                s->S1 = Statement();
                return s;
            }
            case TTok::KwRepeat: {
                Next();
                auto s = MakeStmt(TAstStmt::Repeat, p);
                StatementList(s->Body);
                Expect(TTok::KwUntil);
                s->A = Expr();
                return s;
            }
            case TTok::KwFor: {
                Next();
                auto s = MakeStmt(TAstStmt::For, p);
                s->VarPos = Cur().Pos;
                s->Var = ExpectIdent();
                Expect(TTok::Assign);
                s->A = Expr();
                if (Accept(TTok::KwDownto))
                    s->Downto = true;
                else
                    Expect(TTok::KwTo);
                s->B = Expr();
                Expect(TTok::KwDo);
                s->S1 = Statement();
                return s;
            }
            case TTok::KwTry: return TryStatement();
            // The exception expression is optional: a bare `raise` is followed by ';', a list
            // terminator or 'else'.
            case TTok::KwRaise: {
                Next();
                auto s = MakeStmt(TAstStmt::Raise, p);
                if (!Is(TTok::Semi) && !EndsStatementList(Cur().Kind) && !Is(TTok::KwElse)) s->A = Expr();
                return s;
            }
            // Fail never returns, so the cases that call it do not fall through.
            case TTok::KwWith: Fail("'with' statements are not supported");
            case TTok::Ident: {
                // With ':=' next, even `exit := 1` is an assignment to a variable with that name.
                if (Peek().Kind != TTok::Assign) {
                    if (IsIdent("break")) {
                        Next();
                        return MakeStmt(TAstStmt::Break, p);
                    }
                    if (IsIdent("continue")) {
                        Next();
                        return MakeStmt(TAstStmt::Continue, p);
                    }
                    if (IsIdent("exit")) {
                        Next();
                        auto s = MakeStmt(TAstStmt::Exit, p);
                        if (Accept(TTok::LParen)) {
                            // `exit`, `exit()` and `exit(x)` are all accepted, and only the last
                            // sets A.
                            if (!Is(TTok::RParen)) s->A = Expr();
                            Expect(TTok::RParen);
                        }
                        return s;
                    }
                }
                TAstExprP target = Designator();
                if (Accept(TTok::Assign)) {
                    auto s = MakeStmt(TAstStmt::Assign, p);
                    s->A = std::move(target);
                    s->B = Expr();
                    return s;
                }
                // `x = 1` written as a statement gets a hint about ':=' instead of being parsed as
                // a call.
                if (Is(TTok::Eq)) Fail("':=' expected but '=' found");
                // A designator with no ':=' is a call statement, which covers both `Foo;` and
                // `Foo(1, 2);`.
                auto s = MakeStmt(TAstStmt::CallStmt, p);
                s->A = std::move(target);
                return s;
            }
            default:
                // An empty statement consumes nothing, which lets `if c then else ...` and a
                // trailing ';' before 'end' parse.
                if (Is(TTok::Semi) || EndsStatementList(Cur().Kind) || Is(TTok::KwElse))
                    return MakeStmt(TAstStmt::Empty, p);
                Fail("Statement expected but " + Describe(Cur()) + " found");
        }
    }

    TAstStmtP CaseStatement() {
        auto s = MakeStmt(TAstStmt::Case, Cur().Pos);
        Next();
        s->A = Expr();
        Expect(TTok::KwOf);
        // Branch labels may be single values or ranges, as in `1, 3..5: ...`. The ';' after the
        // last branch is optional before else or end.
        while (!Is(TTok::KwEnd) && !Is(TTok::KwElse) && !IsIdent("otherwise")) {
            TAstCaseBranch br;
            do {
                TAstExprP lo = Expr();
                if (Is(TTok::DotDot)) {
                    TPos rp = Cur().Pos;
                    Next();
                    auto r = std::make_unique<TAstExpr>();
                    r->Kind = TAstExpr::Range;
                    r->Pos = rp;
                    r->A = std::move(lo);
                    r->B = Expr();
                    lo = std::move(r);
                }
                br.Labels.push_back(std::move(lo));
            } while (Accept(TTok::Comma));
            Expect(TTok::Colon);
            br.Body = Statement();
            s->Branches.push_back(std::move(br));
            if (!Accept(TTok::Semi)) break;
        }
        // The comma expression consumes 'otherwise' only when it matched; the else body is a
        // statement list, not a single statement.
        if (Accept(TTok::KwElse) || (IsIdent("otherwise") && (Next(), true))) {
            s->HasElse = true;
            StatementList(s->ElseBody);
        }
        Expect(TTok::KwEnd);
        return s;
    }

    TAstStmtP TryStatement() {
        auto s = MakeStmt(TAstStmt::Try, Cur().Pos);
        Next();
        StatementList(s->Body);
        if (Accept(TTok::KwFinally)) {
            // A finally body is stored in ExceptBody, and IsFinally tells it apart from an except
            // body.
            s->IsFinally = true;
            StatementList(s->ExceptBody);
        } else {
            Expect(TTok::KwExcept);
            if (IsIdent("on")) {
                while (IsIdent("on")) {
                    Next();
                    TAstHandler h;
                    // In `on E: Exception do`, a ':' after the first identifier shows it is the
                    // variable; the Next call below skips that colon.
                    if (Peek().Kind == TTok::Colon) {
                        h.VarPos = Cur().Pos;
                        h.VarName = ExpectIdent();
                        Next();
                    }
                    h.ClassPos = Cur().Pos;
                    h.ClassName = ExpectIdent();
                    Expect(TTok::KwDo);
                    h.Body = Statement();
                    s->Handlers.push_back(std::move(h));
                    if (!Accept(TTok::Semi)) break;
                }
                // The else part after the on handlers catches whatever none of them matched.
                if (Accept(TTok::KwElse)) {
                    s->HasElse = true;
                    StatementList(s->ExceptBody);
                }
            } else {
                // Without any 'on', the whole except part is one plain statement list.
                StatementList(s->ExceptBody);
            }
        }
        Expect(TTok::KwEnd);
        return s;
    }

    // ---- expressions ----

    TAstExprP Make(TAstExpr::TKindE k, TPos p) {
        auto e = std::make_unique<TAstExpr>();
        e->Kind = k;
        e->Pos = p;
        return e;
    }

    TAstExprP Binary(TTok op, TPos p, TAstExprP a, TAstExprP b) {
        auto e = Make(TAstExpr::Binary, p);
        e->Op = op;
        // The new node is one level taller than its taller operand. SimpleExpr and Term build
        // left-deep chains in loops without TNest, so this check is what limits `a+b+c+...`, which
        // grows by one level per operator.
        e->Depth = std::max(a->Depth, b->Depth) + 1;
        if (e->Depth > kMaxExprDepth) FailAt(p, "Expression too complex");
        e->A = std::move(a);
        e->B = std::move(b);
        return e;
    }

    TAstExprP Expr() {
        TNest nest(*this);
        TAstExprP a = SimpleExpr();
        // Comparisons do not chain: in `a < b < c` the second '<' is left unconsumed and the
        // caller then fails.
        switch (Cur().Kind) {
            case TTok::Eq:
            case TTok::Ne:
            case TTok::Lt:
            case TTok::Le:
            case TTok::Gt:
            case TTok::Ge:
            case TTok::KwIn: {
                TTok op = Cur().Kind;
                TPos p = Cur().Pos;
                Next();
                return Binary(op, p, std::move(a), SimpleExpr());
            }
            default: return a;
        }
    }

    TAstExprP SimpleExpr() {
        TAstExprP a = Term();
        for (;;) {
            TTok op = Cur().Kind;
            // Precedence follows Pascal: 'or' and 'xor' sit with '+' and '-', and 'and' sits with
            // the multiplying operators. So `a = b and c` parses as `a = (b and c)`.
            if (op != TTok::Plus && op != TTok::Minus && op != TTok::KwOr && op != TTok::KwXor) return a;
            TPos p = Cur().Pos;
            Next();
            a = Binary(op, p, std::move(a), Term());
        }
    }

    TAstExprP Term() {
        TAstExprP a = Factor();
        for (;;) {
            TTok op = Cur().Kind;
            if (op != TTok::Star && op != TTok::Slash && op != TTok::KwDiv && op != TTok::KwMod && op != TTok::KwAnd &&
                op != TTok::KwShl && op != TTok::KwShr)
                return a;
            TPos p = Cur().Pos;
            Next();
            a = Binary(op, p, std::move(a), Factor());
        }
    }

    TAstExprP Factor() {
        TNest nest(*this);
        TPos p = Cur().Pos;
        switch (Cur().Kind) {
            case TTok::IntLit: {
                auto e = Make(TAstExpr::IntLit, p);
                e->I = Cur().Int;
                Next();
                return e;
            }
            case TTok::RealLit: {
                auto e = Make(TAstExpr::RealLit, p);
                e->R = Cur().Real;
                Next();
                return e;
            }
            case TTok::StrLit: {
                auto e = Make(TAstExpr::StrLit, p);
                e->S = Cur().Text;
                Next();
                return e;
            }
            case TTok::KwNil: Next(); return Make(TAstExpr::Nil, p);
            case TTok::LParen: {
                Next();
                TAstExprP e = Expr();
                Expect(TTok::RParen);
                // Postfix lets a parenthesised expression take selectors, as in `(a).b` or
                // `(f)(x)`.
                return Postfix(std::move(e));
            }
            case TTok::KwNot:
            case TTok::Minus:
            case TTok::Plus: {
                TTok op = Cur().Kind;
                Next();
                // The operand is a Factor, so `-a*b` becomes `(-a)*b`; stacked prefixes like `not
                // not x` recurse under TNest.
                TAstExprP a = Factor();
                // A unary plus builds no node and returns its operand unchanged.
                if (op == TTok::Plus) return a;
                auto e = Make(TAstExpr::Unary, p);
                e->Op = op;
                e->Depth = a->Depth + 1;
                if (e->Depth > kMaxExprDepth) FailAt(p, "Expression too complex");
                e->A = std::move(a);
                return e;
            }
            case TTok::LBracket: {
                Next();
                auto e = Make(TAstExpr::SetCtor, p);
                // `[]` gives an empty set. Each element may be a range such as `1..5`, and the
                // set's Depth is one more than its tallest element.
                if (!Is(TTok::RBracket)) {
                    do {
                        TAstExprP x = Expr();
                        if (Is(TTok::DotDot)) {
                            TPos rp = Cur().Pos;
                            Next();
                            auto r = Make(TAstExpr::Range, rp);
                            r->A = std::move(x);
                            r->B = Expr();
                            r->Depth = std::max(r->A->Depth, r->B->Depth) + 1;
                            x = std::move(r);
                        }
                        e->Depth = std::max(e->Depth, x->Depth + 1);
                        e->Args.push_back(std::move(x));
                    } while (Accept(TTok::Comma));
                }
                Expect(TTok::RBracket);
                return e;
            }
            case TTok::Ident: return Designator();
            case TTok::At: Fail("Pointers are not supported");
            default: Fail("Expression expected but " + Describe(Cur()) + " found");
        }
    }

    TAstExprP Designator() {
        auto e = Make(TAstExpr::Name, Cur().Pos);
        e->S = ExpectIdent();
        return Postfix(std::move(e));
    }

    TAstExprP Postfix(TAstExprP e) {
        for (;;) {
            // p is the position of the '.', '[' or '(' token, so every Index node made from one
            // bracket pair shares it.
            TPos p = Cur().Pos;
            if (Accept(TTok::Dot)) {
                auto m = Make(TAstExpr::Member, p);
                m->S = ExpectIdent();
                m->Depth = e->Depth + 1;
                m->A = std::move(e);
                e = std::move(m);
            } else if (Accept(TTok::LBracket)) {
                // a[i, j] is a[i][j]
                do {
                    // `a[i, j]` becomes Index(Index(a, i), j), with one argument per node.
                    auto x = Make(TAstExpr::Index, p);
                    x->Args.push_back(Expr());
                    x->Depth = std::max(e->Depth, x->Args[0]->Depth) + 1;
                    x->A = std::move(e);
                    e = std::move(x);
                } while (Accept(TTok::Comma));
                Expect(TTok::RBracket);
            } else if (Is(TTok::LParen)) {
                Next();
                auto c = Make(TAstExpr::Call, p);
                if (!Is(TTok::RParen)) {
                    do c->Args.push_back(Expr());
                    while (Accept(TTok::Comma));
                }
                Expect(TTok::RParen);
                // A call is one level taller than the tallest of its callee and its arguments.
                c->Depth = e->Depth;
                for (auto& a : c->Args) c->Depth = std::max(c->Depth, a->Depth);
                ++c->Depth;
                c->A = std::move(e);
                e = std::move(c);
            } else if (Is(TTok::Caret)) {
                Fail("Pointers are not supported");
            } else {
                // Member, Index and Call steps are checked only here, once the whole chain of
                // selectors has been read.
                if (e->Depth > kMaxExprDepth) FailAt(p, "Expression too complex");
                return e;
            }
        }
    }
};

}  // namespace

// Returns nothing and appends at most one error. Program writes into out as it goes, so after a
// failure out still holds whatever was completed before it, such as uses entries and finished
// declarations.
void ParseProgram(const std::vector<TToken>& tokens, TAstProgram& out, std::vector<TParseError>& errors) {
    TParser p(tokens);
    try {
        p.Program(out);
    } catch (const TSyntaxError& e) {
        errors.push_back({e.Pos, e.Message});
    }
}

}  // namespace qm::pas

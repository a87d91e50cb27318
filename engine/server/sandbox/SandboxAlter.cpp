// ALTER TABLE of the T-SQL executor.

#include "engine/server/sandbox/SandboxRunner.h"

namespace qm::sandbox::tsql {

TStmt TRunner::Alter() {
    ++P;
    ExpectKw("TABLE");
    TObjName name = ObjName();
    if (AcceptKw("WITH")) {
        if (!AcceptKw("NOCHECK")) ExpectKw("CHECK");
    }
    if (AcceptKw("ADD")) {
        std::vector<TConstraintDef> defs;
        do defs.push_back(TableConstraint(false));
        while (AcceptSym(","));
        return Do([this, name, defs0 = std::move(defs)]() mutable {
            std::vector<TConstraintDef> defs = defs0;
            TDatabase* db = DbOf(name);
            const int ti = db ? db->FindTable(name.Name()) : -1;
            if (ti < 0) throw AlterMissing(name, db);
            Touch(*db);
            for (auto& k : defs) AddConstraint(*db, ti, k);
            return;
        });
    }
    if (IsKw(Tok(), "NOCHECK") || IsKw(Tok(), "CHECK")) {
        const bool disable = IsKw(Tok(), "NOCHECK");
        ++P;
        ExpectKw("CONSTRAINT");
        std::vector<std::string> names;
        bool all = false;
        if (AcceptKw("ALL"))
            all = true;
        else {
            do names.push_back(NamePart());
            while (AcceptSym(","));
        }
        return Do([this, name, names = std::move(names), all, disable]() mutable {
            TDatabase* db = DbOf(name);
            const int ti = db ? db->FindTable(name.Name()) : -1;
            if (ti < 0) throw AlterMissing(name, db);
            schema::Table& t = db->Schema.Tables[static_cast<size_t>(ti)];
            for (const auto& n : names) {
                bool found = false;
                for (const auto& fk : t.ForeignKeys) found = found || SameName(fk.Name, n);
                for (const auto& ck : t.Checks) found = found || SameName(ck.Name, n);
                if (!found) throw Err(4917, 16, 1, "Constraint '" + n + "' does not exist.");
            }
            Touch(*db);
            schema::Table& tt = db->Schema.Tables[static_cast<size_t>(ti)];
            auto pick = [&](const std::string& n) {
                return all || std::any_of(names.begin(), names.end(), [&](auto& x) { return SameName(x, n); });
            };
            for (auto& fk : tt.ForeignKeys)
                if (pick(fk.Name)) fk.Disabled = disable;
            for (auto& ck : tt.Checks)
                if (pick(ck.Name)) ck.Disabled = disable;
            return;
        });
    }
    if (AcceptKw("DROP")) {
        ExpectKw("CONSTRAINT");
        const std::string cname = NamePart();
        return Do([this, name, cname]() mutable {
            TDatabase* db = DbOf(name);
            const int ti = db ? db->FindTable(name.Name()) : -1;
            if (ti < 0) throw AlterMissing(name, db);
            DropConstraint(*db, ti, cname);
            return;
        });
    }
    SyntaxError();
}

TSqlError TRunner::AlterMissing(const TObjName& name, TDatabase* db) {
    return Err(4902, 16, 1,
               "Cannot alter table '" + name.Name() + "' because this table does not exist in database '" +
                   (db ? db->Schema.Name : std::string("master")) + "'.");
}

void TRunner::DropConstraint(TDatabase& db, int ti, const std::string& cname) {
    schema::Table& t = db.Schema.Tables[static_cast<size_t>(ti)];
    const TObjectEntry* e = db.FindObject(cname);
    if (!e || e->Parent != FoldName(t.Name)) throw Err(3728, 16, 1, "'" + cname + "' is not a constraint.");
    if (t.PrimaryKey && SameName(t.PrimaryKey->Name, cname)) {
        for (const auto& other : db.Schema.Tables)
            for (const auto& fk : other.ForeignKeys)
                if (SameName(fk.RefTable, t.Name) && &other != &t)
                    throw Err(3725, 16, 1,
                              "The constraint '" + cname + "' is being referenced by table '" + other.Name +
                                  "', foreign key constraint '" + fk.Name + "'.");
    }
    Touch(db);
    schema::Table& tt = db.Schema.Tables[static_cast<size_t>(ti)];
    if (tt.PrimaryKey && SameName(tt.PrimaryKey->Name, cname)) tt.PrimaryKey.reset();
    std::erase_if(tt.UniqueKeys, [&](auto& k) { return SameName(k.Name, cname); });
    std::erase_if(tt.ForeignKeys, [&](auto& k) { return SameName(k.Name, cname); });
    std::erase_if(tt.Checks, [&](auto& k) { return SameName(k.Name, cname); });
    for (auto& c : tt.Columns)
        if (SameName(c.DefaultName, cname)) {
            c.DefaultName.clear();
            c.DefaultText.clear();
        }
    db.Data[static_cast<size_t>(ti)].Keys.erase(FoldName(cname));
    db.RemoveObject(cname);
}
}  // namespace qm::sandbox::tsql

// The database files of the embedded server: one NAME.sql per database, written
// through a temporary file and a rename, read back by running it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxFileBytes.h"
#include "engine/server/sandbox/SandboxLexer.h"
#include "engine/server/sandbox/SandboxText.h"
#include "engine/server/scripting/Scripter.h"
#include "engine/server/scripting/SqlText.h"

namespace qm::sandbox {

namespace {

constexpr std::string_view kHeader = "-- Quillmere sandbox database";
constexpr std::string_view kCollation = "-- Collation: ";
constexpr std::string_view kOptions = "-- Options: ";
constexpr std::string_view kDataFile = "-- Data file: ";
constexpr std::string_view kLogFile = "-- Log file: ";

// Everything of a table but its foreign keys, which follow once every table exists.
constexpr int64_t kTableWord = ScriptFlag::PrimaryObject | ScriptFlag::DRI_PrimaryKey | ScriptFlag::DRIIndexes |
                               ScriptFlag::DRI_Clustered | ScriptFlag::DRI_NonClustered | ScriptFlag::DRI_Defaults |
                               ScriptFlag::DRI_Checks | ScriptFlag::ClusteredIndexes | ScriptFlag::NonClusteredIndexes |
                               ScriptFlag::Triggers | ScriptFlag::ObjectPermissions;
constexpr int64_t kModuleWord = ScriptFlag::PrimaryObject | ScriptFlag::ObjectPermissions;

void AppendFileLine(std::string& out, std::string_view lead, const schema::DatabaseFile& f) {
    out += lead;
    out += QuoteNString(f.LogicalName);
    out += ", ";
    out += QuoteNString(f.FileName);
    out += ", ";
    out += std::to_string(f.SizeMB);
    out += ", ";
    out += f.Growth;
    out += "\r\n";
}

// The table's rows as the writer's INSERT lines. Rows never parsed are
// copied as the file held them, when their lines still fit the table.
void AppendRows(std::string& out, const TDatabase& db, size_t index) {
    const schema::Table& t = db.Schema.Tables[index];
    const TRowText* text = db.Data[index].Text.get();
    if (!text && db.Data[index].Rows().empty()) return;
    std::vector<size_t> cols;
    bool identity = false;
    for (size_t c = 0; c < t.Columns.size(); ++c) {
        const auto& col = t.Columns[c];
        if (col.IsComputed || SameName(col.PhysicalDatatype, "timestamp")) continue;
        identity = identity || col.Identity;
        cols.push_back(c);
    }
    const std::string name = scripting::QuoteOwnerName(t.Owner, t.Name);
    std::string head = "INSERT INTO " + name + " (";
    for (size_t k = 0; k < cols.size(); ++k) {
        if (k) head += ", ";
        head += QuoteIdent(t.Columns[cols[k]].Name);
    }
    head += ") VALUES (";
    if (text && text->Failure.empty() && FoldName(t.Name) == text->Table && !text->Text->Changed() &&
        std::all_of(text->Batches.begin(), text->Batches.end(), [&](const TRowText::TBatchRef& b) {
            const std::string_view lines = text->Text->Text().substr(b.Begin, b.End - b.Begin);
            return lines.starts_with(head) && lines.ends_with('\n');
        })) {
        if (identity) out += "SET IDENTITY_INSERT " + name + " ON\r\nGO\r\n\r\n";
        for (const auto& b : text->Batches) {
            out += text->Text->Text().substr(b.Begin, b.End - b.Begin);
            out += "GO\r\n\r\n";
        }
        if (identity) out += "SET IDENTITY_INSERT " + name + " OFF\r\nGO\r\n\r\n";
        return;
    }
    const TTableData& data = db.TableData(static_cast<int>(index));
    if (data.Rows().empty()) return;
    if (identity) out += "SET IDENTITY_INSERT " + name + " ON\r\nGO\r\n\r\n";
    for (const auto& row : data.Rows()) {
        out += head;
        for (size_t k = 0; k < cols.size(); ++k) {
            if (k) out += ", ";
            AppendLiteral(out, row[cols[k]]);
        }
        out += ")\r\n";
    }
    out += "GO\r\n\r\n";
    if (identity) out += "SET IDENTITY_INSERT " + name + " OFF\r\nGO\r\n\r\n";
}

// The folded table name when a batch is nothing but the writer's lines of
// rows, "INSERT INTO [owner].[table] (columns) VALUES (...)", all with the
// head (TBatchReader::RowHead) given.
std::string RowBatchTable(std::string_view head) {
    if (head.empty()) return {};
    std::vector<TToken> toks;
    try {
        Tokenize(head, 0, head.size(), 1, toks);
    } catch (const TSqlError&) {
        return {};
    }
    // INSERT INTO name [. name] (
    std::vector<std::string> parts;
    size_t k = 2;
    while (k < toks.size() && (toks[k].Kind == TTok::Bracketed || toks[k].Kind == TTok::Word)) {
        parts.push_back(toks[k].Kind == TTok::Bracketed ? toks[k].Value
                                                        : std::string(head.substr(toks[k].Pos, toks[k].Len)));
        ++k;
        if (k < toks.size() && toks[k].Kind == TTok::Symbol && head.substr(toks[k].Pos, 1) == ".") {
            ++k;
            continue;
        }
        break;
    }
    if (parts.empty() || parts.size() > 2 || k >= toks.size() || head.substr(toks[k].Pos, 1) != "(") return {};
    return FoldName(parts.back());
}

// Whether a batch of a database file can run before the rows waiting in the
// file without changing what they load into: creations of modules and new
// tables, SET options, permissions, the writer's foreign keys added without a
// check of existing rows, and anything that names none of the tables whose
// rows wait.
bool LeavesRowsAlone(std::string_view batch, const std::unordered_set<std::string>& waiting) {
    std::vector<TToken> toks;
    try {
        Tokenize(batch, 0, batch.size(), 1, toks);
    } catch (const TSqlError&) {
        return false;
    }
    size_t k = 0;
    auto raw = [&](size_t i) {
        return batch.substr(toks[i].Pos, toks[i].Len);
    };
    auto word = [&](std::string_view w) {
        if (k < toks.size() && toks[k].Kind == TTok::Word && IsWord(raw(k), w)) {
            ++k;
            return true;
        }
        return false;
    };
    auto sym = [&](std::string_view c) {
        if (k < toks.size() && toks[k].Kind == TTok::Symbol && raw(k) == c) {
            ++k;
            return true;
        }
        return false;
    };
    auto name = [&] {
        if (k >= toks.size() || toks[k].Kind != TTok::Bracketed) return false;
        ++k;
        while (sym(".")) {
            if (k >= toks.size() || toks[k].Kind != TTok::Bracketed) return false;
            ++k;
        }
        return true;
    };
    auto names = [&] {
        if (!sym("(")) return false;
        do
            if (!name()) return false;
        while (sym(","));
        return sym(")");
    };
    auto namesNoWaitingTable = [&] {
        for (const auto& t : toks) {
            if (t.Kind == TTok::Bracketed || t.Kind == TTok::DQuoted) {
                if (waiting.count(FoldName(t.Value))) return false;
            } else if (t.Kind == TTok::Word || t.Kind == TTok::String || t.Kind == TTok::NString) {
                // a string may name a table for dynamic SQL or OBJECT_ID
                const std::string text = t.Kind == TTok::Word ? std::string(batch.substr(t.Pos, t.Len)) : t.Value;
                if (waiting.count(FoldName(text))) return false;
                if (t.Kind != TTok::Word)
                    for (const auto& w : waiting)
                        if (FoldName(text).find(w) != std::string::npos) return false;
            }
        }
        return true;
    };
    if (word("SET") || word("GRANT") || word("DENY") || word("REVOKE")) return true;
    if (word("CREATE")) {
        if (word("VIEW") || word("PROCEDURE") || word("PROC") || word("FUNCTION") || word("TABLE")) return true;
        return namesNoWaitingTable();
    }
    if (!word("ALTER") || !word("TABLE") || !name()) return namesNoWaitingTable();
    if (word("WITH") && !word("NOCHECK")) return namesNoWaitingTable();
    if (!word("ADD")) return namesNoWaitingTable();
    do {
        if (!word("CONSTRAINT") || !name() || !word("FOREIGN") || !word("KEY") || !names() || !word("REFERENCES") ||
            !name() || !names())
            return namesNoWaitingTable();
        while (word("ON")) {
            if (!word("DELETE") && !word("UPDATE")) return namesNoWaitingTable();
            if (!word("CASCADE") && !(word("NO") && word("ACTION"))) return namesNoWaitingTable();
        }
        if (word("NOT") && !(word("FOR") && word("REPLICATION"))) return namesNoWaitingTable();
    } while (sym(","));
    return k + 1 == toks.size() || namesNoWaitingTable();
}

std::string SysError(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

const TRowList& TTableData::Rows() const {
    static const TRowList none;
    return List ? *List : none;
}

TRowList& TTableData::MutableRows() {
    if (!List)
        List = std::make_shared<TRowList>();
    else if (List.use_count() > 1)
        List = std::make_shared<TRowList>(*List);
    return *List;
}

namespace {

// A table's rows parsed from the file's text they wait in; `fileChecked`
// when the caller has just seen that the file was not changed in place.
const TTableData& ParseRows(TDatabase& self, int index, bool fileChecked) {
    TTableData& data = self.Data[static_cast<size_t>(index)];
    if (!data.Text) return data;
    if (!data.Text->Failure.empty()) throw EServerError(data.Text->Failure);
    if (!fileChecked && data.Text->Text->Changed()) {
        auto failed = std::make_shared<TRowText>();
        failed->Failure = "Cannot load sandbox database file '" + PrintableText(data.Text->Path) +
                          "': another process changed it in place after this one read it.";
        data = TTableData();
        data.Text = failed;
        throw EServerError(failed->Failure);
    }
    const std::shared_ptr<const TRowText> text = std::move(data.Text);
    data.Text.reset();
    const bool dirty = self.Dirty;
    const uint64_t generation = self.Generation;
    auto holder = std::make_shared<TSandboxServer>(std::string());
    // not owned: the holder only lends this database to the session
    holder->Databases[FoldName(self.Schema.Name)] = std::shared_ptr<TDatabase>(std::shared_ptr<TDatabase>(), &self);
    TSession session;
    session.Server = holder;
    session.CurrentDb = FoldName(self.Schema.Name);
    session.RowsOnlyTable = text->Table;
    const std::string_view all = text->Text->Text();
    for (const auto& b : text->Batches) {
        session.IdentityInsertDb = b.IdentityInsert ? FoldName(self.Schema.Name) : std::string();
        session.IdentityInsertTable = b.IdentityInsert ? text->Table : std::string();
        try {
            ExecuteText(session, all.substr(b.Begin, b.End - b.Begin), false);
        } catch (const TSqlError& e) {
            self.Dirty = dirty;
            self.Generation = generation;
            auto failed = std::make_shared<TRowText>();
            failed->Failure = "Cannot load sandbox database file '" + PrintableText(text->Path) + "', line " +
                              std::to_string(e.TextLine + b.FirstLine - 1) + ": " + PrintableText(e.Text);
            // what did load goes: the table is never used half loaded
            self.Data[static_cast<size_t>(index)] = TTableData();
            self.Data[static_cast<size_t>(index)].Text = failed;
            throw EServerError(failed->Failure);
        }
    }
    self.Dirty = dirty;
    self.Generation = generation;
    return data;
}

}  // namespace

const TTableData& TDatabase::TableData(int index) const {
    // the rows are part of the state it already stands for
    return ParseRows(const_cast<TDatabase&>(*this), index, false);
}

TTableData& TDatabase::TableData(int index) {
    return const_cast<TTableData&>(static_cast<const TDatabase&>(*this).TableData(index));
}

void TDatabase::LoadRows() const {
    // one look at a file for all its tables
    std::map<const TFileBytes*, bool> unchanged;
    for (size_t i = 0; i < Data.size(); ++i) {
        const TRowText* text = Data[i].Text.get();
        bool checked = false;
        if (text && text->Failure.empty()) {
            auto [it, fresh] = unchanged.try_emplace(text->Text.get(), false);
            if (fresh) it->second = !text->Text->Changed();
            checked = it->second;
        }
        ParseRows(const_cast<TDatabase&>(*this), static_cast<int>(i), checked);
    }
}

bool TDatabase::RowsWaiting() const {
    return std::any_of(Data.begin(), Data.end(), [](const TTableData& d) { return d.Text != nullptr; });
}

std::string SerializeDatabase(const TDatabase& db) {
    const schema::Database& s = db.Schema;
    std::string out;
    // Room enough for the rows at once: growing a text of many megabytes
    // copies it whole and touches twice its pages. Room not written costs nothing.
    size_t estimate = 4096;
    for (size_t i = 0; i < db.Data.size(); ++i) {
        const auto& d = db.Data[i];
        if (!d.Rows().empty()) {
            size_t line = 64;
            for (const auto& c : s.Tables[i].Columns) line += c.Name.size() + 32;
            estimate += d.Rows().size() * line;
        }
        if (d.Text)
            for (const auto& b : d.Text->Batches) estimate += b.End - b.Begin + 8;
    }
    out.reserve(estimate + s.Tables.size() * 2048);
    out += kHeader;
    out += "\r\n";
    out += kCollation;
    out += s.Collation;
    out += "\r\n";
    out += kOptions;
    bool first = true;
    for (int i = 0; i < DBOptionCount; ++i) {
        if (!s.Options[static_cast<size_t>(i)]) continue;
        if (!first) out += ", ";
        first = false;
        out += DBOptionText(static_cast<DBOptionId>(i));
    }
    out += "\r\n";
    for (const auto& f : s.DataFiles) AppendFileLine(out, kDataFile, f);
    for (const auto& f : s.LogFiles) AppendFileLine(out, kLogFile, f);
    out += "\r\n";
    // types before the tables whose columns use them
    for (const auto& u : db.UserTypes) {
        out += "EXEC sp_addtype N'";
        for (char c : u.Name) out += c == '\'' ? std::string("''") : std::string(1, c);
        out += "', N'" + TypeText(u.Type) + "', N'" + (u.AllowNulls ? "NULL" : "NOT NULL") + "'\r\nGO\r\n\r\n";
    }

    for (size_t i = 0; i < s.Tables.size(); ++i) {
        const schema::Table& t = s.Tables[i];
        // module texts holding a GO line come out as EXEC of their text
        out += scripting::ScriptTable(s, t, kTableWord, 0);
        AppendRows(out, db, i);
    }
    for (const auto& t : s.Tables) out += scripting::ScriptTable(s, t, ScriptFlag::DRI_ForeignKeys, 0);

    // Views, procedures and functions in creation order, but never before an
    // object their text reads from, so that the file always runs.
    std::vector<const schema::Module*> modules;
    for (auto* list : {&s.Views, &s.Procedures, &s.Functions})
        for (const auto& m : *list) modules.push_back(&m);
    auto idOf = [&](const schema::Module* m) {
        const TObjectEntry* e = db.FindObject(m->Name);
        return e ? e->Id : 0;
    };
    std::stable_sort(modules.begin(), modules.end(), [&](auto* a, auto* b) { return idOf(a) < idOf(b); });
    std::unordered_map<std::string, const schema::Module*> byName;
    for (auto* m : modules) byName[FoldName(m->Name)] = m;
    std::unordered_set<const schema::Module*> seen;
    std::function<void(const schema::Module*)> emit = [&](const schema::Module* m) {
        if (!seen.insert(m).second) return;
        for (const auto& ref : ReadObjectNames(m->Body.Text)) {
            auto it = byName.find(FoldName(ref));
            if (it != byName.end()) emit(it->second);
        }
        out += scripting::ScriptModule(s, *m, kModuleWord, 0);
    };
    for (auto* m : modules) emit(m);
    return out;
}

std::shared_ptr<TDatabase> LoadDatabaseFile(const std::string& path, const std::string& name, bool lazyRows,
                                            uint64_t* fileHash) {
    const std::shared_ptr<TFileBytes> bytes = TFileBytes::Read(path);
    // the reason may quote the file: never raw bytes on a terminal
    auto fail = [&](int line, const std::string& reason) {
        return EServerError("Cannot load sandbox database file '" + PrintableText(path) + "', line " +
                            std::to_string(line) + ": " + PrintableText(reason));
    };
    const std::string_view raw = bytes->Raw();
    const bool utf16 = raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF");
    // a mapped file is hashed as the walk below reads it, never page by page
    const bool hashWhileReading = bytes->Mapped() && !utf16;
    if (fileHash && !hashWhileReading) *fileHash = ContentHash(raw);
    TContentHasher hasher(raw.size());
    if (utf16) {
        std::string decoded;
        if (!DecodeScriptBytes(raw, decoded)) throw fail(1, "the file starts as UTF-16 but does not decode");
        bytes->Own(std::move(decoded));
    } else if (raw.starts_with("\xEF\xBB\xBF")) {
        bytes->Skip(3);
        hasher.Update(raw.substr(0, 3));
    }
    const std::string_view text = bytes->Text();

    auto db = NewDatabase(name);
    // Settings header: comment lines at the top.
    size_t pos = 0;
    int line = 1;
    while (pos < text.size() && text.compare(pos, 3, "-- ") == 0) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string_view l(text.data() + pos, eol - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l.starts_with(kCollation)) {
            db->Schema.Collation = std::string(l.substr(kCollation.size()));
        } else if (l.starts_with(kOptions)) {
            db->Schema.Options.fill(false);
            std::string_view rest = l.substr(kOptions.size());
            while (!rest.empty()) {
                const size_t comma = rest.find(", ");
                const std::string_view opt = rest.substr(0, comma);
                int found = -1;
                for (int i = 0; i < DBOptionCount; ++i)
                    if (opt == DBOptionText(static_cast<DBOptionId>(i))) found = i;
                if (found < 0) throw fail(line, "unknown database option '" + std::string(opt) + "'");
                db->Schema.Options[static_cast<size_t>(found)] = true;
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
            }
        } else if (l.starts_with(kDataFile) || l.starts_with(kLogFile)) {
            const bool data = l.starts_with(kDataFile);
            const size_t start = pos + (data ? kDataFile.size() : kLogFile.size());
            std::vector<TToken> toks;
            try {
                Tokenize(text, start, pos + l.size(), line, toks);
            } catch (const TSqlError& e) {
                throw fail(line, e.Text);
            }
            if (toks.size() < 7 || toks[0].Kind != TTok::NString || toks[2].Kind != TTok::NString ||
                toks[4].Kind != TTok::Number)
                throw fail(line, "malformed file line");
            schema::DatabaseFile f;
            f.LogicalName = toks[0].Value;
            f.FileName = toks[2].Value;
            f.SizeMB = std::atoi(std::string(text.substr(toks[4].Pos, toks[4].Len)).c_str());
            f.Growth = std::string(text.substr(toks[6].Pos, pos + l.size() - toks[6].Pos));
            (data ? db->Schema.DataFiles : db->Schema.LogFiles).push_back(std::move(f));
        }
        pos = eol + 1;
        ++line;
    }

    auto holder = std::make_shared<TSandboxServer>(std::string());
    holder->Databases[FoldName(name)] = db;
    TSession session;
    session.Server = holder;
    session.CurrentDb = FoldName(name);
    session.LoadingFile = true;
    const std::string_view all = text;
    // by table index: the batches of rows that wait
    std::unordered_map<int, std::shared_ptr<TRowText>> pending;
    std::unordered_set<std::string> waiting;  // tables with rows in `pending`
    auto attach = [&] {
        for (auto& [ti, rows] : pending) db->Data[static_cast<size_t>(ti)].Text = std::move(rows);
        pending.clear();
        waiting.clear();
    };
    TBatchRunner runner(session, all);
    try {
        // The writer's layout takes some 250 bytes a definition; room for
        // twice as many leaves most buckets empty, so that a name not there
        // yet (most names looked up while a file loads) is told at once. Rows
        // make the guess too large: it is bounded.
        db->ReserveObjects(std::min<size_t>(all.size() / 128, size_t(1) << 18));
        TBatchReader reader = bytes->Mapped() ? TBatchReader([&](char* to, size_t max, uint64_t at) {
            const size_t n = bytes->ReadAt(to, max, at);
            if (fileHash) hasher.Update(std::string_view(to, n));
            return n;
        })
                                              : TBatchReader(all);
        for (TBatch b; reader.Next(b);) {
            std::string_view batch = all.substr(b.Begin, b.End - b.Begin);
            // Rows wait until a statement needs them; so that they then load
            // as they would have now, a batch that might read or change them
            // first loads them.
            if (std::string table = RowBatchTable(reader.RowHead()); !table.empty()) {
                if (const int ti = db->FindTable(table); ti >= 0 && db->Data[static_cast<size_t>(ti)].Rows().empty()) {
                    // the lines alone, so that a save can copy them as they are
                    size_t begin = b.Begin;
                    int first = b.FirstLine;
                    for (; all[begin] == '\r' || all[begin] == '\n'; ++begin)
                        if (all[begin] == '\n') ++first;
                    const bool identityInsert =
                        FoldName(session.IdentityInsertDb) == FoldName(name) && session.IdentityInsertTable == table;
                    auto& rows = pending[ti];
                    if (!rows) {
                        rows = std::make_shared<TRowText>();
                        rows->Text = bytes;
                        rows->Path = path;
                        rows->Table = table;
                    }
                    waiting.insert(std::move(table));
                    rows->Batches.push_back({begin, b.End, first, identityInsert});
                    continue;
                }
            }
            if (!pending.empty() && !LeavesRowsAlone(batch, waiting)) {
                attach();
                db->LoadRows();
            }
            try {
                runner.Run(b.Begin, b.End);
            } catch (TSqlError& e) {
                e.TextLine += b.FirstLine - 1;
                throw;
            }
        }
    } catch (const TSqlError& e) {
        throw fail(e.TextLine, e.Text);
    }
    if (fileHash && hashWhileReading) *fileHash = hasher.Finish();
    db->FitObjects();
    attach();
    if (!lazyRows) db->LoadRows();
    if (session.TranCount > 0) throw fail(line, "the file leaves a transaction open");
    if (holder->Databases.size() != 1 || holder->Find(name) != db.get())
        throw fail(line, "the file creates or drops databases");
    db->Dirty = false;
    return db;
}

// Never in place: a loaded database maps its file (TFileBytes), and a rename
// leaves the mapped file whole where a truncation would fault its readers.
void WriteFileAtomically(const std::string& path, std::string_view text) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw EServerError(SysError("Cannot write", tmp));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string msg = SysError("Cannot write", tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            throw EServerError(msg);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const std::string msg = SysError("Cannot flush", tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EServerError(msg);
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string msg = SysError("Cannot replace", path);
        ::unlink(tmp.c_str());
        throw EServerError(msg);
    }
    // the rename itself must reach the disk
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace qm::sandbox

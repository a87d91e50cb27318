/*
 * Manages the scratch database a snapshot is restored into. It picks a free prefixed name, builds
 * the creation script from the source's collation and options with the name and folder
 * placeholders filled in, creates and selects the database, and drops it only when this process
 * created it. LoadFromFile checks a snapshot file in full, creates the database, fills the
 * inherited SyncBatch with the runnable objects and calls Execute. It then counts an entry as
 * restored only when its object exists afterwards. A process-wide set of live scratch names sets
 * this process's databases apart from leftovers, which are reported but never dropped, and
 * CreatedFolder_ ties a folder made for the files to the database, so the folder is removed again
 * when it stays empty.
 */
#include "engine/exec/Snapshot.h"

#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>

#include <unistd.h>

#include "engine/exec/SnapshotCheck.h"
#include "engine/exec/SnapshotFile.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/server/scripting/Statements.h"

namespace qm {

// The first line carries the two totals; each failure then adds one line with its kind written by
// KindWord.
std::vector<std::string> TRestoreReport::Describe() const {
    std::vector<std::string> lines{std::to_string(Restored) + " object(s) restored, " +
                                   std::to_string(Failures.size()) + " failed"};
    for (const auto& f : Failures) lines.push_back(KindWord(f.Kind) + " " + f.Name + ": " + f.Reason);
    return lines;
}

std::string TRestoreReport::RefusalText() const {
    return "The snapshot source is incomplete (" + std::to_string(Failures.size()) +
           " object(s) were not restored); synchronisation from it is refused.";
}

namespace {

constexpr const char* NamePlaceholder = DatabaseNamePlaceholder;
constexpr const char* PathPlaceholder = DatabaseFolderPlaceholder;

// Only Text is folded by AsciiLower, so the match ignores case only while Placeholder itself is
// written in lower case; false when fewer than Len characters remain.
bool PlaceholderAt(const std::string& Text, size_t Pos, const char* Placeholder, size_t Len) {
    if (Pos + Len > Text.size()) return false;
    for (size_t k = 0; k < Len; ++k)
        if (AsciiLower(Text[Pos + k]) != Placeholder[k]) return false;
    return true;
}

// Replaces both placeholders wherever they stand, without regard to case. A
// value landing inside a string literal or a bracketed name is escaped for that
// place, so a name or folder holding a quote or a bracket still gives a
// working script.
std::string Substitute(const std::string& Template, const std::string& DBName, const std::string& Folder) {
    // The context decides how an inserted value is escaped. In Code and in either comment kind the
    // value goes in unchanged.
    enum class Ctx { Code, String, Bracket, Quoted, LineComment, BlockComment } ctx = Ctx::Code;
    const size_t nameLen = std::strlen(NamePlaceholder), pathLen = std::strlen(PathPlaceholder);
    std::string r;
    r.reserve(Template.size() + 256);
    for (size_t i = 0; i < Template.size();) {
        const std::string* value = nullptr;
        size_t len = 0;
        // The name placeholder is tried first at each position; a match is replaced whole and its
        // characters never reach the context scan below.
        if (PlaceholderAt(Template, i, NamePlaceholder, nameLen)) {
            value = &DBName;
            len = nameLen;
        } else if (PlaceholderAt(Template, i, PathPlaceholder, pathLen)) {
            value = &Folder;
            len = pathLen;
        }
        if (value) {
            if (ctx == Ctx::String)
                r += EscapeString(*value);
            else if (ctx == Ctx::Bracket)
                r += EscapeIdent(*value);
            else if (ctx == Ctx::Quoted)
                r += ReplaceAllIgnoreCase(*value, "\"", "\"\"");
            else
                r += *value;
            // The inserted value is not scanned, so a quote or bracket inside it never changes
            // ctx.
            i += len;
            continue;
        }
        char c = Template[i];
        char next = i + 1 < Template.size() ? Template[i + 1] : '\0';
        r += c;
        ++i;
        switch (ctx) {
            case Ctx::Code:
                if (c == '\'')
                    ctx = Ctx::String;
                else if (c == '[')
                    ctx = Ctx::Bracket;
                else if (c == '"')
                    ctx = Ctx::Quoted;
                else if (c == '-' && next == '-')
                    ctx = Ctx::LineComment;
                else if (c == '/' && next == '*')
                    ctx = Ctx::BlockComment;
                break;
            // A doubled closing character stays inside.
            case Ctx::String:
            case Ctx::Bracket:
            case Ctx::Quoted: {
                // Example: in 'It''s', the first quote after "It" is followed by another, so both
                // are copied, i skips the second, and the scan stays inside the string until the
                // last quote.
                char close = ctx == Ctx::String ? '\'' : ctx == Ctx::Bracket ? ']' : '"';
                if (c != close) break;
                if (next == close) {
                    r += next;
                    ++i;
                } else {
                    ctx = Ctx::Code;
                }
                break;
            }
            case Ctx::LineComment:
                if (c == '\n') ctx = Ctx::Code;
                break;
            case Ctx::BlockComment:
                if (c == '*' && next == '/') {
                    r += next;
                    ++i;
                    ctx = Ctx::Code;
                }
                break;
        }
    }
    return r;
}

// Creates the folder (one level; a failure is left to the server to notice)
// and gives it a final separator. Created names the folder when this call
// made it.
std::string PrepareFolder(const std::string& Folder, std::string& Created) {
    std::error_code ec;
    // create_directory is true only when this call made the folder. An existing folder or an error
    // (swallowed in ec) leaves Created untouched.
    if (std::filesystem::create_directory(Folder, ec)) Created = Folder;
    return AddBackslash(Folder);
}

// Six hexadecimal digits that differ between runs and between calls.
std::string UniqueSuffix() {
    // Seeded once per process from random_device, the time and the pid. Being static, later calls
    // continue the same sequence instead of repeating it.
    static std::mt19937_64 rng{std::random_device{}() ^ static_cast<uint64_t>(std::time(nullptr)) ^
                               (static_cast<uint64_t>(::getpid()) << 20)};
    char buf[8];
    // The low 24 bits are printed zero-padded as exactly six digits; buf has room for them and the
    // terminator.
    std::snprintf(buf, sizeof buf, "%06x", static_cast<unsigned>(rng() & 0xFFFFFF));
    return buf;
}

// The scratch databases this process created and has not dropped: another
// component's restored snapshot is no leftover.
std::set<std::string>& LiveScratch() {
    static std::set<std::string> names;
    return names;
}

// A scratch name as NewScratchName makes it: the prefix, a name, "_" and six
// hexadecimal digits.
bool LooksLikeScratchName(const std::string& Name) {
    const size_t p = std::strlen(TSnapshot::DBPrefix);
    // At least the prefix, '_' and six digits must be there. The check uses DBPrefix, so a longer
    // ScratchPrefix still matches.
    if (Name.size() < p + 7 || Name.compare(0, p, TSnapshot::DBPrefix) != 0) return false;
    if (Name[Name.size() - 7] != '_') return false;
    for (size_t i = Name.size() - 6; i < Name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(Name[i]))) return false;
    return true;
}

}  // namespace

TSnapshot::TSnapshot(IObjectModelFactory* Factory)
    : SnapshotFolder(ProgramFolder() + "Snapshot"), Connection_(Factory) {}

TSnapshot::~TSnapshot() {
    // The source database reference is released before the scratch database is dropped.
    SourceDB_.reset();
    if (DropOnExit) {
        try {
            // DropSnapshotDB itself refuses any database this component did not create, so this
            // call is harmless when nothing was created.
            DropSnapshotDB();
        } catch (const std::exception&) {
            // Nothing is left to report to while going away.
        }
    }
}

std::string TSnapshot::NewScratchName() {
    // After 20 taken names, or with no connection, the last candidate is returned unchecked;
    // CreateSnapshotDB checks the name again before it creates anything.
    for (int attempt = 0;; ++attempt) {
        std::string name = ScratchPrefix + SourceDBName_ + "_" + UniqueSuffix();
        if (attempt >= 20 || !Connection_.Connected() || !Connection_.DatabaseExists(name)) return name;
    }
}

std::string TSnapshot::SnapshotDBName() {
    // Formed once and kept, so every later call and DropSnapshotDB refer to the same name.
    if (SnapshotDBName_.empty()) SnapshotDBName_ = NewScratchName();
    return SnapshotDBName_;
}

std::vector<std::string> TSnapshot::FindLeftovers() {
    std::vector<std::string> found;
    if (!Connection_.Connected() || !Connection_.Connection()) return found;
    try {
        auto& dbs = Connection_.Connection()->Databases();
        dbs.Refresh();
        // The collection is indexed from 1.
        for (int i = 1, n = dbs.Count(); i <= n; ++i) {
            std::string name = dbs.Item(i)->Name();
            // LiveScratch holds only this process's names, so a database of another running
            // instance also counts as found; the log text therefore asks for a check before
            // dropping.
            if (LooksLikeScratchName(name) && !LiveScratch().count(name)) found.push_back(name);
        }
    } catch (const std::exception& e) {
        SetLastError(e.what());
    }
    return found;
}

void TSnapshot::ReportLeftovers() {
    for (const auto& name : FindLeftovers())
        DoLog("Found the scratch database '" + name +
              "', left behind by an interrupted run. It is not dropped automatically; when no other Quillmere is "
              "using it, drop it with: DROP DATABASE " +
              QuoteIdent(name));
}

void TSnapshot::RemoveEmptyFolder() {
    if (CreatedFolder_.empty()) return;
    std::error_code ec;
    // The folder is removed only when it is empty and the check itself succeeded. The name is
    // cleared either way, so a later call never touches the folder.
    if (std::filesystem::is_empty(CreatedFolder_, ec) && !ec) std::filesystem::remove(CreatedFolder_, ec);
    CreatedFolder_.clear();
}

void TSnapshot::SetSnapshotDBName(const std::string& Value) {
    if (IsBlank(Value) || !Connection_.Connected() || !Connection_.Connection()) return;
    try {
        // Clearing first means a failed lookup leaves Database null instead of the previously
        // selected database.
        SetDatabase(nullptr);
        SetDatabase(Connection_.Connection()->Databases().Item(Value));
        SnapshotDBName_ = Value;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(FormatMsg(Msg::SelectDatabase, Value));
    }
}

void TSnapshot::SetSourceDBName(const std::string& Value) {
    if (IsBlank(Value) || !Connection_.Connected() || !Connection_.Connection()) return;
    try {
        // On failure the previous source database and name are kept.
        SourceDB_ = Connection_.Connection()->Databases().Item(Value);
        SourceDBName_ = Value;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(FormatMsg(Msg::SelectDatabase, Value));
    }
}

std::string TSnapshot::BuildCreationTemplate() {
    if (!SourceDB_) throw EServerError("No source database is selected.");
    TCreationValues v;
    v.Collation = SourceDB_->Collation();
    IDBOption& options = SourceDB_->DBOption();
    // Every option is copied by index, in DBOptionId order.
    for (int i = 0; i < DBOptionCount; ++i) v.Options[static_cast<size_t>(i)] = options.Get(static_cast<DBOptionId>(i));
    CreationTemplate_ = CreationTemplateText(v);
    return CreationTemplate_;
}

std::string TSnapshot::MakeCreationScript(const std::string& DBName, const std::string& Folder) {
    std::string folder = PrepareFolder(Folder, CreatedFolder_);
    return Substitute(BuildCreationTemplate(), DBName, folder);
}

std::string TSnapshot::FillPlaceholders(const std::string& Template, const std::string& DBName,
                                        const std::string& Folder) {
    std::string name = DBName.empty() ? SnapshotDBName() : DBName;
    std::string folder = PrepareFolder(Folder.empty() ? SnapshotFolder : Folder, CreatedFolder_);
    return Substitute(Template, name, folder);
}

bool TSnapshot::CreateSnapshotDB(const std::string& Script) {
    try {
        // Earlier state is reset first, so a failure leaves no stale script, selection or
        // ownership behind.
        DBCreationScript_.clear();
        SetDatabase(nullptr);
        Owned_ = false;
        ReportLeftovers();
        // An existing database is never dropped to make room.
        if (Connection_.DatabaseExists(SnapshotDBName())) {
            // A preset name or a given script fixes the target name, so such a name cannot be
            // swapped. Only the generated name gets a fresh suffix.
            if (NamePreset_ || !IsBlank(Script))
                throw EServerError("Database '" + SnapshotDBName() +
                                   "' already exists; a scratch database is never created in its place.");
            SnapshotDBName_ = NewScratchName();
            if (Connection_.DatabaseExists(SnapshotDBName_))
                throw EServerError("No free name for a scratch database was found.");
        }
        const std::string name = SnapshotDBName();
        // A preset name that lacks DBPrefix is refused here, which keeps DropSnapshotDB's prefix
        // rule meaningful.
        if (name.compare(0, std::strlen(DBPrefix), DBPrefix) != 0)
            throw EServerError("'" + name + "' is not the name of a scratch database.");
        if (IsBlank(Script)) {
            BuildCreationTemplate();
            TCreationValues v;
            std::string reason;
            // The template built from the source is parsed back into values, so the script that
            // runs comes only from values the parser accepts.
            ParseCreationTemplate(CreationTemplate_, v, reason);
            if (!reason.empty()) throw EServerError("The source's " + reason.substr(4) + ".");
            DBCreationScript_ = FillPlaceholders(CreationScriptText(v), name, SnapshotFolder);
        } else {
            DBCreationScript_ = Trim(Script);
        }
        IServer* server = Connection_.Connection();
        if (!server) throw EServerError("No server object.");
        server->ExecuteImmediate(DBCreationScript_, ExecMode::StopOnError);
        server->Databases().Refresh();
        // From here on the database is ours, also when selecting it fails.
        Owned_ = Connection_.DatabaseExists(name);
        if (Owned_) LiveScratch().insert(name);
        SetSnapshotDBName(name);
        // Selecting it has reported its own error; the caller must not go on
        // to run objects nowhere.
        if (Database() == nullptr) RemoveEmptyFolder();
        return Database() != nullptr;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::ScriptSourceDatabase);
        RemoveEmptyFolder();
        return false;
    }
}

bool TSnapshot::DropSnapshotDB() {
    const std::string name = SnapshotDBName_;
    if (IsBlank(name)) return false;
    // No other database is ever dropped here: only a prefixed one this
    // component created.
    if (!Owned_ || name.compare(0, std::strlen(DBPrefix), DBPrefix) != 0) return false;
    // The selection is cleared and the connection renewed before KillDatabase, so this component
    // holds no reference into the database being dropped.
    SetDatabase(nullptr);
    Connection_.Disconnect();
    Connection_.Connect();
    const bool dropped = Connection_.KillDatabase(name);
    // A failed drop keeps the ownership and the live registration, so the destructor or a later
    // call can try again.
    if (dropped) {
        Owned_ = false;
        LiveScratch().erase(name);
        RemoveEmptyFolder();
    }
    return dropped;
}

void TSnapshot::SaveToFile(const std::string& FileName) {
    TSnapshotFile f;
    f.Name = SourceDBName_;
    f.DateTime = SnapshotDateTime(std::time(nullptr));
    f.Version = VersionText();
    f.DatabaseName = SourceDBName_;
    f.DatabaseScript = CreationTemplate_;
    // Only the entries SyncBatch holds now are written; Execute removes those that succeeded.
    if (SyncBatch())
        for (const auto& e : *SyncBatch()) f.Objects.push_back(e);
    // Each object's name is reported through DoProcess as it is written.
    WriteSnapshotFile(FileName, f, [this](const TExecScript& e) { DoProcess(e.Name); });
}

bool TSnapshot::ObjectExists(TObjectKind Kind, const std::string& Name) {
    IDatabase* db = Database();
    if (!db) return false;
    try {
        switch (Kind) {
            // A non-null item means the object is there; a collection that throws for an absent
            // name ends in the catch below.
            case TObjectKind::okTable: return db->Tables().Item(Name) != nullptr;
            case TObjectKind::okView: return db->Views().Item(Name) != nullptr;
            case TObjectKind::okStoredProc: return db->StoredProcedures().Item(Name) != nullptr;
            case TObjectKind::okUDF: return db->UserDefinedFunctions().Item(Name) != nullptr;
        }
    } catch (const std::exception&) {
        // The collections raise for a name they do not hold.
    }
    // A user-defined type's entry is filed with the tables.
    if (Kind == TObjectKind::okTable) try {
            for (const TUserDataType& t : db->UserDataTypes())
                if (SameText(t.Name, Name)) return true;
        } catch (const std::exception&) {
            // a server that lists no types
        }
    return false;
}

bool TSnapshot::LoadFromFile(const std::string& FileName) {
    // The report is reset first, so a file that fails to read leaves an empty report instead of
    // the previous one.
    LastRestore_ = TRestoreReport();
    // The whole file is read and checked before anything touches the server.
    TSnapshotFile f = ReadSnapshotFile(FileName);
    TCreationValues values;
    std::string reason;
    if (!ParseCreationTemplate(f.DatabaseScript, values, reason))
        throw ESnapshotError("The snapshot file is refused: " + reason + ".");
    std::vector<TExecScript> runnable;
    for (auto& o : f.Objects) {
        const auto kind = static_cast<size_t>(o.Kind);
        // Held counts every object of a known kind, refused or not.
        if (kind < LastRestore_.Held.size()) ++LastRestore_.Held[kind];
        // Kinds 0 to 3 are the four that Held tracks; any other kind is refused without checking
        // its script.
        std::string refused = kind < 4 ? CheckObjectScript(o) : "the object's type is unknown";
        if (refused.empty())
            runnable.push_back(std::move(o));
        else
            LastRestore_.Failures.push_back({o.Name, o.Kind, "refused: " + refused});
    }
    SourceDBName_ = f.DatabaseName;
    // The script that runs is built here from the values the file gave.
    if (!CreateSnapshotDB(FillPlaceholders(CreationScriptText(values), "", "") + "\r\n\r\n")) return false;
    LastRestore_.DatabaseCreated = true;
    // OwnBatch_ is made only when the caller set no batch. A caller's batch is cleared and reused.
    if (!SyncBatch()) {
        OwnBatch_ = std::make_unique<TSQLScriptList>();
        SetSyncBatch(OwnBatch_.get());
    }
    SyncBatch()->Clear();
    // Each script gets trailing line breaks, because FramedScript requires its script to end with
    // a line break.
    for (auto& o : runnable) SyncBatch()->Add(o.Name, o.Script + "\r\n\r\n", o.Kind);
    const std::string verb = DoneVerb;
    // DoneVerb and LeftOut are changed only for this Execute and put back on both the normal and
    // the exceptional way out.
    DoneVerb = "Restored";
    // Refused objects never reach the batch, but the restore did not restore
    // them: the summary must not call it a success.
    LeftOut.clear();
    for (const auto& failure : LastRestore_.Failures) LeftOut.push_back(failure.Name);
    try {
        Execute();
    } catch (...) {
        DoneVerb = verb;
        LeftOut.clear();
        throw;
    }
    DoneVerb = verb;
    LeftOut.clear();
    // An entry counts only when its object is there afterwards: one that ran
    // but created nothing (a bare drop script) is a failure of the restore.
    if (IDatabase* db = Database()) {
        // The collections are refreshed so that ObjectExists sees what Execute created. A failure
        // is only logged, and existing objects may then count as failures.
        try {
            db->Tables().Refresh();
            db->Views().Refresh();
            db->StoredProcedures().Refresh();
            db->UserDefinedFunctions().Refresh();
        } catch (const std::exception& e) {
            DoLog(e.what());
        }
    }
    if (RightSyncBatch())
        for (const auto& e : *RightSyncBatch()) {
            if (ObjectExists(e.Kind, e.Name))
                ++LastRestore_.Restored;
            else
                LastRestore_.Failures.push_back({e.Name, e.Kind, "ran but created no object"});
        }
    // What is left in SyncBatch failed; FailureText supplies the server's text of the last
    // attempt.
    for (const auto& e : *SyncBatch()) {
        std::string error = FailureText(e);
        LastRestore_.Failures.push_back({e.Name, e.Kind, error.empty() ? "failed on the server" : error});
    }
    // The total includes refused objects. Example: 10 objects, 2 refused, 7 restored and 1 failed
    // give "Restored 7 of 10 objects of the snapshot; 3 failed:".
    const size_t total = f.Objects.size();
    if (LastRestore_.Failures.empty()) {
        DoLog("Restored all " + std::to_string(total) + " objects of the snapshot.");
    } else {
        DoLog("Restored " + std::to_string(LastRestore_.Restored) + " of " + std::to_string(total) +
              " objects of the snapshot; " + std::to_string(LastRestore_.Failures.size()) + " failed:");
        for (const auto& failure : LastRestore_.Failures) DoLog("\t" + failure.Name + ": " + failure.Reason);
    }
    // True only when the database was created and no object, refused or failed, is missing.
    return LastRestore_.Complete();
}

}  // namespace qm

#include "engine/exec/Snapshot.h"

#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "engine/exec/SnapshotFile.h"
#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"
#include "engine/server/scripting/Statements.h"

namespace qm {

namespace {

constexpr const char* NamePlaceholder = DatabaseNamePlaceholder;
constexpr const char* PathPlaceholder = DatabaseFolderPlaceholder;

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
    enum class Ctx { Code, String, Bracket, Quoted, LineComment, BlockComment } ctx = Ctx::Code;
    const size_t nameLen = std::strlen(NamePlaceholder), pathLen = std::strlen(PathPlaceholder);
    std::string r;
    r.reserve(Template.size() + 256);
    for (size_t i = 0; i < Template.size();) {
        const std::string* value = nullptr;
        size_t len = 0;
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
// and gives it a final separator.
std::string PrepareFolder(const std::string& Folder) {
    std::error_code ec;
    std::filesystem::create_directory(Folder, ec);
    return AddBackslash(Folder);
}

}  // namespace

TSnapshot::TSnapshot(IObjectModelFactory* Factory)
    : SnapshotFolder(ProgramFolder() + "Snapshot"), Connection_(Factory) {}

TSnapshot::~TSnapshot() {
    SourceDB_.reset();
    if (DropOnExit) {
        try {
            DropSnapshotDB();
        } catch (const std::exception&) {
            // Nothing is left to report to while going away.
        }
    }
}

std::string TSnapshot::SnapshotDBName() {
    if (SnapshotDBName_.empty()) SnapshotDBName_ = DBPrefix + SourceDBName_;
    return SnapshotDBName_;
}

void TSnapshot::SetSnapshotDBName(const std::string& Value) {
    if (IsBlank(Value) || !Connection_.Connected() || !Connection_.Connection()) return;
    try {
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
        SourceDB_ = Connection_.Connection()->Databases().Item(Value);
        SourceDBName_ = Value;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(FormatMsg(Msg::SelectDatabase, Value));
    }
}

std::string TSnapshot::BuildCreationTemplate() {
    if (!SourceDB_) throw EServerError("No source database is selected.");
    IDBOption& options = SourceDB_->DBOption();
    std::array<bool, DBOptionCount> on{};
    for (int i = 0; i < DBOptionCount; ++i) on[static_cast<size_t>(i)] = options.Get(static_cast<DBOptionId>(i));
    CreationTemplate_ = DatabaseCreationTemplate(SourceDB_->Collation(), on);
    return CreationTemplate_;
}

std::string TSnapshot::MakeCreationScript(const std::string& DBName, const std::string& Folder) {
    std::string folder = PrepareFolder(Folder);
    return Substitute(BuildCreationTemplate(), DBName, folder);
}

std::string TSnapshot::FillPlaceholders(const std::string& Template, const std::string& DBName,
                                        const std::string& Folder) {
    std::string name = DBName.empty() ? SnapshotDBName() : DBName;
    std::string folder = PrepareFolder(Folder.empty() ? SnapshotFolder : Folder);
    return Substitute(Template, name, folder);
}

bool TSnapshot::CreateSnapshotDB(const std::string& Script) {
    try {
        DBCreationScript_.clear();
        SetDatabase(nullptr);
        const std::string name = SnapshotDBName();
        // An existing database is replaced only when it is one of ours.
        if (Connection_.DatabaseExists(name)) {
            if (name.compare(0, std::strlen(DBPrefix), DBPrefix) != 0)
                throw EServerError("Database '" + name + "' already exists and is not a scratch database.");
            if (!Connection_.KillDatabase(name)) return false;
        }
        DBCreationScript_ = IsBlank(Script) ? MakeCreationScript(name, SnapshotFolder) : Trim(Script);
        IServer* server = Connection_.Connection();
        if (!server) throw EServerError("No server object.");
        server->ExecuteImmediate(DBCreationScript_, ExecMode::StopOnError);
        server->Databases().Refresh();
        SetSnapshotDBName(name);
        // Selecting it has reported its own error; the caller must not go on
        // to run objects nowhere.
        return Database() != nullptr;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        DoError(Msg::ScriptSourceDatabase);
        return false;
    }
}

bool TSnapshot::DropSnapshotDB() {
    const std::string name = SnapshotDBName();
    if (IsBlank(name)) return false;
    // No other database is ever dropped here.
    if (name.compare(0, std::strlen(DBPrefix), DBPrefix) != 0) return false;
    SetDatabase(nullptr);
    Connection_.Disconnect();
    Connection_.Connect();
    return Connection_.KillDatabase(name);
}

void TSnapshot::SaveToFile(const std::string& FileName) {
    TSnapshotFile f;
    f.Name = SourceDBName_;
    f.DateTime = SnapshotDateTime(std::time(nullptr));
    f.Version = VersionText();
    f.DatabaseName = SourceDBName_;
    f.DatabaseScript = CreationTemplate_;
    if (SyncBatch())
        for (const auto& e : *SyncBatch()) f.Objects.push_back(e);
    WriteSnapshotFile(FileName, f, [this](const TExecScript& e) { DoProcess(e.Name); });
}

bool TSnapshot::LoadFromFile(const std::string& FileName) {
    // The whole file is read and checked before anything touches the server.
    TSnapshotFile f = ReadSnapshotFile(FileName);
    SourceDBName_ = f.DatabaseName;
    if (!CreateSnapshotDB(FillPlaceholders(f.DatabaseScript, "", "") + "\r\n\r\n")) return false;
    if (!SyncBatch()) {
        OwnBatch_ = std::make_unique<TSQLScriptList>();
        SetSyncBatch(OwnBatch_.get());
    }
    SyncBatch()->Clear();
    for (auto& o : f.Objects) SyncBatch()->Add(o.Name, o.Script + "\r\n\r\n", o.Kind);
    const std::string verb = DoneVerb;
    DoneVerb = "Restored";
    try {
        Execute();
    } catch (...) {
        DoneVerb = verb;
        throw;
    }
    DoneVerb = verb;
    return true;
}

}  // namespace qm

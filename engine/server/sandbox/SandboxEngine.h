#pragma once
// The embedded server's state: databases held in memory (schema model plus
// rows), the sessions that work on them, and the T-SQL executor.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/server/ObjectModel.h"
#include "engine/server/sandbox/SandboxValue.h"
#include "engine/server/scripting/SchemaModel.h"

namespace qm::sandbox {

using TRow = std::vector<TValue>;
using TRowList = std::vector<TRow>;

class TFileBytes;

// Rows of one table still as the text of its database file: batches of
// INSERT lines, parsed when a statement or a save first needs the rows.
struct TRowText {
    struct TBatchRef {
        size_t Begin = 0, End = 0;  // the INSERT lines, up to the GO line
        int FirstLine = 1;
        bool IdentityInsert = false;
    };
    std::shared_ptr<const TFileBytes> Text;  // the whole file
    std::string Path;
    std::string Table;               // folded name the batches insert into
    std::vector<TBatchRef> Batches;  // in file order
    // Set when they did not load: the table stays unavailable for statements
    // and is never written half loaded.
    std::string Failure;
};

struct TTableData {
    TTableData() = default;
    // A copy (the state kept for a rollback) shares the rows until either side
    // changes them, and builds its own keys when it needs them.
    TTableData(const TTableData& o)
        : IdentityCurrent(o.IdentityCurrent), IdentityUsed(o.IdentityUsed), Text(o.Text), List(o.List) {}
    TTableData& operator=(const TTableData& o) {
        if (this != &o) {
            IdentityCurrent = o.IdentityCurrent;
            IdentityUsed = o.IdentityUsed;
            Text = o.Text;
            List = o.List;
            Keys.clear();
        }
        return *this;
    }
    TTableData(TTableData&&) = default;
    TTableData& operator=(TTableData&&) = default;

    // One value per column, computed columns NULL. Only valid once the text is
    // parsed: reach the table through TDatabase::TableData.
    const TRowList& Rows() const;
    // The rows to change; copied first while a rollback state shares them.
    TRowList& MutableRows();

    int64_t IdentityCurrent = 0;  // last identity value handed out or inserted
    bool IdentityUsed = false;    // false: the next value is the seed
    // Keys of the unique constraints and indexes, by folded name; built on first use.
    std::unordered_map<std::string, std::unordered_set<std::string>> Keys;
    // Rows not parsed yet; see TDatabase::TableData.
    std::shared_ptr<const TRowText> Text;

private:
    std::shared_ptr<TRowList> List;
};

// A row of sysobjects.
struct TObjectEntry {
    int Id = 0;
    std::string XType;  // U, V, P, FN, IF, TF, TR, PK, UQ, F, C, D
    std::string Name;
    std::string Parent;  // folded name of the owning table, for constraints and triggers
};

// A number never handed out before in this process.
uint64_t NewGeneration();

// A type of sp_addtype: a name for a base type, with NULL or NOT NULL for the
// columns that do not say.
struct TUserType {
    std::string Name;
    TSqlType Type;
    bool AllowNulls = true;
};

struct TDatabase {
    schema::Database Schema;
    std::vector<TTableData> Data;  // parallel to Schema.Tables
    static constexpr int kFirstId = 1977058079;
    std::unordered_map<std::string, TObjectEntry> Objects;  // by folded name
    // Folded names by id - kFirstId (ids are handed out in turn); empty for an
    // object gone.
    std::vector<std::string> ById;
    std::unordered_map<std::string, int> TableIndex;  // folded name -> Schema.Tables index
    std::unordered_map<std::string, std::pair<schema::ModuleKind, int>> ModuleIndex;
    std::vector<TUserType> UserTypes;  // in the order they were added
    int NextId = kFirstId;
    int64_t Timestamp = 2000;  // @@DBTS
    bool Dirty = false;
    // Drawn afresh at every change, so an unchanged number means unchanged
    // objects: the object model's collections keep their name lists by it. A
    // copy (the state kept for a rollback) keeps the number with the content.
    uint64_t Generation = NewGeneration();

    // A table's data, its rows parsed from the file's text first if they
    // still wait there; the database stays as unchanged and unwritten as it
    // was. Raises EServerError naming the file and line of a row that does
    // not load.
    TTableData& TableData(int index);
    const TTableData& TableData(int index) const;
    // Parses every table's rows still waiting in the file.
    void LoadRows() const;
    // Whether some table's rows still wait in the file.
    bool RowsWaiting() const;

    // Called before every change: written at the next save, caches out of date.
    void Changed();
    int FindTable(std::string_view name) const;  // index or -1
    schema::Module* FindModule(std::string_view name);
    const TObjectEntry* FindObject(std::string_view name) const;
    const TObjectEntry* FindObjectById(int id) const;
    int AddObject(const std::string& name, const char* xtype, const std::string& parent);
    // Room in the name indexes for about `objects` objects, so that they
    // never rehash while a file loads.
    void ReserveObjects(size_t objects);
    // Gives back the room ReserveObjects left unused: every transaction's
    // rollback state copies the indexes, buckets and all.
    void FitObjects();
    void RemoveObject(std::string_view name);
    // Take a table (with its rows) or a module out of its vector, keeping the
    // name indexes right without rebuilding them.
    void EraseTable(int index);
    void EraseModule(schema::ModuleKind kind, int index);
    std::vector<schema::Module>& ModuleList(schema::ModuleKind kind);
};

// A database file of the folder not read yet.
struct TDatabaseFileRef {
    std::string Name;  // as the file names it
    std::string Path;
};

// What identifies a file's content between two reads: a change by another
// process shows in one of these.
struct TFileStamp {
    uint64_t Dev = 0, Ino = 0, Size = 0;
    int64_t MTimeNs = 0;
    bool Exists = false;
    bool operator==(const TFileStamp&) const = default;
};
// The stamp of a file as it is now; Exists false when there is none.
TFileStamp StampOf(const std::string& path);

struct TSession;

// Where a database's journal stands: committed changes not yet folded into
// its file, appended as the texts that made them.
struct TJournalState {
    uint64_t Size = 0;  // bytes of valid records and header; 0: no journal in use
    // The file the records apply to, as its size and content hash.
    uint64_t BaseSize = 0, BaseHash = 0;
    bool BaseKnown = false;
    TFileStamp Stamp;  // of the journal file as last read or written
};

// The server of one folder; shared by every connection of this process to it.
// Database files are read at first use, so a file that does not load makes
// only its own database unavailable. Readers share the folder's lock; the
// first write takes it exclusively, waiting a bounded time for readers.
class TSandboxServer {
public:
    explicit TSandboxServer(std::string folder) : Folder(std::move(folder)) {}
    ~TSandboxServer();
    TSandboxServer(const TSandboxServer&) = delete;
    TSandboxServer& operator=(const TSandboxServer&) = delete;

    std::string Folder;                                           // canonical path
    std::map<std::string, std::shared_ptr<TDatabase>> Databases;  // loaded, by folded name
    std::map<std::string, TDatabaseFileRef> Unloaded;             // files not read yet, by folded name
    std::set<std::string> RemovedFiles;  // names of dropped databases whose files go at the next save
    int LockFd = -1;
    bool Writer = false;  // holds the lock exclusively
    // Why this process cannot write the folder (a read-only mount, another
    // user's folder); empty when it can. Such a folder is only read.
    std::string ReadOnly;
    // The note for the user when the folder opened read-only; see IServer::Notice.
    std::string Notice;
    std::unordered_map<std::string, TFileStamp> Stamps;       // folded name -> its file as last read or written
    std::unordered_map<std::string, TJournalState> Journals;  // folded name -> its journal
    // Counts every write of a file or journal: a session whose texts began
    // before another write cannot journal them alone.
    uint64_t Epoch = 0;

    // The database, read from its file at first use; null when there is none.
    // Raises EServerError naming the file, the line and the reason when its
    // file does not load.
    TDatabase* Find(std::string_view name);
    // Every database, loaded or not, in folded-name order.
    std::vector<std::string> Names() const;
    // Forgets a database (dropped); its file goes at the next save.
    void Forget(std::string_view name);
    // Writes every changed database (or one whose journal holds records),
    // removes the files of dropped ones and the folded journals.
    void SaveChanges();
    // Makes what a session's texts changed durable: appended to the
    // database's journal when they changed one database in a way that replays
    // alike, else by SaveChanges. The journal is folded when it outgrows its file.
    void Commit(TSession& session);
    // The journal of a database file.
    std::string JournalPath(const std::string& name) const;
    // The file of a database of this folder; raises EServerError for a name
    // that is not a plain file name.
    std::string FilePath(const std::string& name) const;
};

// SQL Server's refusal (3906) of a change to a database of a folder this
// process may only read, with the reason.
std::string ReadOnlyRefusal(const TSandboxServer& server, std::string_view database);
// Empty when `name` can name a database file in a folder; else why not.
std::string DatabaseNameProblem(std::string_view name);
// Takes a folder's lock shared, or for a login that will write exclusively
// (ReserveWriter, waiting up to `writerWaitMs` >= 0), then lists its database
// files (not read yet). A folder this process cannot write opens read-only
// (TSandboxServer::ReadOnly) and takes no writer's lock.
void OpenFolder(TSandboxServer& server, int writerWaitMs = -1);
// Takes a folder's lock exclusively for a login that will write, waiting up to
// `waitMs` for other processes; the shared lock is given up first, so that of
// two such logins one wins. Raises EServerError naming the holder.
void ReserveWriter(TSandboxServer& server, int waitMs);
// How long opening a folder or a first write waits for another process's lock.
void SetSandboxLockWait(int milliseconds);

namespace tsql {
class TRunner;
}  // namespace tsql

// DECLARE c CURSOR ... FOR SELECT: OPEN takes a snapshot of the query's rows,
// which FETCH then walks (a static cursor, whatever kind was asked for).
struct TCursor {
    std::string Name;  // as declared
    std::string QueryText;
    // The batch's variables as they were at DECLARE: the query reads these
    // values whenever it is opened, as on SQL Server.
    struct TVar {
        std::string Name;
        TSqlType Type;
        TValue Value;
    };
    std::vector<TVar> Vars;
    const tsql::TRunner* Owner = nullptr;  // the runner of the batch that declared it
    bool Local = false;
    bool Open = false;
    std::vector<std::vector<TValue>> Rows;
    size_t Next = 0;
};

struct TSession {
    std::shared_ptr<TSandboxServer> Server;
    std::map<std::string, TCursor> Cursors;  // by upper-case name
    int FetchStatus = -1;                    // @@FETCH_STATUS
    std::string CurrentDb;  // folded; empty: no database selected
    int TranCount = 0;
    // Databases as they were at the outermost BEGIN TRAN, copied when first touched.
    std::map<std::string, std::shared_ptr<TDatabase>> Saved;
    std::string IdentityInsertDb, IdentityInsertTable;  // folded names
    bool QuotedIdentifier = true;
    bool AnsiNulls = true;
    TValue LastIdentity;
    // Stops a text between two of its batches; see IServer::SetInterrupt.
    const TCancelFlag* Interrupt = nullptr;
    // Non-empty while the rows of a database file are parsed: only INSERT
    // into this table (folded name) may run.
    std::string RowsOnlyTable;
    // Set while a database file loads: the foreign keys it adds held when it
    // was written, and the rows they would be checked against may still wait
    // unread, so ALTER TABLE ADD does not check them again.
    bool LoadingFile = false;
    // SET XACT_ABORT: an error rolls the open transaction back and ends the batch.
    bool XactAbort = false;
    // The texts run since the last commit, for the journal, with the state
    // each began in.
    struct TRunText {
        std::string Text;
        bool ContinueOnError = false;
        std::string Db;  // current database (folded)
        bool QuotedIdentifier = true, AnsiNulls = true;
        std::string IdentityInsertDb, IdentityInsertTable;
        bool XactAbort = false;
    };
    std::vector<TRunText> Uncommitted;
    uint64_t UncommittedEpoch = 0;  // the server's Epoch when the first began
    // Set when the texts read what a replay would see otherwise (the clock,
    // new GUIDs, the last identity of an earlier text) or stopped halfway.
    bool Unrepeatable = false;
    std::set<std::string> UsedDbs;  // databases the texts named (folded)
    // Where PRINT output goes; not kept when null.
    std::vector<std::string>* Messages = nullptr;
    // When set, the rows of the next SELECT that returns a result set; the
    // statement then clears it, so that only the first result set is kept.
    std::vector<std::vector<TValue>>* Results = nullptr;
};

// Runs a text of batches separated by "GO" lines. Stop mode raises the first
// error; continue mode runs on and returns every error, as SQL Server 2000
// does: a failing statement is skipped (inside BEGIN ... END too), a batch
// with a syntax error is skipped whole, and an error that ends its batch (a
// failed conversion, a missing object) skips the rest of that batch while an
// open transaction stays open. With XACT_ABORT on, every error rolls the
// transaction back and ends its batch, in either mode.
std::vector<TSqlError> ExecuteText(TSession& session, std::string_view text, bool continueOnError);
namespace tsql {
class TRunner;
}

// Runs batches of one text, one call each, through one executor kept between
// them: for a reader that looks at each batch before it runs, without an
// executor's set-up per batch. A call runs text[begin, end) as ExecuteText
// runs it alone in stop mode, error lines counted from its first line.
class TBatchRunner {
public:
    TBatchRunner(TSession& session, std::string_view text);
    ~TBatchRunner();
    TBatchRunner(const TBatchRunner&) = delete;
    TBatchRunner& operator=(const TBatchRunner&) = delete;
    void Run(size_t begin, size_t end);

private:
    std::unique_ptr<tsql::TRunner> Runner;
};

// Undoes the open transaction of a session, if any.
void RollbackSession(TSession& session);

// A new empty database with the server's defaults.
std::shared_ptr<TDatabase> NewDatabase(const std::string& name);

// The system tables and views every database shows.
const std::vector<schema::Table>& SystemTables();
const std::vector<schema::Module>& SystemViews();

// Names a module's text reads from (FROM and JOIN), without owner.
std::vector<std::string> ReadObjectNames(std::string_view text);

// The database as the file the sandbox keeps: settings header, objects, rows.
std::string SerializeDatabase(const TDatabase& db);
// Reads a database file into a new database; raises EServerError naming the
// file, the line and the reason.
// With `lazyRows` the rows wait in TTableData::Text until first needed;
// without, Data holds them on return.
// `fileHash`, when given, receives ContentHash of the file's bytes.
std::shared_ptr<TDatabase> LoadDatabaseFile(const std::string& path, const std::string& name, bool lazyRows = false,
                                            uint64_t* fileHash = nullptr);
// ContentHash of a file's bytes; raises EServerError when it cannot be read.
uint64_t FileContentHash(const std::string& path);
// A 64-bit hash of a text, to tell a file or a journal record from another.
uint64_t ContentHash(std::string_view text);
// ContentHash of a text of `size` bytes given in pieces, in order.
class TContentHasher {
public:
    explicit TContentHasher(uint64_t size);
    void Update(std::string_view piece);
    uint64_t Finish() const;

private:
    uint64_t Hash;
    char Carry[8] = {};
    size_t Carried = 0;
};
// Applies the valid records of a database's journal to it (just loaded from
// a file of `fileSize` bytes hashing to `fileHash`) and says where the
// journal stands; a journal of another file's content, or a torn tail, is
// ignored. Raises EServerError when a record's texts do not run.
TJournalState ReplayJournal(std::shared_ptr<TDatabase>& db, const std::string& journalPath, uint64_t fileSize,
                            uint64_t fileHash);
// Appends one record of texts to a journal, creating it for the given base
// when `state.Size` is 0, and flushes it to the disk.
void AppendJournal(const std::string& journalPath, TJournalState& state, const std::vector<TSession::TRunText>& texts);
// Writes a text to a file through a temporary file, fsync and rename.
void WriteFileAtomically(const std::string& path, std::string_view text);

}  // namespace qm::sandbox

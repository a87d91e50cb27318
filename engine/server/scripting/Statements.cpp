/*
 * Builds the T-SQL text the engine wraps around scripted objects: existence tests and guarded
 * drops against dbo.sysobjects, type and rename statements, transaction and database frames, and
 * the batches of a table rebuild. Names are bracketed and literals quoted through AppendEscaped
 * and the Quote helpers, with "]" and "'" doubled in the right order for where the name stands.
 * The rebuild batches share no program state. They communicate only through the marker table in
 * the database: CopyCheckBatch creates it, CopyRefusalBatch, GuardedByMarker and
 * DropFailedCheckBatch test it, and DropMarkerBatch removes it. GuardedByMarker also splits a
 * script into its batches and chooses how each one can be guarded.
 */
#include "engine/server/scripting/Statements.h"

#include <algorithm>
#include <vector>

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"

namespace qm {

namespace {

// The end of each batch written here: the GO line, a line break and one blank line, so the next
// batch begins on its own line after a gap.
constexpr std::string_view kEndBatch = "\r\nGO\r\n\r\n";

// The tail of an existence test. The first ")" closes object_id(, the kind condition follows, and
// the last ")" closes the "(select" that AppendExistenceTest opened. User-defined functions are
// matched by xtype FN, IF or TF rather than by an OBJECTPROPERTY flag.
std::string_view KindTest(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return ") and OBJECTPROPERTY(id, N'IsUserTable') = 1)";
        case TObjectKind::okView: return ") and OBJECTPROPERTY(id, N'IsView') = 1)";
        case TObjectKind::okStoredProc: return ") and OBJECTPROPERTY(id, N'IsProcedure') = 1)";
        case TObjectKind::okUDF: return ") and xtype in (N'FN', N'IF', N'TF'))";
    }
    return {};
}

// Writes "[owner].[name]" with any "]" in either part doubled, so "a]b" under dbo becomes
// "[dbo].[a]]b]".
void AppendOwnerName(std::string& Out, std::string_view Owner, std::string_view Name) {
    Out += '[';
    AppendEscaped(Out, Owner, ']');
    Out += "].[";
    AppendEscaped(Out, Name, ']');
    Out += ']';
}

// True for a name object_id can read without brackets. The name must not be empty, must not start
// with a digit, and may contain only ASCII letters, digits, "_", "@", "#" and "$". A space, a dot
// or a bracket makes it false.
bool PlainIdentifier(const std::string& Name) {
    if (Name.empty() || (Name[0] >= '0' && Name[0] <= '9')) return false;
    for (char c : Name)
        if (!IsAsciiAlnum(c) && c != '_' && c != '@' && c != '#' && c != '$') return false;
    return true;
}

}  // namespace

void AppendExistenceTest(std::string& Out, std::string_view Lead, std::string_view Owner, std::string_view Name,
                         TObjectKind Kind) {
    // The name sits inside brackets that sit inside an N'...' literal, so no
    // name can end either.
    std::string qualified;
    // Escaping runs in two layers: brackets first, then "'" is doubled across the whole bracketed
    // name. A name "it's]" therefore stands as [dbo].[it''s]]] inside the N'...' literal.
    AppendOwnerName(qualified, Owner, Name);
    Out += Lead;
    Out += " (select * from dbo.sysobjects where id = object_id(N'";
    AppendEscaped(Out, qualified, '\'');
    Out += '\'';
    Out += KindTest(Kind);
}

std::string AddTypeStatement(const TUserDataType& Type) {
    // The guard looks the type up by name in systypes, so running the script twice adds the type
    // only once. The name, base type and nullability all reach sp_addtype as N'' literals.
    std::string out = "if not exists (select * from dbo.systypes where name = ";
    out += QuoteNString(Type.Name);
    out += ")\r\nEXEC sp_addtype ";
    out += QuoteNString(Type.Name);
    out += ", ";
    out += QuoteNString(Type.BaseType);
    out += Type.AllowNulls ? ", N'NULL'" : ", N'NOT NULL'";
    out += kEndBatch;
    return out;
}

void AppendGuardedDrop(std::string& Out, std::string_view Owner, std::string_view Name, TObjectKind Kind) {
    AppendExistenceTest(Out, "if exists", Owner, Name, Kind);
    Out += CRLF;
    Out += "drop ";
    Out += KindWord(Kind);
    Out += ' ';
    AppendOwnerName(Out, Owner, Name);
    Out += kEndBatch;
}

void AppendGuardedForeignKeyDrop(std::string& Out, std::string_view Owner, std::string_view Table,
                                 std::string_view Name) {
    // A constraint belongs to its table's owner, so object_id finds it under that owner.
    std::string qualified;
    AppendOwnerName(qualified, Owner, Name);
    Out += "if exists (select * from dbo.sysobjects where id = object_id(N'";
    AppendEscaped(Out, qualified, '\'');
    Out += "') and OBJECTPROPERTY(id, N'IsForeignKey') = 1)";
    Out += CRLF;
    Out += "ALTER TABLE ";
    AppendOwnerName(Out, Owner, Table);
    Out += " DROP CONSTRAINT [";
    AppendEscaped(Out, Name, ']');
    Out += ']';
    Out += kEndBatch;
}

std::string DropObjectScript(const std::string& Name, TObjectKind Kind) {
    std::string s;
    // The owner is fixed to dbo here; AppendGuardedDrop escapes the name.
    AppendGuardedDrop(s, "dbo", Name, Kind);
    return s;
}

std::string TableNameArgument(const std::string& Name) {
    // Examples: "Orders" gives 'Orders'; "Order Details" gives '[dbo].[Order Details]'; "it's"
    // gives '[dbo].[it''s]', because QuoteIdent brackets it first and QuoteString then doubles the
    // quote.
    return PlainIdentifier(Name) ? QuoteString(Name) : QuoteString("[dbo]." + QuoteIdent(Name));
}

// The identity test runs inside the statement, so SET IDENTITY_INSERT is issued only when the
// table has an identity column at the moment the script runs. The line starts with a TAB and ends
// with CRLF, because it sits inside a BEGIN ... END block such as the one in CopyCheckBatch.
std::string IdentityInsertStatement(const std::string& Table, bool On) {
    return "\tIF (select objectproperty(object_id(" + TableNameArgument(Table) +
           "), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT [dbo]." + QuoteIdent(Table) + (On ? " ON" : " OFF") + CRLF;
}

std::string RenameTableStatement(const std::string& From, const std::string& To) {
    // Only the old name goes through TableNameArgument and may be qualified. The new name is a
    // plain literal, since sp_rename takes the bare new name.
    return "exec sp_rename " + TableNameArgument(From) + "," + QuoteString(To) + std::string(kEndBatch);
}

namespace {

// "N'[dbo].[name]'" as OBJECT_ID reads it.
std::string DboNameLiteral(const std::string& Name) {
    // EscapeBracketLiteral doubles "]" and then "'", so no name can close either the bracket or
    // the literal.
    return "N'[dbo].[" + EscapeBracketLiteral(Name) + "]'";
}

std::string ObjectIdTest(const std::string& Name, bool Exists) {
    // ObjectIdTest("T", true) gives OBJECT_ID(N'[dbo].[T]') IS NOT NULL; passing false gives IS
    // NULL instead.
    return "OBJECT_ID(" + DboNameLiteral(Name) + (Exists ? ") IS NOT NULL" : ") IS NULL");
}

std::string DboName(const std::string& Name) {
    return "[dbo]." + QuoteIdent(Name);
}

// Stricter than HasGoLine. A trailing CR, blanks and tabs are dropped, then leading blanks and
// tabs, and only the letters G and O (any case) may remain. So "GO 2" or "GO;" is not a separator
// here and stays inside its batch.
bool IsGoLine(std::string_view Line) {
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ' || Line.back() == '\t')) Line.remove_suffix(1);
    while (!Line.empty() && (Line.front() == ' ' || Line.front() == '\t')) Line.remove_prefix(1);
    return Line.size() == 2 && (Line[0] == 'G' || Line[0] == 'g') && (Line[1] == 'O' || Line[1] == 'o');
}

// The batches of a text, split at its "GO" lines, each without the blank
// lines around it; blank batches left out.
std::vector<std::string> Batches(const std::string& Text) {
    std::vector<std::string> out;
    std::string current;
    // Trims the collected batch and keeps it unless it is blank, then starts the next one. It runs
    // at each GO line and once more at the end, so text after the last GO is kept too.
    auto flush = [&] {
        const std::string t = Trim(current);
        if (!t.empty()) out.push_back(t);
        current.clear();
    };
    size_t pos = 0;
    while (pos < Text.size()) {
        size_t eol = Text.find('\n', pos);
        const size_t next = eol == std::string::npos ? Text.size() : eol + 1;
        // The line without its LF; a trailing CR is left for IsGoLine to strip. current receives
        // the full line with its line end, so each batch keeps its own line breaks.
        const std::string_view line(Text.data() + pos, (eol == std::string::npos ? Text.size() : eol) - pos);
        if (IsGoLine(line))
            flush();
        else
            current.append(Text, pos, next - pos);
        pos = next;
    }
    flush();
    return out;
}

// The words of a batch from its start, comments and blanks skipped.
std::string_view WordAt(std::string_view Text, size_t& Pos) {
    while (Pos < Text.size()) {
        const char c = Text[Pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++Pos;
        } else if (Text.substr(Pos, 2) == "--") {
            const size_t eol = Text.find('\n', Pos);
            Pos = eol == std::string_view::npos ? Text.size() : eol + 1;
        } else if (Text.substr(Pos, 2) == "/*") {
            const size_t end = Text.find("*/", Pos + 2);
            Pos = end == std::string_view::npos ? Text.size() : end + 2;
        } else {
            break;
        }
    }
    const size_t begin = Pos;
    while (Pos < Text.size() && (IsAsciiAlnum(Text[Pos]) || Text[Pos] == '_')) ++Pos;
    return Text.substr(begin, Pos - begin);
}

// CREATE or ALTER of a kind whose statement must begin its batch.
bool StandsAlone(std::string_view Batch) {
    size_t pos = 0;
    const std::string_view verb = WordAt(Batch, pos);
    // Two words are read. "CREATE VIEW" and "alter procedure" pass, while "CREATE TABLE" does not,
    // nor does a comment followed by SELECT. A statement that passes may not follow other
    // statements in its batch, so it cannot sit inside IF ... BEGIN ... END.
    if (!SameText(verb, "CREATE") && !SameText(verb, "ALTER")) return false;
    const std::string_view kind = WordAt(Batch, pos);
    for (const char* k : {"VIEW", "PROC", "PROCEDURE", "FUNCTION", "TRIGGER", "DEFAULT", "RULE"})
        if (SameText(kind, k)) return true;
    return false;
}

// Only SET statements, one a line: session settings the rest needs as they are.
bool SetOnly(std::string_view Batch) {
    size_t pos = 0;
    while (pos < Batch.size()) {
        size_t eol = Batch.find('\n', pos);
        if (eol == std::string_view::npos) eol = Batch.size();
        std::string_view line = Batch.substr(pos, eol - pos);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // Each non-blank line must start with "SET " followed by more text, and must not be SET
        // IDENTITY_INSERT (the 15 letters compared). That statement names a table, so it stays
        // under the marker's guard. Any other line in the batch, even a comment, makes the whole
        // batch guarded.
        if (!line.empty() && !(line.size() > 4 && SameText(line.substr(0, 4), "SET ") &&
                               !SameText(line.substr(4, std::min<size_t>(line.size() - 4, 15)), "IDENTITY_INSERT")))
            return false;
        pos = eol + 1;
    }
    return true;
}

// N'...' literals of at most 4,000 characters each (the longest a Unicode
// literal may be on SQL Server 2000), joined with "+", never splitting a
// UTF-8 sequence.
std::string NLiterals(const std::string& Text) {
    // The chunk is counted in bytes of Text. A cut that would land on a UTF-8 continuation byte
    // (10xxxxxx) moves back to the start of its character.
    constexpr size_t kChunk = 4000;
    std::string out;
    size_t pos = 0;
    // A do loop, so an empty text still yields one literal, N''. For 9,000 bytes of ASCII the
    // result is three literals of 4,000, 4,000 and 1,000 bytes, joined by a line break and "+".
    do {
        size_t end = std::min(Text.size(), pos + kChunk);
        while (end < Text.size() && end > pos && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) --end;
        if (!out.empty()) out += "\r\n\t+ ";
        out += QuoteNString(Text.substr(pos, end - pos));
        pos = end;
    } while (pos < Text.size());
    return out;
}

}  // namespace

std::string CopyCheckBatch(const std::string& Table, const std::string& Temp, const std::string& Marker) {
    std::string s;
    // A marker left from an earlier run is dropped first, so the marker exists after this batch
    // only if this copy earned it.
    s += "IF " + ObjectIdTest(Marker, true) + " DROP TABLE " + DboName(Marker) + CRLF;
    s += "IF " + ObjectIdTest(Temp, true) + CRLF;
    s += std::string("BEGIN") + CRLF;
    s += IdentityInsertStatement(Temp, false);
    s += std::string("\tDECLARE @copied int, @rows int") + CRLF;
    s += "\tSELECT @copied = COUNT(*) FROM " + DboName(Temp) + CRLF;
    // When there is no T yet, nothing can be lost, so @rows is set equal to @copied and the marker
    // is created whatever the copy holds. When X does not exist, the whole block is skipped and no
    // marker appears.
    s += "\tIF " + ObjectIdTest(Table, false) + " SET @rows = @copied" + CRLF;
    s += "\tELSE SELECT @rows = COUNT(*) FROM " + DboName(Table) + CRLF;
    s += "\tIF @copied = @rows CREATE TABLE " + DboName(Marker) + " ([complete] int NULL)" + CRLF;
    s += std::string("END");
    s += kEndBatch;
    return s;
}

std::string CopyRefusalBatch(const std::string& Table, const std::string& Temp, const std::string& Marker) {
    std::string s;
    // Raises the error only when T exists but the marker is missing, which means the copy is short
    // or was never made. @copied stays 0 when X does not exist. Severity 16 makes it an error the
    // client sees, and QuoteNString passes the table name as the %s argument.
    s += "IF " + ObjectIdTest(Table, true) + " AND " + ObjectIdTest(Marker, false) + CRLF;
    s += std::string("BEGIN") + CRLF;
    s += std::string("\tDECLARE @copied int, @rows int") + CRLF;
    s += std::string("\tSET @copied = 0") + CRLF;
    s += "\tIF " + ObjectIdTest(Temp, true) + " SELECT @copied = COUNT(*) FROM " + DboName(Temp) + CRLF;
    s += "\tSELECT @rows = COUNT(*) FROM " + DboName(Table) + CRLF;
    s += "\tRAISERROR (N'%s: the copy holds %d of %d rows; the table was left as it is', 16, 1, " +
         QuoteNString(Table) + ", @copied, @rows)" + CRLF;
    s += std::string("END");
    s += kEndBatch;
    return s;
}

// The same guard line goes before each batch, because a GO ends any IF and an IF governs only the
// one statement or BEGIN ... END block after it.
std::string GuardedByMarker(const std::string& Text, const std::string& Marker) {
    const std::string test = "IF " + ObjectIdTest(Marker, true) + CRLF;
    std::string s;
    for (const std::string& b : Batches(Text)) {
        // SET-only batches stay unguarded and unchanged. A stand-alone statement cannot sit inside
        // BEGIN ... END, so it runs through EXEC of its text split into N'' literals, where it is
        // the first statement of its own dynamic batch. Any other batch is wrapped in BEGIN ...
        // END.
        if (SetOnly(b))
            s += b;
        else if (StandsAlone(b))
            s += test + "\tEXEC (" + NLiterals(b) + ")";
        else
            s += test + "BEGIN" + CRLF + b + CRLF + "END";
        s += kEndBatch;
    }
    return s;
}

std::string DropFailedCheckBatch(const std::string& Table, const std::string& Marker) {
    std::string s;
    // Both objects still exist only when the drop of T failed. Removing the marker turns each
    // later GuardedByMarker batch into a no-op, and the error names the table.
    s += "IF " + ObjectIdTest(Marker, true) + " AND " + ObjectIdTest(Table, true) + CRLF;
    s += std::string("BEGIN") + CRLF;
    s += "\tDROP TABLE " + DboName(Marker) + CRLF;
    s += "\tRAISERROR (N'%s: the table was not dropped, so its copy was not put in its place', 16, 1, " +
         QuoteNString(Table) + ")" + CRLF;
    s += std::string("END");
    s += kEndBatch;
    return s;
}

std::string DropMarkerBatch(const std::string& Marker) {
    // The IF makes this a no-op when the marker is already gone.
    return "IF " + ObjectIdTest(Marker, true) + " DROP TABLE " + DboName(Marker) + std::string(kEndBatch);
}

std::string BeginTranBatch() {
    return "BEGIN TRAN\r\nGO\r\n\r\n";
}

std::string CommitBatch(bool Indent) {
    // The WHILE commits every open level, so nested BEGIN TRANs in the script all end committed.
    // The indented form leaves out the final line break.
    return Indent ? "WHILE (@@TRANCOUNT > 0)\r\n\tCOMMIT\r\nGO" : "WHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n";
}

std::string UseDatabaseBatch(const std::string& Database) {
    // Quoted as an identifier, so a database name "a]b" is written as use [a]]b].
    return "use " + QuoteIdent(Database) + "\r\nGO\r\n\r\n";
}

std::string DatabaseCreationTemplate(const std::string& Collation, const std::array<bool, DBOptionCount>& Options) {
    // The name and folder go in as the placeholders, unescaped, to be filled when the template
    // runs. Collation is written after COLLATE exactly as given.
    const std::string db = DatabaseNamePlaceholder, f = DatabaseFolderPlaceholder;
    std::string t;
    t += "IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = N'" + db + "')\r\n";
    t += "DROP DATABASE [" + db + "]\r\nGO\r\n";
    t += "CREATE DATABASE [" + db + "] ON (NAME = N'" + db + "_Data', FILENAME = N'" + f + db +
         "_Data.MDF', SIZE = 142, FILEGROWTH = 10%) LOG ON (NAME = N'" + db + "_Log', FILENAME = N'" + f + db +
         "_Log.LDF', SIZE = 1, FILEGROWTH = 10%) \r\n";
    t += "COLLATE " + Collation + "\r\nGO\r\n";
    // One sp_dboption batch per option, in DBOptionId order, each set to 'true' or 'false' from
    // Options at the same index.
    for (int i = 0; i < DBOptionCount; ++i) {
        t += "exec sp_dboption N'" + db + "', N'" + DBOptionText(static_cast<DBOptionId>(i)) + "', N'" +
             (Options[static_cast<size_t>(i)] ? "true" : "false") + "'\r\nGO\r\n";
    }
    return t;
}

}  // namespace qm

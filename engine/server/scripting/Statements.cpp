#include "engine/server/scripting/Statements.h"

#include "engine/server/TextHelpers.h"
#include "engine/server/scripting/SqlText.h"

namespace qm {

namespace {

constexpr std::string_view kEndBatch = "\r\nGO\r\n\r\n";

std::string_view KindTest(TObjectKind Kind) {
    switch (Kind) {
        case TObjectKind::okTable: return ") and OBJECTPROPERTY(id, N'IsUserTable') = 1)";
        case TObjectKind::okView: return ") and OBJECTPROPERTY(id, N'IsView') = 1)";
        case TObjectKind::okStoredProc: return ") and OBJECTPROPERTY(id, N'IsProcedure') = 1)";
        case TObjectKind::okUDF: return ") and xtype in (N'FN', N'IF', N'TF'))";
    }
    return {};
}

void AppendOwnerName(std::string& Out, std::string_view Owner, std::string_view Name) {
    Out += '[';
    AppendEscaped(Out, Owner, ']');
    Out += "].[";
    AppendEscaped(Out, Name, ']');
    Out += ']';
}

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
    AppendOwnerName(qualified, Owner, Name);
    Out += Lead;
    Out += " (select * from dbo.sysobjects where id = object_id(N'";
    AppendEscaped(Out, qualified, '\'');
    Out += '\'';
    Out += KindTest(Kind);
}

std::string AddTypeStatement(const TUserDataType& Type) {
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
    AppendGuardedDrop(s, "dbo", Name, Kind);
    return s;
}

std::string TableNameArgument(const std::string& Name) {
    return PlainIdentifier(Name) ? QuoteString(Name) : QuoteString("[dbo]." + QuoteIdent(Name));
}

std::string IdentityInsertStatement(const std::string& Table, bool On) {
    return "\tIF (select objectproperty(object_id(" + TableNameArgument(Table) +
           "), 'TableHasIdentity')) = 1 SET IDENTITY_INSERT [dbo]." + QuoteIdent(Table) + (On ? " ON" : " OFF") + CRLF;
}

std::string RenameTableStatement(const std::string& From, const std::string& To) {
    return "exec sp_rename " + TableNameArgument(From) + "," + QuoteString(To) + std::string(kEndBatch);
}

std::string BeginTranBatch() {
    return "BEGIN TRAN\r\nGO\r\n\r\n";
}

std::string CommitBatch(bool Indent) {
    return Indent ? "WHILE (@@TRANCOUNT > 0)\r\n\tCOMMIT\r\nGO" : "WHILE (@@TRANCOUNT > 0)\r\nCOMMIT\r\nGO\r\n";
}

std::string UseDatabaseBatch(const std::string& Database) {
    return "use " + QuoteIdent(Database) + "\r\nGO\r\n\r\n";
}

std::string DatabaseCreationTemplate(const std::string& Collation, const std::array<bool, DBOptionCount>& Options) {
    const std::string db = DatabaseNamePlaceholder, f = DatabaseFolderPlaceholder;
    std::string t;
    t += "IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = N'" + db + "')\r\n";
    t += "DROP DATABASE [" + db + "]\r\nGO\r\n";
    t += "CREATE DATABASE [" + db + "] ON (NAME = N'" + db + "_Data', FILENAME = N'" + f + db +
         "_Data.MDF', SIZE = 142, FILEGROWTH = 10%) LOG ON (NAME = N'" + db + "_Log', FILENAME = N'" + f + db +
         "_Log.LDF', SIZE = 1, FILEGROWTH = 10%) \r\n";
    t += "COLLATE " + Collation + "\r\nGO\r\n";
    for (int i = 0; i < DBOptionCount; ++i) {
        t += "exec sp_dboption N'" + db + "', N'" + DBOptionText(static_cast<DBOptionId>(i)) + "', N'" +
             (Options[static_cast<size_t>(i)] ? "true" : "false") + "'\r\nGO\r\n";
    }
    return t;
}

}  // namespace qm

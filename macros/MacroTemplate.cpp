/*
 * Supplies the starter text for a new macro file. It documents the Global variables and each hook,
 * with each hook procedure enclosed in a brace comment so that nothing runs until the user
 * uncomments it. The declarations use the same parameter names, var markings and record type that
 * HookSignatures expects, so an uncommented procedure passes CheckHookSignatures unchanged.
 * NewMacroTemplate joins the lines into one text for the editor.
 */
#include "macros/MacroHooks.h"

namespace qm {

// Each entry is one editor line. Adjacent string literals concatenate, so each long record field
// line that spans two source lines is still a single entry. The TColumnsDef field names and types
// match what SetColumn in MacroHooks.cpp sets: boolean, string and integer, in the same order. The
// record type and DoOnTableColumnSync share one brace comment, so uncommenting that hook also
// brings in the record type, which its Record-kind check needs.
const std::vector<std::string>& NewMacroTemplateLines() {
    // Every hook stands inside a brace comment, so the template defines none of them.
    static const std::vector<std::string> lines = {
        "// Global variables:",
        "// SrcDBName - name of the source database.",
        "// DstDBName - name of the destination database.",
        "",
        "// Procedure is called after creating Temp table for saving data.",
        "// TableName - source table name.",
        "// TempTableName - Temp table name.",
        "// Script - ready for use script for creating Temp table with specified name.",
        "//          You have possibility to change script as you want and return new one into program.",
        "{procedure DoOnCreateTempTable(TableName, TempTableName:string; var Script:string);",
        "begin",
        "",
        "end;}",
        "",
        "",
        "{Type",
        "  TColumnsDef = record",
        "    AllowNulls:boolean;        // The property exposes the ability of a data type to accept NULL as a value.",
        "    ComputedText:string;       // The property contains the Transact-SQL expression used to generate the "
        "value of a computed column.",
        "    Datatype:string;           // The property exposes the data type name for the referenced column.",
        "    DefaultValue:string;       // The property identifies a Microsoft® SQL Server™ default bound to a column "
        "or user-defined data type.",
        "    DefaultOwner:string;       // The property returns the name of the Microsoft® SQL Server™ database user "
        "owning the default bound to the referenced column or user-defined data type.",
        "    FullTextIndex:boolean;     // The property identifies those tables and columns participating in Microsoft "
        "Search full-text queries.",
        "    Identity:boolean;          // The property exposes the Microsoft® SQL Server™ row identity property of a "
        "column.",
        "    IdentityIncrement:integer; // The property exposes the value Microsoft® SQL Server™ adds to the maximum "
        "existing row identity value as it generates the next identity value.",
        "    IdentitySeed:integer;      // The property exposes the initial row value for an identity column.",
        "    InPrimaryKey:boolean;      // The property exposes primary key participation for a Microsoft® SQL Server™ "
        "column.",
        "    IsComputed:boolean;        // The property reports whether the Column object references a computed "
        "Microsoft® SQL Server™ column.",
        "    IsRowGuidCol:boolean;      // The property identifies the column used as the globally unique identifier "
        "(GUID) for rows in a Microsoft® SQL Server™ table.",
        "    Length:integer;            // The property specifies the maximum number of characters or bytes accepted "
        "by the referenced column or user-defined data type.",
        "    Name:string;               // The property is a character string identifying a Microsoft® SQL Server™ "
        "2000 database, SQL Server Agent, or replication object.",
        "    NotForRepl:boolean;        // The property enables or disables an IDENTITY constraint for data inserted "
        "by a replication process.",
        "    NumericPrecision:integer;  // The property specifies the maximum number of digits in a fixed-precision, "
        "numeric data type.",
        "    NumericScale:integer;      // The property specifies the number of digits to the right of the decimal "
        "point in a fixed-precision, numeric data type.",
        "    PhysicalDatatype:string;   // The property returns the name of the base data type for the referenced "
        "column.",
        "    Rule:string;               // The property identifies a data integrity constraint, implemented by a "
        "Microsoft® SQL Server™ 2000 database rule and bound to the referenced column or user-defined data type.",
        "    RuleOwner:string;          // The property returns the name of the Microsoft® SQL Server™ 2000 database "
        "user who owns the rule bound to the referenced column or user-defined data type.",
        "  end;",
        "",
        "// Procedure is called in process of creating data transfer script.",
        "// TableName - source table name.",
        "// TempTableName - Temp table name.",
        "// TableColumnDef - record contains information about current column of source table.",
        "// TempTableColumnDef -  record contains information about current column of Temp table.",
        "// SrcItem - part of INSERT INTO DstItem SELECT SrcItem FROM ... You can modify it.",
        "// DstItem - part of INSERT INTO DstItem SELECT SrcItem FROM ... You can modify it.",
        "// Script - part of script to transfer data.",
        "//          You have possibility to change script as you want and return new one into program.",
        "procedure DoOnTableColumnSync(TableName, TempTableName: string; TableColumnDef, TempTableColumnDef: "
        "TColumnsDef; var SrcItem, DstItem, Script:string);",
        "begin",
        "",
        "end;}",
        "",
        "// Procedure is called after creating data transfer script.",
        "// TableName - source table name.",
        "// TempTableName - Temp table name.",
        "// Script - ready for use script to transfer data.",
        "//          You have possibility to change script as you want and return new one into program.",
        "{procedure DoOnCopyDataToTempTable(TableName, TempTableName:string; var Script:string);",
        "begin",
        "",
        "end;}",
        "",
        "// Procedure is called to drop old version of destination script.",
        "// TableName - source table name.",
        "// Script - ready for use script to drop.",
        "//          You have possibility to change script as you want and return new one into program.",
        "{procedure DoOnDropSrcTable(TableName:string; var Script:string);",
        "begin",
        "",
        "end;}",
        "",
        "// Procedure is called to rename Temp table name into Destination table name.",
        "// TableName - source table name.",
        "// TempTableName - Temp table name.",
        "// Script - ready for use script to rename.",
        "//          You have possibility to change script as you want and return new one into program.",
        "{procedure DoOnRenameTempTable(TableName, TempTableName:string; var Script:string);",
        "begin",
        "",
        "end;}",
        "",
        "// Procedure is called to generate alter table to add triggers, constrains etc.",
        "// TableName - source table name.",
        "// Script - ready for use script to alter table.",
        "//          You have possibility to change script as you want and return new one into program.",
        "{procedure DoOnGenerateAlterTable(TableName:string; var Script:string);",
        "begin",
        "",
        "end;}",
        "",
        "// Procedure is called after creating complete script for sync specified Object.",
        "// ObjectType - string containing name of the current Object (Table, View, UDF, StoredProc).",
        "// ObjectName - name of the current object.",
        "// Script - ready for use script to sync Object.",
        "//          You have possibility to change script as you want and return new one into program.",
        "{procedure DoOnGenerateScript(ObjectType:string; ObjectName:string; var Script:string);",
        "begin",
        "",
        "end;}",
    };
    // Returns a reference to the function-local static, built on the first call and valid for the
    // rest of the program.
    return lines;
}

std::string NewMacroTemplate() {
    const std::vector<std::string>& lines = NewMacroTemplateLines();
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before every entry but the first, so the text has no trailing line
        // break. For example, the entries "a", "" and "b" give "a\r\n\r\nb". The empty entries in
        // the template therefore become blank lines in the editor.
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

}  // namespace qm

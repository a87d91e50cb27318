#pragma once
// A large pair of sandbox databases for runs that must last long enough to be
// interrupted: the destination holds Tables tables of Rows rows each; the
// source has the same tables with one more column (so every table is rebuilt
// through a temporary table, its rows copied) and a view on each.

#include <filesystem>
#include <string>

#include "tests/support/TestFiles.h"

namespace qm::testing {

inline std::string LargePairTable(int Table) {
    std::string n = std::to_string(Table);
    return "Item" + std::string(n.size() < 3 ? 3 - n.size() : 0, '0') + n;
}

inline void WriteLargePair(const std::filesystem::path& Folder, const std::string& Source,
                           const std::string& Destination, int Tables, int Rows) {
    std::string src, dst;
    for (int t = 1; t <= Tables; ++t) {
        const std::string name = LargePairTable(t);
        const std::string head =
            "CREATE TABLE [dbo].[" + name + "] (\r\n\t[Id] [int] NOT NULL ,\r\n\t[Name] [varchar] (40) NULL";
        dst += head + "\r\n) ON [PRIMARY]\r\nGO\r\n\r\n";
        src += head + " ,\r\n\t[Note] [varchar] (10) NULL\r\n) ON [PRIMARY]\r\nGO\r\n\r\n";
        for (int r = 1; r <= Rows; ++r)
            dst += "INSERT INTO [dbo].[" + name + "] ([Id], [Name]) VALUES (" + std::to_string(r) + ", 'row " +
                   std::to_string(r) + " of " + name + "')\r\n";
        dst += "GO\r\n\r\n";
    }
    for (int t = 1; t <= Tables; ++t) {
        const std::string name = LargePairTable(t);
        src +=
            "CREATE VIEW [dbo].[View" + name + "]\r\nAS\r\nSELECT [Id], [Name] FROM [dbo].[" + name + "]\r\nGO\r\n\r\n";
    }
    WriteFile(Folder / (Source + ".sql"), src);
    WriteFile(Folder / (Destination + ".sql"), dst);
}

}  // namespace qm::testing

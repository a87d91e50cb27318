// Index options and (max) columns of SQL Server 2005 scripts: what the sandbox
// keeps of them, how it scripts them, and that the script reads back the same.

#include <gtest/gtest.h>

#include "tests/sandbox/SandboxFixture.h"

namespace qm::testing {
namespace {

// The same compare word the scripting tests use for a table's default script. Both scripts below
// are made with it, so the round trip compares like with like.
constexpr int64_t kTableDefault = 0x1BC12014;

// Mixes the parenthesised WITH (...) form with the bare WITH form (IX_Pages_Old), and sets some
// options to their defaults, so the expectations can show which options the sandbox keeps.
// StopOnError halts the install at the first statement the sandbox rejects.
const char* const kInstall =
    "CREATE TABLE [dbo].[Pages] (\n"
    "  [PageId] [int] IDENTITY(1,1) NOT NULL, [Path] [nvarchar](256) NOT NULL, [Body] [nvarchar](max) NULL,\n"
    "  [Notes] varchar(MAX) NULL, [Blob] [varbinary](max) NULL, [Code] char(4) NULL,\n"
    "  CONSTRAINT [PK_Pages] PRIMARY KEY CLUSTERED ([PageId] ASC) WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF,\n"
    "    IGNORE_DUP_KEY = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON, FILLFACTOR = 90) ON [PRIMARY],\n"
    "  CONSTRAINT [UQ_Pages_Path] UNIQUE NONCLUSTERED ([Path] ASC) WITH (PAD_INDEX = ON, IGNORE_DUP_KEY = ON),\n"
    "  CONSTRAINT [UQ_Pages_Code] UNIQUE ([Code]) WITH (IGNORE_DUP_KEY = OFF)\n"
    ") ON [PRIMARY]\n"
    "CREATE INDEX [IX_Pages_Desc] ON [dbo].[Pages] ([PageId] DESC) WITH (PAD_INDEX = ON, FILLFACTOR = 80, "
    "SORT_IN_TEMPDB = OFF, ONLINE = OFF, DROP_EXISTING = OFF)\n"
    "CREATE UNIQUE INDEX [IX_Pages_Old] ON [dbo].[Pages] ([Path], [Code]) WITH IGNORE_DUP_KEY, FILLFACTOR = 70\n"
    "CREATE INDEX [IX_Pages_Plain] ON [dbo].[Pages] ([Code]) WITH (ALLOW_PAGE_LOCKS = OFF)\n";

TEST(SandboxSql2005Test, IndexOptionsAndMaxColumnsScriptAsKeptAndReadBack) {
    TSandbox box;
    box.CreateDb("a");
    box.CreateDb("b");
    auto a = box.Db("a");
    a->ExecuteImmediate(kInstall, ExecMode::StopOnError);
    const std::string script = a->Tables().Item("Pages")->Script(kTableDefault, "", "", 0);

    // only options off their defaults are written; a fill factor alone keeps the 2000 form
    struct TCase {
        const char* Label;
        const char* Text;
    };
    // Each Text is matched as a plain substring. In the install, varchar(MAX) is written in upper
    // case and comes back as (max). The PK keeps only FILLFACTOR = 90, and it comes back without
    // parentheses. UQ_Pages_Code, whose only option is at its default, gets no WITH and is written
    // NONCLUSTERED. IX_Pages_Old comes back with FILLFACTOR before IGNORE_DUP_KEY.
    // ALLOW_PAGE_LOCKS = OFF on IX_Pages_Plain leaves no WITH.
    const TCase kWanted[] = {
        {"nvarchar(max)", "[Body] [nvarchar] (max) "},
        {"varchar(max)", "[Notes] [varchar] (max) "},
        {"varbinary(max)", "[Blob] [varbinary] (max) NULL"},
        {"fill factor alone", "[PK_Pages] PRIMARY KEY CLUSTERED ( [PageId] ) WITH FILLFACTOR = 90 ON [PRIMARY]"},
        {"key options", "[UQ_Pages_Path] UNIQUE NONCLUSTERED ( [Path] ) WITH (PAD_INDEX = ON, IGNORE_DUP_KEY = ON) ON"},
        {"defaults only", "[UQ_Pages_Code] UNIQUE NONCLUSTERED ( [Code] ) ON [PRIMARY]"},
        {"index options", "([PageId] DESC) WITH PAD_INDEX, FILLFACTOR = 80 ON [PRIMARY]"},
        {"2000 form", "([Path], [Code]) WITH FILLFACTOR = 70, IGNORE_DUP_KEY ON [PRIMARY]"},
        {"locking only", "[IX_Pages_Plain] ON [dbo].[Pages]([Code]) ON [PRIMARY]"},
    };
    // The label and the whole script go into the failure message, so a missing piece can be read
    // in context.
    for (const auto& c : kWanted) EXPECT_NE(script.find(c.Text), std::string::npos) << c.Label << "\n" << script;

    // the script builds the same table elsewhere
    auto b = box.Db("b");
    // Runs the first script on the second, empty database.
    b->ExecuteImmediate(script, ExecMode::StopOnError);
    // Scripting the rebuilt table with the same arguments must give the same bytes. So every
    // option the script writes must be read back into the same kept state.
    EXPECT_EQ(b->Tables().Item("Pages")->Script(kTableDefault, "", "", 0), script);
}

}  // namespace
}  // namespace qm::testing

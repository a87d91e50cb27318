// Reading database files: batches and row lines walked once, whether the text
// is held whole or read piece by piece, and rows that wait in a file's bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/server/sandbox/SandboxEngine.h"
#include "engine/server/sandbox/SandboxLexer.h"
#include "tests/sandbox/SandboxFixture.h"

namespace qm::testing {
namespace {

using sandbox::TBatch;
using sandbox::TBatchReader;

struct TSplit {
    size_t Begin, End;
    int FirstLine;
    std::string Head;
    bool operator==(const TSplit&) const = default;
};

std::vector<TSplit> Split(TBatchReader& reader) {
    std::vector<TSplit> out;
    for (TBatch b; reader.Next(b);) out.push_back({b.Begin, b.End, b.FirstLine, std::string(reader.RowHead())});
    return out;
}

// The same text read a few bytes at a time, so that lines and heads straddle
// every refill of the reader's buffer.
std::vector<TSplit> SplitPiecewise(const std::string& text, size_t piece) {
    TBatchReader reader([&](char* to, size_t max, uint64_t at) -> size_t {
        if (at >= text.size()) return 0;
        const size_t n = std::min({max, piece, text.size() - static_cast<size_t>(at)});
        std::memcpy(to, text.data() + at, n);
        return n;
    });
    return Split(reader);
}

TEST(SandboxBatchReader, SplitsAtGoLinesAndTellsRowBatches) {
    const std::string kHead = "INSERT INTO [dbo].[T] ([a]) VALUES (";
    const std::string longRow = kHead + "'" + std::string(300000, 'x') + "')\r\n";
    struct TCase {
        const char* Name;
        std::string Text;
        std::vector<TSplit> Expected;
    } cases[] = {
        {"empty", "", {}},
        {"a lone GO", "GO", {{0, 0, 1, ""}}},
        {"no GO, no final break", "SELECT 1\r\nSELECT 2", {{0, 18, 1, ""}}},
        {"GO lines with blanks and any case", "A\r\n  go \t\r\nB\nGo\n", {{0, 3, 1, ""}, {11, 13, 3, ""}}},
        {"rows after blank lines",
         "\r\n\r\n" + kHead + "1)\r\n" + kHead + "2)\r\n\r\nGO\r\nX",
         {{0, 86, 1, kHead}, {90, 91, 7, ""}}},
        {"rows, last line without a break", kHead + "1)\r\n" + kHead + "2)", {{0, 78, 1, kHead}}},
        {"a line of another head", kHead + "1)\r\nINSERT INTO [dbo].[U] ([a]) VALUES (2)\r\nGO\r\n", {{0, 80, 1, ""}}},
        {"another column list", kHead + "1)\r\nINSERT INTO [dbo].[T] ([b]) VALUES (2)\r\nGO\r\n", {{0, 80, 1, ""}}},
        {"a line that only starts like a row", kHead + "1)\r\n" + kHead.substr(0, 20) + "\r\nGO\r\n", {{0, 62, 1, ""}}},
        {"no VALUES on the first line", "INSERT INTO T (a)\r\nVALUES (1)\r\nGO\r\n", {{0, 31, 1, ""}}},
        {"a row longer than the buffer", longRow + kHead + "2)\r\nGO\r\n", {{0, longRow.size() + 40, 1, kHead}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBatchReader whole(c.Text);
        EXPECT_EQ(Split(whole), c.Expected);
        for (size_t piece : {1, 3, 64}) EXPECT_EQ(SplitPiecewise(c.Text, piece), c.Expected) << "piece " << piece;
        std::vector<TSplit> plain;
        for (const auto& b : sandbox::SplitBatches(c.Text)) plain.push_back({b.Begin, b.End, b.FirstLine, ""});
        std::vector<TSplit> expected = c.Expected;
        for (auto& e : expected) e.Head.clear();
        EXPECT_EQ(plain, expected);
    }
}

TEST(SandboxFile, ContentHashOfPiecesIsThatOfTheWhole) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += static_cast<char>('a' + i % 26);
    for (size_t size : {0, 1, 7, 8, 9, 16, 23, 40})
        for (size_t piece : {1, 3, 8, 11}) {
            const std::string_view whole(text.data(), size);
            sandbox::TContentHasher hasher(size);
            for (size_t at = 0; at < size; at += piece) hasher.Update(whole.substr(at, piece));
            EXPECT_EQ(hasher.Finish(), sandbox::ContentHash(whole)) << size << " in pieces of " << piece;
        }
    EXPECT_NE(sandbox::ContentHash("abcdefgh1"), sandbox::ContentHash("abcdefgh2"));
}

const std::string kRowsFile =
    "CREATE TABLE [dbo].[T] ([a] [int] NULL)\r\nGO\r\n\r\n"
    "CREATE TABLE [dbo].[U] ([a] [int] NULL)\r\nGO\r\n\r\n"
    "INSERT INTO [dbo].[T] ([a]) VALUES (1)\r\nINSERT INTO [dbo].[T] ([a]) VALUES (2)\r\nGO\r\n\r\n";

std::shared_ptr<sandbox::TDatabase> Load(const std::filesystem::path& file, bool lazy) {
    return sandbox::LoadDatabaseFile(file.string(), "D", lazy);
}

size_t RowCount(const sandbox::TDatabase& db, const char* table) {
    return db.TableData(db.FindTable(table)).Rows().size();
}

// Lazily loaded, a file writes what an eager load of it writes, or the file
// itself where that was the writer's own form.
TEST(SandboxFile, FilesOfEveryFormLoadLazilyAsTheyLoadEagerly) {
    std::string utf16 = "\xFF\xFE";
    for (char c : kRowsFile) utf16 += c, utf16 += '\0';
    std::string noBreak = kRowsFile.substr(0, kRowsFile.size() - 8);  // up to the last row's ")"
    ASSERT_TRUE(noBreak.ends_with("(2)"));
    struct TCase {
        const char* Name;
        std::string Bytes;
        size_t Rows;
    } cases[] = {
        {"plain", kRowsFile, 2},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF" + kRowsFile, 2},
        {"UTF-16", utf16, 2},
        {"last line without a break", noBreak, 2},
        {"rows of two tables in one batch",
         kRowsFile + "INSERT INTO [dbo].[T] ([a]) VALUES (3)\r\nINSERT INTO [dbo].[U] ([a]) VALUES (4)\r\nGO\r\n", 3},
        {"empty", "", 0},
    };
    TTempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(folder.Path / "D.sql", c.Bytes);
        auto eager = Load(folder.Path / "D.sql", false);
        uint64_t hash = 0;
        auto lazy = sandbox::LoadDatabaseFile((folder.Path / "D.sql").string(), "D", true, &hash);
        EXPECT_EQ(hash, sandbox::ContentHash(c.Bytes)) << "the file's bytes, as read";
        const std::string expected = sandbox::SerializeDatabase(*eager);
        EXPECT_EQ(sandbox::SerializeDatabase(*lazy), expected);
        if (c.Rows == 0) {
            EXPECT_TRUE(lazy->Schema.Tables.empty());
            continue;
        }
        EXPECT_EQ(RowCount(*lazy, "T"), c.Rows);
        EXPECT_EQ(sandbox::SerializeDatabase(*lazy), expected) << "parsed, the same";
    }
    // a row batch that mixes tables runs at load; one of its own table waits
    WriteFile(folder.Path / "D.sql", cases[4].Bytes);
    auto mixed = Load(folder.Path / "D.sql", true);
    EXPECT_FALSE(mixed->Data[static_cast<size_t>(mixed->FindTable("U"))].Text);
    EXPECT_EQ(mixed->Data[static_cast<size_t>(mixed->FindTable("U"))].Rows().size(), 1u);
    // not a regular file: read, not mapped
    auto none = sandbox::LoadDatabaseFile("/dev/null", "N", true);
    EXPECT_TRUE(none->Schema.Tables.empty());
}

// Rows waiting in a file's bytes stay those of the file as it was read when
// another process saves the database (by rename); a file changed in place
// under them is refused rather than read.
TEST(SandboxFile, WaitingRowsSurviveAReplacedFileAndRefuseOneChangedInPlace) {
    TTempFolder folder;
    const auto path = folder.Path / "D.sql";
    WriteFile(path, kRowsFile);
    const std::string original = sandbox::SerializeDatabase(*Load(path, false));
    auto replaced = Load(path, true);
    ASSERT_TRUE(replaced->RowsWaiting());
    const std::string theirs = "CREATE TABLE [dbo].[X] ([b] [int] NULL)\r\nGO\r\n";
    sandbox::WriteFileAtomically(path.string(), theirs);
    EXPECT_EQ(sandbox::SerializeDatabase(*replaced), original) << "the waiting rows copied as read";
    EXPECT_EQ(RowCount(*replaced, "T"), 2u);

    WriteFile(path, kRowsFile);
    auto cut = Load(path, true);
    WriteFile(path, theirs);  // truncated and rewritten in place, shorter
    const auto fails = [&](sandbox::TDatabase& db) {
        const std::string err = ErrorOf([&] { db.TableData(db.FindTable("T")); });
        EXPECT_NE(err.find("another process changed it in place"), std::string::npos) << err;
        EXPECT_EQ(ErrorOf([&] { sandbox::SerializeDatabase(db); }), err) << "never written from changed bytes";
    };
    fails(*cut);
}

}  // namespace
}  // namespace qm::testing

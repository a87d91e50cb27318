// Runs the built quillmere-cli on the fixture files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/CrcTwin.h"
#include "tests/support/TestFiles.h"

namespace {

// Result of one run: the exit code, or -1 if the process did not exit normally, and the full text
// of both streams.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Joins the fixture folder set at build time with a file name. Nothing checks that the file
// exists, so the missing-file test can name one.
std::string Fixture(const std::string& Name) {
    std::string Path = DIFF_FIXTURES_DIR;
    Path += '/';
    Path += Name;
    return Path;
}

// Adds a space and the word in single quotes, so the shell passes each path or option as one
// argument with blanks kept literal.
void AppendQuoted(std::string& Command, const std::string& Word) {
    Command += " '";
    Command += Word;
    Command += '\'';
}

// Runs quillmere-cli with the given arguments, capturing both streams.
TRun RunCli(const std::vector<std::string>& Args) {
    // The capture files carry the process id under gtest's temp folder, so separate test processes
    // never share them.
    std::string Base = ::testing::TempDir();
    Base += "quillmere_diff_cli_";
    Base += std::to_string(::getpid());
    std::string Command;
    AppendQuoted(Command, QUILLMERE_CLI_PATH);
    for (const std::string& Arg : Args) AppendQuoted(Command, Arg);
    // Redirects stdout and stderr into the two files, so both streams can be read back in full
    // after std::system returns.
    Command += " >";
    AppendQuoted(Command, Base + ".out");
    Command += " 2>";
    AppendQuoted(Command, Base + ".err");

    TRun Run;
    const int Raw = std::system(Command.c_str());
    // On POSIX, std::system returns a wait status. WIFEXITED and WEXITSTATUS turn it into the exit
    // code, and a run ended by a signal becomes -1.
    Run.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    Run.Out = qm::testing::ReadFile(Base + ".out");
    Run.Err = qm::testing::ReadFile(Base + ".err");
    // The files are removed after reading, so the next run in this process starts from fresh files
    // under the same names.
    std::remove((Base + ".out").c_str());
    std::remove((Base + ".err").c_str());
    return Run;
}

TEST(DiffCommand, PrintsOneRecordPerLine) {
    struct TCase {
        std::vector<std::string> Options;
        std::string Expected;
    };
    // left.txt has a CR LF line and a final line break; right.txt differs in
    // case, in blanks and by a last line without a line break.
    const TCase Cases[] = {
        {{}, "modify 1 1 2\nadd 4 4 1\n"},
        {{"--ignore-case"}, "modify 2 2 1\nadd 4 4 1\n"},
        {{"--ignore-blanks"}, "modify 1 1 1\nadd 4 4 1\n"},
        {{"--ignore-blanks", "--ignore-case"}, "add 4 4 1\n"},
    };
    // Each case runs "diff [options] left right". Every output line is one record: a kind and
    // three numbers.
    for (const TCase& c : Cases) {
        std::vector<std::string> Args = {"diff"};
        Args.insert(Args.end(), c.Options.begin(), c.Options.end());
        Args.push_back(Fixture("left.txt"));
        Args.push_back(Fixture("right.txt"));
        // The argument list is printed with any failure, so the failing case can be told apart.
        SCOPED_TRACE(testing::PrintToString(Args));
        const TRun Run = RunCli(Args);
        // GNU diff's statuses: the files differ in every case.
        EXPECT_EQ(Run.Status, 1) << Run.Err;
        EXPECT_EQ(Run.Out, c.Expected);
        EXPECT_EQ(Run.Err, "");
    }
}

// With --chars, each modified pair follows its record as "<" and ">" lines. "[- -]" marks removed
// text on the left and "{+  +}" inserted text on the right.
TEST(DiffCommand, CharsShowTheChangedPartsOfModifiedLines) {
    struct TCase {
        std::vector<std::string> Options;
        std::string Expected;
    };
    // "from t" / "FROM t" share too little for marks; the other pair differs
    // only in its blanks.
    const TCase Cases[] = {
        {{"--chars"},
         "modify 1 1 2\n< from t\n> FROM t\n< where[- -]x = 1\n> where{+  +}x = 1\nadd 4 4 1\n"},
        {{"--chars", "--ignore-case"}, "modify 2 2 1\n< where[- -]x = 1\n> where{+  +}x = 1\nadd 4 4 1\n"},
        {{"--chars", "--ignore-blanks"}, "modify 1 1 1\n< from t\n> FROM t\nadd 4 4 1\n"},
    };
    for (const TCase& c : Cases) {
        std::vector<std::string> Args = {"diff"};
        Args.insert(Args.end(), c.Options.begin(), c.Options.end());
        Args.push_back(Fixture("left.txt"));
        Args.push_back(Fixture("right.txt"));
        SCOPED_TRACE(testing::PrintToString(Args));
        const TRun Run = RunCli(Args);
        EXPECT_EQ(Run.Status, 1) << Run.Err;
        EXPECT_EQ(Run.Out, c.Expected);
    }
}

// Both files differ only in their second line, whose texts share a CRC. The CLI must still report
// that line changed rather than trust the hash.
TEST(DiffCommand, LinesWithEqualCrcDiffer) {
    const std::string Line = "\t[Amount] [decimal] (18, 2) NOT NULL ,";
    const std::string Twin = qm::testing::CrcTwin(Line, "\t[Amount] [money] NULL -- ");
    qm::testing::TTempDir Dir;
    const std::string Head = "CREATE TABLE [dbo].[Orders] (\n\t[Id] [int] NOT NULL ,\n";
    qm::testing::WriteFile(Dir.Path / "a.sql", Head + Line + "\n) ON [PRIMARY]\n");
    qm::testing::WriteFile(Dir.Path / "b.sql", Head + Twin + "\n) ON [PRIMARY]\n");
    const TRun Run = RunCli({"diff", (Dir.Path / "a.sql").string(), (Dir.Path / "b.sql").string()});
    EXPECT_EQ(Run.Status, 1) << Run.Err;
    EXPECT_EQ(Run.Out, "modify 2 2 1\n");
}

// left.txt has four lines, so against the empty file all four are added or deleted. Identical
// inputs give status 0 and no output, as GNU diff does.
TEST(DiffCommand, EmptyAndIdenticalFiles) {
    const std::string Left = Fixture("left.txt");
    const std::string Empty = Fixture("empty.txt");
    TRun Run = RunCli({"diff", Empty, Left});
    EXPECT_EQ(Run.Status, 1) << Run.Err;
    EXPECT_EQ(Run.Out, "add 0 0 4\n");
    Run = RunCli({"diff", Left, Empty});
    EXPECT_EQ(Run.Status, 1) << Run.Err;
    EXPECT_EQ(Run.Out, "delete 0 0 4\n");
    Run = RunCli({"diff", Left, Left});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "");
    Run = RunCli({"diff", Empty, Empty});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "");
    // Equal once blanks and case are ignored.
    Run = RunCli({"diff", "--ignore-case", "--ignore-blanks", Fixture("left.txt"), Fixture("left-blanks.txt")});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "");
}

// A missing file on either side, or a folder given as a file, must give status 2, empty stdout and
// "cannot read" on stderr.
TEST(DiffCommand, UnreadableFileGivesStatusTwo) {
    const std::string Missing = Fixture("no-such-file.txt");
    const std::string Left = Fixture("left.txt");
    const std::vector<std::string> Cases[] = {
        {"diff", Missing, Left}, {"diff", Left, Missing}, {"diff", Left, DIFF_FIXTURES_DIR},  // a folder
    };
    for (const auto& Args : Cases) {
        SCOPED_TRACE(testing::PrintToString(Args));
        const TRun Run = RunCli(Args);
        EXPECT_EQ(Run.Status, 2);
        EXPECT_EQ(Run.Out, "");
        EXPECT_NE(Run.Err.find("cannot read"), std::string::npos) << Run.Err;
    }
}

// Writes to /dev/full fail for lack of space, so printing the records fails and the CLI must exit
// with 2. The test is skipped where the device cannot be written.
TEST(DiffCommand, FailedWriteGivesStatusTwo) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::string Command;
    AppendQuoted(Command, QUILLMERE_CLI_PATH);
    // The command is built here rather than through RunCli, because RunCli would send stdout to a
    // file.
    for (const std::string& Arg : {std::string("diff"), Fixture("left.txt"), Fixture("right.txt")})
        AppendQuoted(Command, Arg);
    Command += " >/dev/full 2>/dev/null";
    const int Raw = std::system(Command.c_str());
    ASSERT_TRUE(WIFEXITED(Raw));
    EXPECT_EQ(WEXITSTATUS(Raw), 2);
}

}  // namespace

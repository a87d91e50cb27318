// quillmere-cli diff: the line difference of two text files, one change run
// per line; with --chars each changed line pair follows its run, the changed
// parts in brackets.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "diff/CharDiff.h"
#include "diff/DiffRows.h"
#include "diff/DiffUnit.h"
#include "diff/HashUnit.h"

namespace {

struct TDiffArgs {
    bool IgnoreCase = false;
    bool IgnoreBlanks = false;
    bool Chars = false;
    std::string File1;
    std::string File2;
};

[[noreturn]] void Fail(const std::string& Message) {
    std::fprintf(stderr, "quillmere-cli diff: %s\n", Message.c_str());
    throw CLI::RuntimeError(2);
}

// A file's bytes in one piece, split in place afterwards: mapped when it is
// a regular file, read whole otherwise (pipes, process substitution).
class TFileText {
public:
    explicit TFileText(const std::string& Path) {
        const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0) Fail("cannot read " + Path + ": " + std::strerror(errno));
        struct TCloser {
            int Fd;
            ~TCloser() { ::close(Fd); }
        } Closer{Fd};

        struct stat Info {};
        if (::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_size > 0) {
            void* Map =
                ::mmap(nullptr, static_cast<size_t>(Info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, Fd, 0);
            if (Map != MAP_FAILED) {
                FMap = Map;
                FMapSize = static_cast<size_t>(Info.st_size);
                return;
            }
        }
        size_t Used = 0;
        for (;;) {
            if (Used == FBuffer.size()) FBuffer.resize(std::max<size_t>(FBuffer.size() * 2, 64 * 1024));
            const ssize_t Got = ::read(Fd, FBuffer.data() + Used, FBuffer.size() - Used);
            if (Got < 0) {
                if (errno == EINTR) continue;
                Fail("cannot read " + Path + ": " + std::strerror(errno));
            }
            if (Got == 0) break;
            Used += static_cast<size_t>(Got);
        }
        FBuffer.resize(Used);
    }

    ~TFileText() {
        if (FMap != nullptr) ::munmap(FMap, FMapSize);
    }

    TFileText(const TFileText&) = delete;
    TFileText& operator=(const TFileText&) = delete;

    std::string_view View() const {
        if (FMap != nullptr) return {static_cast<const char*>(FMap), FMapSize};
        return FBuffer;
    }

private:
    void* FMap = nullptr;
    size_t FMapSize = 0;
    std::string FBuffer;
};

// A file's text, its lines and their hashes.
struct THashedFile {
    std::unique_ptr<TFileText> Text;
    std::vector<std::string_view> Lines;
    std::vector<uint32_t> Hashes;
};

THashedFile HashFile(const std::string& Path, const TDiffArgs& Args) {
    THashedFile File;
    File.Text = std::make_unique<TFileText>(Path);
    File.Hashes = qm::HashTextLines(File.Text->View(), Args.IgnoreCase, Args.IgnoreBlanks, File.Lines);
    if (File.Lines.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        Fail(Path + " has too many lines");
    return File;
}

const char* KindName(qm::TDiffKind Kind) {
    switch (Kind) {
        case qm::TDiffKind::dkAdd: return "add";
        case qm::TDiffKind::dkDelete: return "delete";
        case qm::TDiffKind::dkModify: return "modify";
    }
    return "?";
}

void AppendNumber(std::string& Out, int32_t Value) {
    char Buf[16];
    const auto Result = std::to_chars(Buf, Buf + sizeof Buf, Value);
    Out.append(Buf, Result.ptr);
}

// One line of a changed pair, each changed stretch between Open and Close.
void AppendMarked(std::string& Out, std::string_view Lead, std::string_view Line,
                  const std::vector<qm::TCharRange>& Ranges, std::string_view Open, std::string_view Close) {
    Out += Lead;
    size_t At = 0;
    for (const qm::TCharRange& R : Ranges) {
        Out.append(Line.substr(At, static_cast<size_t>(R.Start) - At));
        Out += Open;
        Out.append(Line.substr(static_cast<size_t>(R.Start), static_cast<size_t>(R.Length)));
        Out += Close;
        At = static_cast<size_t>(R.Start + R.Length);
    }
    Out.append(Line.substr(At));
    Out += '\n';
}

// A percentage on standard error while a long comparison runs, on a
// terminal only; erased before anything else is printed.
class TProgressLine {
public:
    explicit TProgressLine(qm::TDiff& Diff) : FDiff(Diff) {
        if (::isatty(STDERR_FILENO) == 0) return;
        Diff.OnDiffProgress = [this](qm::TDiff&, int32_t Percent) {
            // The estimate may pass 100 before the search ends.
            std::fprintf(stderr, "\rquillmere-cli diff: comparing, %d%%\033[K", std::clamp(Percent, 0, 99));
            std::fflush(stderr);
            FShown = true;
        };
    }
    ~TProgressLine() {
        FDiff.OnDiffProgress = nullptr;
        if (!FShown) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

private:
    qm::TDiff& FDiff;
    bool FShown = false;
};

// Exit status as GNU diff gives it: 0 same, 1 different, 2 trouble (Fail).
void RunDiff(const TDiffArgs& Args) {
    // The two files are read and hashed side by side (one after the other
    // when no thread can be had).
    auto Second =
        std::async(std::launch::async | std::launch::deferred, [&Args] { return HashFile(Args.File2, Args); });
    const THashedFile File1 = HashFile(Args.File1, Args);
    const THashedFile File2 = Second.get();
    qm::TDiff Diff;
    bool Ok = false;
    {
        TProgressLine Progress(Diff);
        // Lines whose hashes match are confirmed by their texts.
        Ok = qm::CompareLines(Diff, File1.Lines, File1.Hashes, File2.Lines, File2.Hashes, Args.IgnoreCase,
                              Args.IgnoreBlanks);
    }
    if (!Ok) Fail("the comparison of " + Args.File1 + " and " + Args.File2 + " failed");

    std::string Out;
    Out.reserve(static_cast<size_t>(Diff.DiffCount()) * 28);
    qm::TDiffRec Rec;
    for (int32_t i = 0; i < Diff.DiffCount(); ++i) {
        Diff.GetDiff(i, Rec);
        Out += KindName(Rec.Kind);
        Out += ' ';
        AppendNumber(Out, Rec.Pos1);
        Out += ' ';
        AppendNumber(Out, Rec.Pos2);
        Out += ' ';
        AppendNumber(Out, Rec.Count);
        Out += '\n';
        if (Args.Chars && Rec.Kind == qm::TDiffKind::dkModify) {
            for (int32_t k = 0; k < Rec.Count; ++k) {
                const std::string_view Line1 = File1.Lines[static_cast<size_t>(Rec.Pos1 + k)];
                const std::string_view Line2 = File2.Lines[static_cast<size_t>(Rec.Pos2 + k)];
                const qm::TCharMarks Marks = qm::CharDiff(Line1, Line2, Args.IgnoreCase, Args.IgnoreBlanks);
                AppendMarked(Out, "< ", Line1, Marks.Left, "[-", "-]");
                AppendMarked(Out, "> ", Line2, Marks.Right, "{+", "+}");
            }
        }
    }
    if (std::fwrite(Out.data(), 1, Out.size(), stdout) != Out.size() || std::fflush(stdout) != 0)
        Fail(std::string("cannot write the result: ") + std::strerror(errno));
    if (Diff.DiffCount() > 0) throw CLI::RuntimeError(1);
}

}  // namespace

void AddDiffCommand(CLI::App& app) {
    auto Args = std::make_shared<TDiffArgs>();
    CLI::App* Command = app.add_subcommand("diff",
                                           "Print the line differences of two text files as change runs "
                                           "(add POS1 POS2 COUNT, delete POS1 0 COUNT, modify POS1 POS2 COUNT). "
                                           "Exit status: 0 same, 1 different, 2 trouble");
    Command->add_flag("--ignore-case", Args->IgnoreCase, "Lines differing only in letter case are equal");
    Command->add_flag("--ignore-blanks", Args->IgnoreBlanks, "Spaces and tabs anywhere in a line are ignored");
    Command->add_flag("--chars", Args->Chars,
                      "After each modify run, its line pairs as '< ' and '> ' lines with the changed parts "
                      "marked [-removed-] and {+added+} (lines with little in common are left unmarked)");
    Command->add_option("FILE1", Args->File1, "First (source) file")->required();
    Command->add_option("FILE2", Args->File2, "Second (destination) file")->required();
    Command->callback([Args] { RunDiff(*Args); });
}

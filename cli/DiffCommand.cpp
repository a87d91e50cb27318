// quillmere-cli diff: the line difference of two text files, one change run
// per line.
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
#include "diff/DiffUnit.h"
#include "diff/HashUnit.h"

namespace {

struct TDiffArgs {
    bool IgnoreCase = false;
    bool IgnoreBlanks = false;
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

std::vector<uint32_t> HashFile(const std::string& Path, const TDiffArgs& Args) {
    const TFileText Text(Path);
    std::vector<uint32_t> Hashes = qm::HashTextLines(Text.View(), Args.IgnoreCase, Args.IgnoreBlanks);
    if (Hashes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) Fail(Path + " has too many lines");
    return Hashes;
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

void RunDiff(const TDiffArgs& Args) {
    // The two files are read and hashed side by side (one after the other
    // when no thread can be had).
    auto Second =
        std::async(std::launch::async | std::launch::deferred, [&Args] { return HashFile(Args.File2, Args); });
    const std::vector<uint32_t> A = HashFile(Args.File1, Args);
    const std::vector<uint32_t> B = Second.get();

    qm::TDiff Diff;
    if (!Diff.CompareHashes(A, B)) Fail("the comparison of " + Args.File1 + " and " + Args.File2 + " failed");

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
    }
    if (std::fwrite(Out.data(), 1, Out.size(), stdout) != Out.size() || std::fflush(stdout) != 0)
        Fail(std::string("cannot write the result: ") + std::strerror(errno));
}

}  // namespace

void AddDiffCommand(CLI::App& app) {
    auto Args = std::make_shared<TDiffArgs>();
    CLI::App* Command = app.add_subcommand("diff",
                                           "Print the line differences of two text files as change runs "
                                           "(add POS1 POS2 COUNT, delete POS1 0 COUNT, modify POS1 POS2 COUNT)");
    Command->add_flag("--ignore-case", Args->IgnoreCase, "Lines differing only in letter case are equal");
    Command->add_flag("--ignore-blanks", Args->IgnoreBlanks, "Spaces and tabs anywhere in a line are ignored");
    Command->add_option("FILE1", Args->File1, "First (source) file")->required();
    Command->add_option("FILE2", Args->File2, "Second (destination) file")->required();
    Command->callback([Args] { RunDiff(*Args); });
}

// Times TDiffShow::ShowDiffs with the first paint of both views against the
// Qt-free difference of the same texts alone (split, hash, compare, confirm
// the unchanged lines by their texts), on two generated scripts of 100,000 lines with
// 1 % of the lines changed; and the time until the changed parts of the
// modified rows are marked (worked out on a pool thread).
//
//   QT_QPA_PLATFORM=offscreen quillmere_diffview_bench [LINES] [PERCENT] [RUNS]

#include <QApplication>
#include <QHBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <time.h>

#include "bench/CpuTime.h"
#include "diff/DiffRows.h"
#include "diff/HashUnit.h"
#include "diff/view/SyncEdit.h"

using namespace qm;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration D) {
    return std::chrono::duration<double, std::milli>(D).count();
}

using qm::bench::CpuMs;

// A script-like text, and a copy with Percent % of its lines modified,
// inserted or deleted (a third each), placed by a fixed pseudo-random walk.
void MakeTexts(int Lines, double Percent, std::string& A, std::string& B) {
    uint64_t Seed = 0x9E3779B97F4A7C15ull;
    auto Next = [&Seed] {
        Seed ^= Seed << 13;
        Seed ^= Seed >> 7;
        Seed ^= Seed << 17;
        return Seed;
    };
    const uint64_t Limit = static_cast<uint64_t>(Percent / 100.0 * 1e6);
    char Buf[160];
    for (int i = 0; i < Lines; ++i) {
        const int n = std::snprintf(
            Buf, sizeof Buf, "INSERT INTO [dbo].[Orders] ([Id], [CustomerId], [Amount]) VALUES (%d, %d, %d.%02d)", i,
            i % 977, i % 5000, i % 100);
        const std::string Line(Buf, static_cast<size_t>(n));
        A += Line;
        A += "\r\n";
        if (Next() % 1000000 < Limit) {
            switch (Next() % 3) {
                case 0: B += Line + " -- changed\r\n"; break;           // modified
                case 1: B += "PRINT 'new'\r\n" + Line + "\r\n"; break;  // inserted before
                default: break;                                         // deleted
            }
        } else {
            B += Line;
            B += "\r\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    const int Lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const double Percent = argc > 2 ? std::atof(argv[2]) : 1.0;
    const int Runs = argc > 3 ? std::atoi(argv[3]) : 5;

    std::string A, B;
    MakeTexts(Lines, Percent, A, B);

    // The bare difference: split, hash, compare, confirm.
    double Bare = 1e300, BareCpu = 1e300;
    int32_t Records = 0;
    for (int r = 0; r < Runs; ++r) {
        const auto T0 = Clock::now();
        const double C0 = CpuMs();
        const auto L1 = SplitLines(A);
        const auto L2 = SplitLines(B);
        TDiff Diff;
        if (!CompareLines(Diff, L1, L2, false, false)) {
            std::fprintf(stderr, "comparison failed\n");
            return 1;
        }
        Bare = std::min(Bare, Ms(Clock::now() - T0));
        BareCpu = std::min(BareCpu, CpuMs() - C0);
        Records = Diff.DiffCount();
    }

    QWidget Window;
    auto* Layout = new QHBoxLayout(&Window);
    auto* Left = new TCodeEdit(&Window);
    auto* Right = new TCodeEdit(&Window);
    Layout->addWidget(Left);
    Layout->addWidget(Right);
    TDiffShow Show;
    Show.SetCodeEdit1(Left);
    Show.SetCodeEdit2(Right);
    Window.resize(1600, 900);
    Window.show();
    QApplication::processEvents();

    const QString TextA = QString::fromUtf8(A.data(), static_cast<qsizetype>(A.size()));
    const QString TextB = QString::fromUtf8(B.data(), static_cast<qsizetype>(B.size()));
    double Load = 1e300, Display = 1e300, DisplayCpu = 1e300, Paint = 1e300, Marked = 1e300, MarkedCpu = 1e300;
    for (int r = 0; r < Runs; ++r) {
        auto T0 = Clock::now();
        Left->SetText(TextA);
        Right->SetText(TextB);
        Load = std::min(Load, Ms(Clock::now() - T0));
        QApplication::processEvents();

        T0 = Clock::now();
        const double C0 = CpuMs();
        if (!Show.ShowDiffs()) {
            std::fprintf(stderr, "display failed\n");
            return 1;
        }
        Left->viewport()->repaint();
        Right->viewport()->repaint();
        Display = std::min(Display, Ms(Clock::now() - T0));
        DisplayCpu = std::min(DisplayCpu, CpuMs() - C0);
        while (Show.MarksPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Marked = std::min(Marked, Ms(Clock::now() - T0));
        MarkedCpu = std::min(MarkedCpu, CpuMs() - C0);

        // A repaint alone, scrolled to the middle.
        Left->SetTopLine(Left->Lines().Count() / 2);
        T0 = Clock::now();
        Left->viewport()->repaint();
        Paint = std::min(Paint, Ms(Clock::now() - T0));
    }

    const int Rows = Left->Lines().Count();
    // Filling one view with the lines of the source, inside one bracket.
    double Fill = 1e300;
    QStringList SplitA = TextA.split(QStringLiteral("\r\n"));
    SplitA.removeLast();  // the text ends with a line break
    for (int r = 0; r < Runs; ++r) {
        Left->Lines().Clear();
        const auto T0 = Clock::now();
        Left->Lines().AddStrings(SplitA);
        Fill = std::min(Fill, Ms(Clock::now() - T0));
    }

    std::printf("lines %d, changed %.2f %%, records %d, rows %d, best of %d\n", Lines, Percent, Records, Rows, Runs);
    std::printf("                                   wall ms    cpu ms\n");
    std::printf("bare diff (split, hash, compare, confirm): %9.2f %9.2f\n", Bare, BareCpu);
    std::printf("ShowDiffs + first paint:          %9.2f %9.2f   ratio wall %.2f, cpu %.2f\n", Display, DisplayCpu,
                Display / Bare, DisplayCpu / BareCpu);
    std::printf("... until the rows are marked:    %9.2f %9.2f\n", Marked, MarkedCpu);
    std::printf("putting both texts in the views:  %9.2f ms   (the caller's part, not in the ratio)\n", Load);
    std::printf("AddStrings of the source into one view: %9.2f ms\n", Fill);
    std::printf("one repaint of a view:            %9.3f ms\n", Paint);
    return 0;
}

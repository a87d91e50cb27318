// Paints the side-by-side display of one object of the sample databases
// (SalesV2 as the source, SalesV1 as the destination) the way an object page
// sets up its two views, and saves it as a PNG. Run on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen quillmere_diffview_shot OUT.png [table|view|proc|udf NAME [WIDTH HEIGHT]]

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QScrollBar>

#include <cstdio>

#include "../support/TestFiles.h"
#include "diff/view/SyncEdit.h"
#include "engine/session/SyncSession.h"

using namespace qm;

namespace {

// Only "table", "view" and "udf" are matched exactly; any other word, "proc" included, falls
// through to a stored procedure.
TObjectKind KindOf(const QString& Name) {
    if (Name == QLatin1String("table")) return TObjectKind::okTable;
    if (Name == QLatin1String("view")) return TObjectKind::okView;
    if (Name == QLatin1String("udf")) return TObjectKind::okUDF;
    return TObjectKind::okStoredProc;
}

// The object pages' views: no border, unmodified rows in the window colour,
// 13-pixel fixed font, numbered gutter of 16 pixels.
void SetUpView(TCodeEdit& Edit) {
    Edit.SetBorderSingle(false);
    Edit.SetModifiedLineColor(clWindow);
    // Courier New is used only where it is installed, otherwise the system's fixed font, so each
    // character takes the same width in both views.
    QFont F = QFontDatabase::families().contains(QStringLiteral("Courier New"))
                  ? QFont(QStringLiteral("Courier New"))
                  : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    F.setPixelSize(13);
    F.setFixedPitch(true);
    Edit.setFont(F);
    // Automatic numbering is what shows when a side is empty and no display is built; a successful
    // display turns it off and numbers its own rows.
    Edit.SetAutoLineNum(true);
    Edit.SetGutterWidth(16);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    // Exit code 2 is for bad usage; every later failure returns 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [table|view|proc|udf NAME [WIDTH HEIGHT]]\n", argv[0]);
        return 2;
    }
    const QString Out = QString::fromLocal8Bit(argv[1]);
    // Kind and name have separate defaults: giving only a kind still looks for "uspOrdersOf" under
    // that kind.
    const TObjectKind Kind = KindOf(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("proc"));
    const std::string Name = argc > 3 ? argv[3] : "uspOrdersOf";

    testing::TSampleFolder Folder{QUILLMERE_SAMPLES_DIR};
    TSyncSession Session;
    Session.ExeDir = Folder.Path.string() + "/";
    Session.Snapshot().SnapshotFolder = (Folder.Path / "Snapshot").string();
    for (auto* C : {&Session.SrcConnect(), &Session.DstConnect()}) {
        C->Server = Folder.SandboxServer();
        C->NTAuth = true;
    }
    // All kinds are switched on, so the comparison lists rows for whichever kind is asked for.
    for (TObjectKind K : AllObjectKinds) Session.Options.KindSwitch(K) = true;
    if (!Session.ConnectDatabases("SalesV2", "SalesV1")) {
        std::fprintf(stderr, "cannot open the sample databases\n");
        return 1;
    }
    Session.CompareByStructure();
    const TCompareRow* Row = nullptr;
    // A row matches on either side's name, so an object present in only one database is found too;
    // when several rows match, the last one is kept.
    for (const TCompareRow& R : Session.Rows(Kind))
        if (R.SrcName == Name || R.DstName == Name) Row = &R;
    if (!Row) {
        std::fprintf(stderr, "no object %s\n", Name.c_str());
        return 1;
    }
    const auto [Src, Dst] = Session.RowScripts(Kind, *Row);

    QWidget Window;
    auto* Layout = new QHBoxLayout(&Window);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(3);
    auto* Left = new TCodeEdit(&Window);
    auto* Right = new TCodeEdit(&Window);
    Layout->addWidget(Left);
    Layout->addWidget(Right);
    TDiffShow Show;
    Show.SetCodeEdit1(Left);
    Show.SetCodeEdit2(Right);
    for (TCodeEdit* E : {Left, Right}) SetUpView(*E);
    Left->SetText(QString::fromUtf8(Src.data(), static_cast<qsizetype>(Src.size())));
    Right->SetText(QString::fromUtf8(Dst.data(), static_cast<qsizetype>(Dst.size())));
    // Defaults are 1100 by 360; a non-numeric width or height reads as 0.
    Window.resize(argc > 4 ? std::atoi(argv[4]) : 1100, argc > 5 ? std::atoi(argv[5]) : 360);
    // Shown before the display is built, so that both views have laid out their viewports.
    Window.show();
    if (!Show.ShowDiffs()) std::fprintf(stderr, "no display: a side is empty\n");
    // The changed parts of modified rows are marked once their worker is done.
    while (Show.MarksPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    if (!Window.grab().save(Out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // With SHOT_DEBUG set, the left view's horizontal scroll range is printed next to its longest
    // line.
    if (qEnvironmentVariableIsSet("SHOT_DEBUG"))
        std::printf("h bar %d..%d page %d value %d longest %d\n", Left->horizontalScrollBar()->minimum(),
                    Left->horizontalScrollBar()->maximum(), Left->horizontalScrollBar()->pageStep(),
                    Left->horizontalScrollBar()->value(), Left->LongestLine());
    // Colours are read from the left view only; a row counts as marked when either view has marks
    // on it, each bool adding 0 or 1.
    int Added = 0, Deleted = 0, Modified = 0, Marked = 0;
    for (int r = 0; r < Left->Lines().Count(); ++r) {
        const TColor C = Left->Lines().GetLineObj(r).Color;
        Added += C == Show.AddColor();
        Deleted += C == Show.DelColor();
        Modified += C == Show.ModColor();
        Marked += !Left->LineMarks(r).empty() || !Right->LineMarks(r).empty();
    }
    std::printf("%s: %d rows, %d added, %d deleted, %d modified (%d with marks)\n", argv[1], Left->Lines().Count(),
                Added, Deleted, Modified, Marked);
    return 0;
}

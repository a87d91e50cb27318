// The side-by-side display: rows, colours and numbers, the scroll coupling,
// and the cases where nothing is displayed.

#include <QScrollBar>
#include <QTimer>

#include "ViewTestSupport.h"
#include "diff/view/SyncEdit.h"
#include "tests/support/CrcTwin.h"

using namespace qm;
using namespace qm::testing;

namespace {

// Two views and a display bound to them.
struct TPair {
    TCodeEdit Left, Right;
    TDiffShow Show;
    TPair() {
        // Shown, so that the views have laid out their viewports.
        for (TCodeEdit* E : {&Left, &Right}) {
            E->resize(400, 300);
            E->show();
        }
        Show.SetCodeEdit1(&Left);
        Show.SetCodeEdit2(&Right);
    }
    void SetTexts(const QStringList& A, const QStringList& B) {
        Left.Lines().Clear();
        Right.Lines().Clear();
        Left.Lines().AddStrings(A);
        Right.Lines().AddStrings(B);
    }
};

// A row as "left|right|colour|left number|right number", colour W, A, D or M.
QString Describe(const TCodeEdit& L, const TCodeEdit& R, int Row) {
    auto Code = [](TColor C) -> QString {
        if (C == clWindow) return QStringLiteral("W");
        if (C == TDiffShow::DefaultAddColor) return QStringLiteral("A");
        if (C == TDiffShow::DefaultDelColor) return QStringLiteral("D");
        if (C == TDiffShow::DefaultModColor) return QStringLiteral("M");
        return QStringLiteral("?%1").arg(C, 0, 16);
    };
    const TLineObj& A = L.Lines().GetLineObj(Row);
    const TLineObj& B = R.Lines().GetLineObj(Row);
    const QString Colour = A.Color == B.Color ? Code(A.Color) : Code(A.Color) + u'/' + Code(B.Color);
    return QStringLiteral("%1|%2|%3|%4|%5").arg(L.Lines()[Row], R.Lines()[Row], Colour).arg(A.Tag).arg(B.Tag);
}

QStringList Lines(const QString& Spaced) {
    return Spaced.split(u' ', Qt::SkipEmptyParts);
}

}  // namespace

class DiffShowTest : public QObject {
    Q_OBJECT

private slots:
    void valuesAtCreation();
    void rows_data();
    void rows();
    void gutterShowsLineNumbersOnly();
    void optionsFoldCaseAndBlanks();
    void oneSideEmptyShowsNothing();
    void scrollCoupling();
    void scrollCouplingGuardsReentry();
    void secondShowDiffsWhileRunningIsRefused();
    void viewGoneDuringComparison();
    void bgrColor();
    void fillViewsNeedsAComparison();
    void lineHoldingABreak();
    void linesWithEqualCrcShowAsChanged();
    void changedPartsMarkedInModifiedRows();
    void marksForChangedRowsAreDropped();
};

void DiffShowTest::valuesAtCreation() {
    TDiffShow Show;
    QCOMPARE(Show.AddColor(), TColor(15781032));
    QCOMPARE(Show.DelColor(), TColor(12285951));
    QCOMPARE(Show.ModColor(), TColor(7338890));
    QCOMPARE(ColorToQColor(Show.AddColor(), QPalette()), QColor(168, 204, 240));
    QCOMPARE(ColorToQColor(Show.DelColor(), QPalette()), QColor(255, 119, 187));
    QCOMPARE(ColorToQColor(Show.ModColor(), QPalette()), QColor(138, 251, 111));
    QVERIFY(Show.IsSyncScroll());
    QVERIFY(!Show.IsShowDiffsOnly());
    QVERIFY(!Show.IsIgnoreCase());
    QVERIFY(!Show.IsIgnoreBlanks());
    QCOMPARE(Show.CodeEdit1(), nullptr);
    QCOMPARE(Show.BgrColor(), clWindow);

    TCodeEdit A, B, C;
    Show.SetCodeEdit(1, &A);
    Show.SetCodeEdit(2, &B);
    Show.SetCodeEdit(3, &C);  // ignored
    QCOMPARE(Show.CodeEdit(1), &A);
    QCOMPARE(Show.CodeEdit(2), &B);
    QCOMPARE(Show.CodeEdit(3), nullptr);
    QVERIFY(A.OnPaintLeftMargin);
    QVERIFY(B.OnPaintLeftMargin);
    QVERIFY(!C.OnPaintLeftMargin);
    QCOMPARE(A.accessibleName(), QStringLiteral("Source object"));
    QCOMPARE(B.accessibleName(), QStringLiteral("Destination object"));
}

void DiffShowTest::rows_data() {
    QTest::addColumn<QString>("Source");
    QTest::addColumn<QString>("Destination");
    QTest::addColumn<bool>("DiffsOnly");
    QTest::addColumn<QStringList>("Rows");

    const QString Abc = QStringLiteral("a b c");
    for (bool Only : {false, true}) {
        const char* Tag = Only ? " diffs only" : "";
        QTest::newRow(qPrintable(QStringLiteral("identical%1").arg(Tag)))
            << Abc << Abc << Only << (Only ? QStringList() : QStringList({"a|a|W|1|1", "b|b|W|2|2", "c|c|W|3|3"}));
        QTest::newRow(qPrintable(QStringLiteral("inserted%1").arg(Tag)))
            << "a b"
            << "a x b" << Only
            << (Only ? QStringList({"|x|A|0|2"}) : QStringList({"a|a|W|1|1", "|x|A|0|2", "b|b|W|2|3"}));
        QTest::newRow(qPrintable(QStringLiteral("deleted%1").arg(Tag)))
            << Abc << "a c" << Only
            << (Only ? QStringList({"b||D|2|0"}) : QStringList({"a|a|W|1|1", "b||D|2|0", "c|c|W|3|2"}));
        QTest::newRow(qPrintable(QStringLiteral("modified and inserted%1").arg(Tag)))
            << "p q t"
            << "p x y t" << Only
            << (Only ? QStringList({"q|x|M|2|2", "|y|A|0|3"})
                     : QStringList({"p|p|W|1|1", "q|x|M|2|2", "|y|A|0|3", "t|t|W|3|4"}));
        // Runs after skipped unchanged lines keep their own numbers on both sides.
        QTest::newRow(qPrintable(QStringLiteral("several runs%1").arg(Tag)))
            << "a b c d e f"
            << "a X c d e Y Z" << Only
            << (Only ? QStringList({"b|X|M|2|2", "f|Y|M|6|6", "|Z|A|0|7"})
                     : QStringList(
                           {"a|a|W|1|1", "b|X|M|2|2", "c|c|W|3|3", "d|d|W|4|4", "e|e|W|5|5", "f|Y|M|6|6", "|Z|A|0|7"}));
        QTest::newRow(qPrintable(QStringLiteral("deleted at both ends%1").arg(Tag)))
            << "h a b t"
            << "a b" << Only
            << (Only ? QStringList({"h||D|1|0", "t||D|4|0"})
                     : QStringList({"h||D|1|0", "a|a|W|2|1", "b|b|W|3|2", "t||D|4|0"}));
        QTest::newRow(qPrintable(QStringLiteral("deleted then inserted%1").arg(Tag)))
            << "k a"
            << "a n" << Only
            << (Only ? QStringList({"k||D|1|0", "|n|A|0|2"}) : QStringList({"k||D|1|0", "a|a|W|2|1", "|n|A|0|2"}));
    }
}

void DiffShowTest::rows() {
    QFETCH(QString, Source);
    QFETCH(QString, Destination);
    QFETCH(bool, DiffsOnly);
    QFETCH(QStringList, Rows);
    TPair P;
    P.Show.SetIsShowDiffsOnly(DiffsOnly);
    P.SetTexts(Lines(Source), Lines(Destination));
    QVERIFY(P.Show.ShowDiffs());
    QCOMPARE(P.Left.Lines().Count(), P.Right.Lines().Count());
    QStringList Got;
    for (int r = 0; r < P.Left.Lines().Count(); ++r) Got.append(Describe(P.Left, P.Right, r));
    QCOMPARE(Got, Rows);
    for (TCodeEdit* E : {&P.Left, &P.Right}) {
        QVERIFY(!E->AutoLineNum());
        QVERIFY(!E->Lines().Modified());
        for (int r = 0; r < E->Lines().Count(); ++r) QVERIFY(!E->Lines().GetLineObj(r).Modified);
    }
    QCOMPARE(P.Left.GutterWidth(), 2 * P.Left.CharWidth());
}

void DiffShowTest::gutterShowsLineNumbersOnly() {
    TPair P;
    // 120 source lines and 9 destination lines: gutters of 4 and 2 characters.
    QStringList A, B;
    for (int i = 1; i <= 120; ++i) A.append(QStringLiteral("line %1").arg(i));
    B = A.mid(0, 3);
    B.insert(1, QStringLiteral("new"));
    P.SetTexts(A, B);
    QVERIFY(P.Show.ShowDiffs());
    QCOMPARE(P.Left.GutterWidth(), 4 * P.Left.CharWidth());
    QCOMPARE(P.Right.GutterWidth(), 2 * P.Right.CharWidth());
    QCOMPARE(Describe(P.Left, P.Right, 1), QStringLiteral("|new|A|0|2"));
    const QImage Img = Render(P.Left);
    const int Lh = P.Left.LineHeight();
    const int Gw = P.Left.GutterWidth();
    const QColor Gutter = PixelAt(Img, 0, 0);
    // Ink in the gutter of a row, left of the two separator lines.
    auto InkColumns = [&](int Row) {
        QList<int> Xs;
        for (int X = 0; X < Gw - 2; ++X)
            for (int Y = TCodeEdit::TopMargin + Row * Lh; Y < TCodeEdit::TopMargin + (Row + 1) * Lh; ++Y)
                if (PixelAt(Img, X, Y) != Gutter) {
                    Xs.append(X);
                    break;
                }
        return Xs;
    };
    QVERIFY(!InkColumns(0).isEmpty());  // "1"
    QVERIFY(InkColumns(1).isEmpty());   // the empty row facing the inserted line
    QVERIFY(!InkColumns(2).isEmpty());  // "2"
    // Right-aligned: the number ends within 4 pixels before the gutter's edge.
    const QList<int> Ink = InkColumns(2);
    QVERIFY2(Ink.back() < Gw - 4 && Ink.back() >= Gw - 4 - P.Left.CharWidth(),
             qPrintable(QStringLiteral("%1 of %2").arg(Ink.back()).arg(Gw)));
    // Rows filled past the destination's end are numbered no further: the
    // deleted source lines face empty, unnumbered rows.
    QCOMPARE(P.Right.Lines().GetLineObj(P.Right.Lines().Count() - 1).Tag, 0);
}

void DiffShowTest::optionsFoldCaseAndBlanks() {
    struct Case {
        bool IgnoreCase, IgnoreBlanks;
        QString Right;
        bool Equal;
    };
    const Case Cases[] = {
        {false, false, QStringLiteral("SELECT a"), false}, {true, false, QStringLiteral("SELECT a"), true},
        {false, true, QStringLiteral("select\ta "), true}, {false, false, QStringLiteral("select\ta "), false},
        {true, true, QStringLiteral(" SELECT\tA"), true},
    };
    for (const Case& C : Cases) {
        TPair P;
        P.Show.SetIsIgnoreCase(C.IgnoreCase);
        P.Show.SetIsIgnoreBlanks(C.IgnoreBlanks);
        P.SetTexts({"select a"}, {C.Right});
        QVERIFY(P.Show.ShowDiffs());
        QCOMPARE(P.Left.Lines().GetLineObj(0).Color == clWindow, C.Equal);
        // The views show the texts as they are, whatever the options.
        QCOMPARE(P.Right.Lines()[0], C.Right);
    }
}

void DiffShowTest::oneSideEmptyShowsNothing() {
    TPair P;
    P.SetTexts({"a", "b"}, {});
    QVERIFY(!P.Show.ShowDiffs());
    QCOMPARE(RowTexts(P.Left), QStringList({"a", "b"}));
    QVERIFY(P.Left.AutoLineNum());
    QCOMPARE(P.Left.Lines().GetLineObj(0).Color, clWindow);
    QVERIFY(!P.Left.OnScroll);
    // A missing view is the same as an empty one.
    TDiffShow Lonely;
    TCodeEdit Only;
    Only.SetText(QStringLiteral("x"));
    Lonely.SetCodeEdit1(&Only);
    QVERIFY(!Lonely.ShowDiffs());
}

void DiffShowTest::scrollCoupling() {
    TPair P;
    QStringList A;
    for (int i = 0; i < 300; ++i) A.append(QStringLiteral("%1 %2").arg(i).arg(QString(150, u'x')));
    QStringList B = A;
    B[100] = QStringLiteral("changed");
    P.SetTexts(A, B);
    P.Left.SetTopLine(40);  // before the display: not coupled yet
    QCOMPARE(P.Right.TopLine(), 0);
    QVERIFY(P.Show.ShowDiffs());
    // The display puts the right view at the left view's top row.
    QCOMPARE(P.Right.TopLine(), P.Left.TopLine());
    P.Left.SetTopLine(120);
    QCOMPARE(P.Right.TopLine(), 120);
    P.Right.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(P.Left.TopLine(), 121);
    // Horizontal scrolling is not coupled.
    P.Left.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QVERIFY(P.Left.LeftChar() > 0);
    QCOMPARE(P.Right.LeftChar(), 0);
    QCOMPARE(P.Right.TopLine(), 121);
    // Moving the caret out of sight scrolls the other view too.
    PressKeys(&P.Right, QStringLiteral("Ctrl+End"));
    QCOMPARE(P.Left.TopLine(), P.Right.TopLine());
    QVERIFY(P.Left.TopLine() > 200);
    // A view that grows past the end moves its top row up; the other follows.
    const int Top = P.Right.TopLine();
    P.Right.resize(400, 700);
    QTRY_VERIFY(P.Right.TopLine() < Top);
    QCOMPARE(P.Left.TopLine(), P.Right.TopLine());
    // Switched off, a later display leaves the views apart.
    TPair Q;
    Q.Show.SetIsSyncScroll(false);
    Q.SetTexts(A, B);
    QVERIFY(Q.Show.ShowDiffs());
    Q.Left.SetTopLine(50);
    QCOMPARE(Q.Right.TopLine(), 0);
}

void DiffShowTest::scrollCouplingGuardsReentry() {
    // The right view is taller, so it stops scrolling earlier: its own scroll
    // event must not pull the left view back.
    TPair P;
    P.Right.resize(400, 600);
    QTRY_VERIFY(P.Right.VisibleRows() > P.Left.VisibleRows());
    QStringList A;
    for (int i = 0; i < 100; ++i) A.append(QString::number(i));
    P.SetTexts(A, A);
    QVERIFY(P.Show.ShowDiffs());
    int RightScrolls = 0;
    auto Coupled = P.Right.OnScroll;
    P.Right.OnScroll = [&](TCodeEdit& Sender) {
        ++RightScrolls;
        Coupled(Sender);
    };
    P.Left.SetTopLine(95);
    const int LeftMax = 100 - P.Left.VisibleRows() + 1;
    const int RightMax = 100 - P.Right.VisibleRows() + 1;
    QVERIFY(RightMax < LeftMax);
    QCOMPARE(P.Left.TopLine(), LeftMax);
    QCOMPARE(P.Right.TopLine(), RightMax);
    QCOMPARE(RightScrolls, 1);
    P.Left.SetTopLine(10);
    QCOMPARE(P.Right.TopLine(), 10);
    QCOMPARE(RightScrolls, 2);
    // Anything but a code view is not a sender.
    QObject NotAView;
    P.Show.SyncScroll(&NotAView);
    P.Show.SyncScroll(nullptr);
    QCOMPARE(P.Right.TopLine(), 10);
}

void DiffShowTest::secondShowDiffsWhileRunningIsRefused() {
    TPair P;
    P.SetTexts(Lines("a b c d e f"), Lines("x y z w v u"));
    int Inner = -1;
    bool WasBusy = false;
    QTimer::singleShot(0, [&] {
        WasBusy = P.Show.Busy();
        Inner = P.Show.ShowDiffs() ? 1 : 0;
    });
    QVERIFY(P.Show.ShowDiffs());
    QVERIFY(WasBusy);
    QCOMPARE(Inner, 0);
    QVERIFY(!P.Show.Busy());
    QCOMPARE(Describe(P.Left, P.Right, 0), QStringLiteral("a|x|M|1|1"));
    QCOMPARE(P.Left.Lines().Count(), 6);
}

void DiffShowTest::viewGoneDuringComparison() {
    auto* Left = new TCodeEdit;
    TCodeEdit Right;
    TDiffShow Show;
    Show.SetCodeEdit1(Left);
    Show.SetCodeEdit2(&Right);
    Left->Lines().AddStrings(Lines("a b c d"));
    Right.Lines().AddStrings(Lines("w x y z"));
    QTimer::singleShot(0, [&] { delete Left; });
    QVERIFY(!Show.ShowDiffs());
    QCOMPARE(Show.CodeEdit1(), nullptr);
    QCOMPARE(RowTexts(Right), Lines("w x y z"));
}

void DiffShowTest::bgrColor() {
    TPair P;
    P.SetTexts({"a", "b"}, {"a", "c"});
    QVERIFY(P.Show.ShowDiffs());
    P.Show.SetBgrColor(clWhite);
    QCOMPARE(P.Show.BgrColor(), clWhite);
    QCOMPARE(P.Right.Color(), clWhite);
    // Rows in the old window colour follow; coloured rows keep theirs.
    QCOMPARE(P.Left.Lines().GetLineObj(0).Color, clWhite);
    QCOMPARE(P.Left.Lines().GetLineObj(1).Color, P.Show.ModColor());
    // A new display paints unchanged rows in the window colour again.
    QVERIFY(P.Show.ShowDiffs());
    QCOMPARE(P.Left.Lines().GetLineObj(0).Color, clWindow);
}

void DiffShowTest::fillViewsNeedsAComparison() {
    TPair P;
    P.SetTexts({"a", "b"}, {"a", "c"});
    P.Show.FillViews();  // nothing compared yet
    QCOMPARE(RowTexts(P.Left), QStringList({"a", "b"}));
    QVERIFY(P.Left.AutoLineNum());
    QVERIFY(P.Show.ShowDiffs());
    // Refilling gives the same rows again, also after the views were changed.
    P.Right.SetText(QStringLiteral("other"));
    P.Show.FillViews();
    QCOMPARE(RowTexts(P.Right), QStringList({"a", "c"}));
    QCOMPARE(Describe(P.Left, P.Right, 1), QStringLiteral("b|c|M|2|2"));
}

void DiffShowTest::lineHoldingABreak() {
    // A line put into the store with a break of its own is still one line.
    TPair P;
    P.SetTexts({"a\nb", "c", "d"}, {"a\nb", "x", "d"});
    QVERIFY(P.Show.ShowDiffs());
    QCOMPARE(Describe(P.Left, P.Right, 0), QStringLiteral("a\nb|a\nb|W|1|1"));
    QCOMPARE(Describe(P.Left, P.Right, 1), QStringLiteral("c|x|M|2|2"));
    QCOMPARE(Describe(P.Left, P.Right, 2), QStringLiteral("d|d|W|3|3"));
}

void DiffShowTest::linesWithEqualCrcShowAsChanged() {
    const std::string Line = "\t[Amount] [decimal] (18, 2) NOT NULL ,";
    const std::string Twin = testing::CrcTwin(Line, "\t[Amount] [money] NULL -- ");
    const QString L = QString::fromStdString(Line), T = QString::fromStdString(Twin);
    TPair P;
    P.SetTexts({"CREATE TABLE [Orders] (", L, ")"}, {"CREATE TABLE [Orders] (", T, ")"});
    QVERIFY(P.Show.ShowDiffs());
    QCOMPARE(Describe(P.Left, P.Right, 1), QStringLiteral("%1|%2|M|2|2").arg(L, T));
    QCOMPARE(Describe(P.Left, P.Right, 2), QStringLiteral(")|)|W|3|3"));
}

void DiffShowTest::changedPartsMarkedInModifiedRows() {
    TPair P;
    const QString Old = QStringLiteral("\t[Code] [varchar] (50) NULL ,");
    const QString New = QStringLiteral("\t[Code] [varchar] (20) NULL ,");
    P.SetTexts({"CREATE TABLE t (", Old, ")", "GO"}, {"CREATE TABLE t (", New, ")", "END", "x"});
    QVERIFY(P.Show.ShowDiffs());
    // The marks come from a worker: none yet when the display is built.
    QVERIFY(P.Show.MarksPending());
    QVERIFY(P.Left.LineMarks(1).empty());
    int Shown = 0;
    P.Show.OnMarksShown = [&Shown] { ++Shown; };
    QTRY_VERIFY(!P.Show.MarksPending());
    QCOMPARE(Shown, 1);
    QCOMPARE(Describe(P.Left, P.Right, 1), QStringLiteral("%1|%2|M|2|2").arg(Old, New));
    const std::vector<TCharRange> Digits = {{19, 2}};
    QVERIFY(P.Left.LineMarks(1) == Digits);
    QVERIFY(P.Right.LineMarks(1) == Digits);
    // "GO" against "END" share nothing: the row keeps its plain colour.
    QCOMPARE(Describe(P.Left, P.Right, 3), QStringLiteral("GO|END|M|4|4"));
    for (int r : {0, 2, 3, 4}) {
        QVERIFY(P.Left.LineMarks(r).empty());
        QVERIFY(P.Right.LineMarks(r).empty());
    }

    // Painted in the mark colour over the row's colour; the tab before counts
    // four columns.
    P.Right.setFocus();  // no caret in the left view
    const QImage Img = Render(P.Left);
    const int Cw = P.Left.CharWidth();
    const int Y = TCodeEdit::TopMargin + P.Left.LineHeight() + 1;
    auto ColumnX = [&](int Column) { return P.Left.GutterWidth() + TCodeEdit::TextMargin + Column * Cw; };
    const QColor Mark = ColorToQColor(P.Show.MarkColor(), QPalette());
    const QColor Mod = ColorToQColor(P.Show.ModColor(), QPalette());
    QCOMPARE(PixelAt(Img, ColumnX(22), Y), Mark);
    QCOMPARE(PixelAt(Img, ColumnX(24) - 1, Y), Mark);
    QCOMPARE(PixelAt(Img, ColumnX(21) + 1, Y), Mod);
    QCOMPARE(PixelAt(Img, ColumnX(24) + 1, Y), Mod);
    // Row 3 is modified but unmarked.
    QCOMPARE(PixelAt(Img, ColumnX(3) + 1, Y + 2 * P.Left.LineHeight()), Mod);

    // Changing the line drops its marks; a new display finds them again.
    P.Left.Lines().Put(1, Old);
    QVERIFY(P.Left.LineMarks(1).empty());
    QVERIFY(P.Show.ShowDiffs());
    QTRY_VERIFY(!P.Show.MarksPending());
    QVERIFY(P.Left.LineMarks(1) == Digits);
    QCOMPARE(Shown, 2);
}

void DiffShowTest::marksForChangedRowsAreDropped() {
    // Rows that change before the worker is done get no marks of the old rows.
    TPair P;
    P.SetTexts({"a (50)", "b"}, {"a (20)", "b"});
    QVERIFY(P.Show.ShowDiffs());
    QVERIFY(P.Show.MarksPending());
    P.Right.SetText(QStringLiteral("a (20)\r\nc"));
    QTRY_VERIFY(!P.Show.MarksPending());
    QVERIFY(P.Left.LineMarks(0).empty());
    QVERIFY(P.Right.LineMarks(0).empty());
    // A display rebuilt before the worker is done gets the new display's marks.
    P.SetTexts({"a (50)", "b"}, {"a (20)", "b"});
    QVERIFY(P.Show.ShowDiffs());
    P.SetTexts({"x", "y := 1"}, {"x", "y := 2"});
    QVERIFY(P.Show.ShowDiffs());
    QTRY_VERIFY(!P.Show.MarksPending());
    QVERIFY(P.Left.LineMarks(0).empty());
    QVERIFY(P.Left.LineMarks(1) == std::vector<TCharRange>({{5, 1}}));
}

QTEST_MAIN(DiffShowTest)
#include "DiffShowTest.moc"

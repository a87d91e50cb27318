// The code view: line store, properties, painting, scrolling, keyboard,
// mouse, clipboard, dropped files, undo and accessibility.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <functional>

#include "ViewTestSupport.h"

using namespace qm;
using namespace qm::testing;

namespace {

QString Numbered(int Count) {
    QString T;
    for (int i = 1; i <= Count; ++i) T += QStringLiteral("line %1\r\n").arg(i);
    return T;
}

// Converts the viewport point to a global position and delivers the event synchronously with
// sendEvent, so the widget has handled it before the call returns. Button is the button that
// changed; Buttons is the set still held after the event.
void SendMouse(QWidget* W, QEvent::Type Type, const QPoint& Pt, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
    QMouseEvent E(Type, QPointF(Pt), QPointF(W->mapToGlobal(Pt)), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(W, &E);
}

// Mouse input goes to the viewport, where a QAbstractScrollArea receives it. A press holds the
// left button, a move keeps it held so it reads as a drag, and a release reports no button held.
void Press(TCodeEdit& Edit, const QPoint& Pt) {
    SendMouse(Edit.viewport(), QEvent::MouseButtonPress, Pt, Qt::LeftButton, Qt::LeftButton);
}
void MoveTo(TCodeEdit& Edit, const QPoint& Pt) {
    SendMouse(Edit.viewport(), QEvent::MouseMove, Pt, Qt::NoButton, Qt::LeftButton);
}
void Release(TCodeEdit& Edit, const QPoint& Pt) {
    SendMouse(Edit.viewport(), QEvent::MouseButtonRelease, Pt, Qt::LeftButton, Qt::NoButton);
}

// Offset of Row, Column in a text given as lines.
int Off(const TCodeEdit& Edit, int Row, int Column) {
    // Takes the row first and then the column, while the mouse and keyboard data rows store points
    // as (column, row), so callers pass y before x.
    return Edit.OffsetOf(Row, Column);
}

}  // namespace

// Each private slot is a QtTest test function, and each _data slot supplies the rows for the test
// of the same name.
class CodeEditTest : public QObject {
    Q_OBJECT

private slots:
    void valuesAtCreation();
    void fixedPitchFontAtEverySize_data();
    void fixedPitchFontAtEverySize();
    void lineStoreKeepsOffsets();
    void bulkFillInsideBracket();
    void textReadsAndWrites_data();
    void textReadsAndWrites();
    void storeExceptions();
    void assignCopiesColorsAndTags();
    void gutterWidthFollowsLineCount();
    void modifiedRowsUseModifiedColor();
    void setColorRecoloursOnlyRowsOfOldColor();
    void tabIsFourSpaces();
    void marksGoWithTheirLines();
    void gutterColourFollowsFocus();
    void onlyVisibleRowsArePainted();
    void scrollRangeHalvesAboveLimit();
    void scrollRequestsAreClamped();
    void keyboard_data();
    void keyboard();
    void readOnlyIgnoresEdits();
    void mouse_data();
    void mouse();
    void clipboard();
    void undoRedo_data();
    void undoRedo();
    void undoHistoryKeepsHundredItems();
    void droppedFiles();
    void notifications();
    void accessibility();
};

// A new edit with no lines still reports LongestLine 60. CharWidth is the font's average character
// width, so one cell is that many pixels.
void CodeEditTest::valuesAtCreation() {
    TCodeEdit Edit;
    QCOMPARE(Edit.Color(), clWindow);
    QCOMPARE(Edit.ModifiedLineColor(), TColor(0xE0E0E0));
    QVERIFY(Edit.AutoLineNum());
    QVERIFY(!Edit.ReadOnly());
    QVERIFY(!Edit.WantTabs());
    QCOMPARE(Edit.Lines().Count(), 0);
    QCOMPARE(Edit.Text(), QString());
    QCOMPARE(Edit.size(), QSize(80, 200));
    QCOMPARE(Edit.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(Edit.viewport()->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(Edit.font().pointSize(), 10);
    QVERIFY(QFontInfo(Edit.font()).fixedPitch());
    QCOMPARE(Edit.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Edit.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Edit.LongestLine(), 60);
    const QFontMetrics FM(Edit.font());
    QCOMPARE(Edit.CharWidth(), FM.averageCharWidth());
    // The leading is clamped at zero, so a font with negative leading never makes a row shorter
    // than the font height.
    QCOMPARE(Edit.LineHeight(), FM.height() + std::max(0, FM.leading()));
}

// Font aliases may map "Courier New" to a proportional face (the URW fonts
// do); the view's font is fixed pitch whatever the machine has installed.
void CodeEditTest::fixedPitchFontAtEverySize_data() {
    QTest::addColumn<int>("Points");
    // Sizes 8, 10, 13 and 24 points, each run as its own row.
    for (int Points : {8, 10, 13, 24}) QTest::addRow("%d pt", Points) << Points;
}

// The font must keep the requested point size and resolve to a family that both QFontInfo and
// QFontDatabase report as fixed pitch. The advance checks then show that narrow and wide glyphs
// take the same width, both singly and in runs of four.
void CodeEditTest::fixedPitchFontAtEverySize() {
    QFETCH(int, Points);
    const QFont F = FixedPitchFont(Points);
    QCOMPARE(F.pointSize(), Points);
    const QFontInfo Info(F);
    QVERIFY2(Info.fixedPitch(), qPrintable(Info.family()));
    QVERIFY2(QFontDatabase::isFixedPitch(Info.family(), Info.styleName()), qPrintable(Info.family()));
    const QFontMetrics FM(F);
    QCOMPARE(FM.horizontalAdvance(QLatin1Char('i')), FM.horizontalAdvance(QLatin1Char('W')));
    QCOMPARE(FM.horizontalAdvance(QStringLiteral("iiii")), FM.horizontalAdvance(QStringLiteral("MMMM")));
}

// Checks the offset rule after every kind of change: the first row starts at 0, and each later row
// starts at the previous Offset plus the previous Length plus 2 for the CRLF between them.
void CodeEditTest::lineStoreKeepsOffsets() {
    TCodeEdit Edit;
    TLines& L = Edit.Lines();
    // Length must equal the row's string size. Offset is rebuilt from the row before it; for rows
    // "first line", "alpha", "be" the offsets are 0, 12 and 19.
    auto CheckInvariant = [&] {
        for (int i = 0; i < L.Count(); ++i) {
            const TLineObj& O = L.GetLineObj(i);
            QCOMPARE(O.Length, L[i].size());
            QCOMPARE(O.Offset, i == 0 ? 0 : L.GetLineObj(i - 1).Offset + L.GetLineObj(i - 1).Length + 2);
        }
    };
    QCOMPARE(L.Add(QStringLiteral("alpha")), 0);
    QCOMPARE(L.Add(QStringLiteral("be")), 1);
    L.Insert(0, QStringLiteral("first line"));
    CheckInvariant();
    // 10 + 2 for "first line" and its break, then 5 + 2 for "alpha", gives 19.
    QCOMPARE(L.GetLineObj(2).Offset, 10 + 2 + 5 + 2);
    L.Put(1, QStringLiteral("a"));
    CheckInvariant();
    // Shortening row 1 to "a" moves the later row back to 15, so Put re-derives the offsets after
    // the row it rewrote.
    QCOMPARE(L.GetLineObj(2).Offset, 10 + 2 + 1 + 2);
    L.Delete(0);
    CheckInvariant();
    QCOMPARE(L.ToStringList(), QStringList({"a", "be"}));
    // New lines: modified, the control's colour, tag 0; the store is modified.
    const TLineObj& O = L.GetLineObj(1);
    QVERIFY(O.Modified);
    QCOMPARE(O.Color, Edit.Color());
    QCOMPARE(O.Tag, 0);
    QVERIFY(L.Modified());
    // SetModified(false) clears the flag on every row as well as on the store. A later Put marks
    // only the row it rewrote.
    L.SetModified(false);
    QVERIFY(!L.GetLineObj(0).Modified && !L.GetLineObj(1).Modified);
    L.Put(0, QStringLiteral("changed"));
    QVERIFY(L.GetLineObj(0).Modified);
    QVERIFY(!L.GetLineObj(1).Modified);
    // The longest line only grows until the store is cleared.
    L.Add(QString(75, u'x'));
    QCOMPARE(Edit.LongestLine(), 75);
    L.Delete(L.Count() - 1);
    QCOMPARE(Edit.LongestLine(), 75);
    L.Clear();
    QCOMPARE(Edit.LongestLine(), 60);
}

// Rows added between BeginUpdate and EndUpdate defer the gutter width until the bracket closes.
// The offsets must still read correctly afterwards, even after an insert at the front.
void CodeEditTest::bulkFillInsideBracket() {
    TCodeEdit Edit;
    Edit.resize(300, 200);
    TLines& L = Edit.Lines();
    const int GutterBefore = Edit.GutterWidth();
    L.BeginUpdate();
    // Lengths cycle from 0 to 6, so empty rows (i % 7 == 0) are part of the fill.
    for (int i = 0; i < 1000; ++i) L.Add(QString(i % 7, u'x'));
    // Inserting at the front inside the bracket leaves later offsets to the
    // closing bracket; they still read correctly.
    L.Insert(0, QStringLiteral("head"));
    QVERIFY(L.Updating());
    QCOMPARE(Edit.GutterWidth(), GutterBefore);  // not recomputed inside the bracket
    L.EndUpdate();
    QVERIFY(!L.Updating());
    // 1000 added rows plus "head" make 1001 rows: four digits plus one spare cell gives 5
    // CharWidths, matching 99 rows giving 3 and 100 giving 4 in gutterWidthFollowsLineCount.
    QCOMPARE(Edit.GutterWidth(), 5 * Edit.CharWidth());
    // Recomputes each offset independently by adding the row length plus 2. The final total must
    // equal TextLength and the size of Text(), so Text() ends the last row with a CRLF too.
    int Expected = 0;
    for (int i = 0; i < L.Count(); ++i) {
        QCOMPARE(L.GetLineObj(i).Offset, Expected);
        Expected += L[i].size() + 2;
    }
    QCOMPARE(L.TextLength(), Expected);
    QCOMPARE(Edit.Text().size(), Expected);
}

// Input is passed to SetText, Lines is the expected row texts, and Read is the expected Text(). LF
// and CR each split rows just like CRLF, a trailing break adds no empty last row, and reading back
// always ends every row with CRLF.
void CodeEditTest::textReadsAndWrites_data() {
    QTest::addColumn<QString>("Input");
    QTest::addColumn<QStringList>("Lines");
    QTest::addColumn<QString>("Read");
    QTest::newRow("empty") << QString() << QStringList() << QString();
    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringList({"a", "b"}) << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("trailing break") << QStringLiteral("a\r\nb\r\n") << QStringList({"a", "b"})
                                    << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("lf and cr") << QStringLiteral("a\nb\rc") << QStringList({"a", "b", "c"})
                               << QStringLiteral("a\r\nb\r\nc\r\n");
    QTest::newRow("empty lines kept") << QStringLiteral("\r\n\r\nx") << QStringList({"", "", "x"})
                                      << QStringLiteral("\r\n\r\nx\r\n");
}

// The old tagged row checks that SetText replaces the store outright. Every new row is Modified,
// has tag 0 and takes the control's colour, and the view returns to the top with the caret at
// column 0, row 0.
void CodeEditTest::textReadsAndWrites() {
    QFETCH(QString, Input);
    QFETCH(QStringList, Lines);
    QFETCH(QString, Read);
    TCodeEdit Edit;
    Edit.Lines().Add(QStringLiteral("old"));
    Edit.Lines().GetLineObj(0).Tag = 9;
    Edit.SetText(Input);
    QCOMPARE(RowTexts(Edit), Lines);
    QCOMPARE(Edit.Text(), Read);
    for (int i = 0; i < Edit.Lines().Count(); ++i) {
        QVERIFY(Edit.Lines().GetLineObj(i).Modified);
        QCOMPARE(Edit.Lines().GetLineObj(i).Tag, 0);
        QCOMPARE(Edit.Lines().GetLineObj(i).Color, Edit.Color());
    }
    QCOMPARE(Edit.TopLine(), 0);
    QCOMPARE(Edit.CaretX(), 0);
    QCOMPARE(Edit.CaretY(), 0);
}

// GetLineObj rejects both -1 and Count (3 here) with ECodeEditError carrying an exact message, and
// AddObject throws with its own message. The final comparison shows that neither throwing call
// altered the text.
void CodeEditTest::storeExceptions() {
    TCodeEdit Edit;
    Edit.SetText(QStringLiteral("a\r\nb\r\nc"));
    const QString Before = Edit.Text();
    for (int Index : {-1, 3}) {
        try {
            Edit.Lines().GetLineObj(Index);
            QFAIL("no exception");
        } catch (const ECodeEditError& E) {
            QCOMPARE(QString::fromUtf8(E.what()), QStringLiteral("TLines.GetLineObj() - index out of bounds."));
        }
    }
    try {
        Edit.Lines().AddObject(QStringLiteral("x"), nullptr);
        QFAIL("no exception");
    } catch (const ECodeEditError& E) {
        QCOMPARE(QString::fromUtf8(E.what()), QStringLiteral("TLines.AddObject - invalid method"));
    }
    QCOMPARE(Edit.Text(), Before);
}

// Assign copies each row's colour and tag along with its string, leaves the copied rows
// unmodified, and drops the target's undo history, which held the item from typing "y".
void CodeEditTest::assignCopiesColorsAndTags() {
    TCodeEdit Source, Target;
    Source.SetText(QStringLiteral("one\r\ntwo"));
    Source.Lines().GetLineObj(1).Color = 0x123456;
    Source.Lines().GetLineObj(1).Tag = 42;
    Target.SetText(QStringLiteral("x"));
    // In these key strings, a word starting with ':' types the characters after the colon, as the
    // "typing" keyboard row shows ("abcd" becomes "abxycd").
    PressKeys(&Target, QStringLiteral("End :y"));
    QVERIFY(Target.CanUndo());
    Target.Lines().Assign(Source.Lines());
    QCOMPARE(RowTexts(Target), QStringList({"one", "two"}));
    QCOMPARE(Target.Lines().GetLineObj(1).Color, TColor(0x123456));
    QCOMPARE(Target.Lines().GetLineObj(1).Tag, 42);
    QVERIFY(!Target.Lines().GetLineObj(0).Modified);
    QVERIFY(!Target.CanUndo());
}

// With numbering on, the gutter holds one cell more than the digits of the row count: 99 rows take
// 3 cells and 100 rows take 4.
void CodeEditTest::gutterWidthFollowsLineCount() {
    TCodeEdit Edit;
    Edit.SetText(Numbered(99));
    QCOMPARE(Edit.GutterWidth(), 3 * Edit.CharWidth());
    Edit.Lines().Add(QStringLiteral("line 100"));
    QCOMPARE(Edit.GutterWidth(), 4 * Edit.CharWidth());
    // Switching numbering off keeps the width; the owner sets it from then on.
    Edit.SetAutoLineNum(false);
    Edit.Lines().Add(QStringLiteral("more"));
    QCOMPARE(Edit.GutterWidth(), 4 * Edit.CharWidth());
    // A negative width is clamped to 0.
    Edit.SetGutterWidth(-5);
    QCOMPARE(Edit.GutterWidth(), 0);
    // Turning numbering back on recomputes the width at once: 101 rows have three digits, which
    // gives 4 cells.
    Edit.SetAutoLineNum(true);
    QCOMPARE(Edit.GutterWidth(), 4 * Edit.CharWidth());
}

void CodeEditTest::modifiedRowsUseModifiedColor() {
    TCodeEdit Edit;
    Edit.resize(300, 200);
    Edit.SetText(QStringLiteral("aaa\r\nbbb"));
    // Colours are stored as 0x00BBGGRR: the pixel checks below show 0x0000FF painting red and
    // 0x00FF00 painting green.
    Edit.Lines().GetLineObj(0).Color = 0x0000FF;  // red
    Edit.Lines().GetLineObj(1).Color = 0x00FF00;  // green
    // 200 pixels into the text area lies past the end of these three-character rows, so the sample
    // reads the row background rather than glyph ink.
    const int X = Edit.GutterWidth() + 200;
    // Y0 and Y1 are the vertical centres of rows 0 and 1, measured below TopMargin.
    const int Y0 = TCodeEdit::TopMargin + Edit.LineHeight() / 2;
    const int Y1 = Y0 + Edit.LineHeight();
    // Freshly added lines are modified: both rows in the modified colour.
    QImage Img = Render(Edit);
    QCOMPARE(PixelAt(Img, X, Y0), QColor(0xE0, 0xE0, 0xE0));
    QCOMPARE(PixelAt(Img, X, Y1), QColor(0xE0, 0xE0, 0xE0));
    // Once the rows are unmodified, each paints in its own Color instead of the modified grey.
    Edit.Lines().SetModified(false);
    Img = Render(Edit);
    QCOMPARE(PixelAt(Img, X, Y0), QColor(Qt::red));
    QCOMPARE(PixelAt(Img, X, Y1), QColor(Qt::green));
    // Typing into the second row marks only that row.
    Edit.SetCaretPos(1, 1);
    PressKeys(&Edit, QStringLiteral(":z"));
    QCOMPARE(Edit.Lines()[1], QStringLiteral("bzbb"));
    Img = Render(Edit);
    QCOMPARE(PixelAt(Img, X, Y0), QColor(Qt::red));
    QCOMPARE(PixelAt(Img, X, Y1), QColor(0xE0, 0xE0, 0xE0));
}

// SetColor recolours only the rows whose colour equals the old control colour (white). Row 1, set
// to red, keeps its colour.
void CodeEditTest::setColorRecoloursOnlyRowsOfOldColor() {
    TCodeEdit Edit;
    Edit.SetColor(clWhite);
    Edit.SetText(QStringLiteral("a\r\nb\r\nc"));
    Edit.Lines().GetLineObj(1).Color = 0x0000FF;
    Edit.SetColor(clSilver);
    QCOMPARE(Edit.Color(), clSilver);
    QCOMPARE(Edit.Lines().GetLineObj(0).Color, clSilver);
    QCOMPARE(Edit.Lines().GetLineObj(1).Color, TColor(0x0000FF));
    QCOMPARE(Edit.Lines().GetLineObj(2).Color, clSilver);
    // Clears the modified flags, because otherwise every row would paint the modified grey and
    // hide the silver and red being checked.
    Edit.Lines().SetModified(false);
    Edit.resize(300, 200);
    const QImage Img = Render(Edit);
    const int X = Edit.GutterWidth() + 200;
    QCOMPARE(PixelAt(Img, X, TCodeEdit::TopMargin + Edit.LineHeight() / 2), QColor(0xC0, 0xC0, 0xC0));
    // Row 1's centre lies one and a half line heights below TopMargin.
    QCOMPARE(PixelAt(Img, X, TCodeEdit::TopMargin + Edit.LineHeight() * 3 / 2), QColor(Qt::red));
    // Below the text the control's own colour.
    QCOMPARE(PixelAt(Img, X, Edit.viewport()->height() - 2), QColor(0xC0, 0xC0, 0xC0));
}

void CodeEditTest::marksGoWithTheirLines() {
    // Marks belong to the lines they were made for: any change that moves or
    // rewrites those lines drops them; appending a line keeps them.
    const std::vector<TCharRange> M = {{1, 2}};
    // Change runs after marks are set on rows 0 and 1. Row0Kept and Row1Kept state whether each
    // row still holds exactly M afterwards.
    struct TCase {
        const char* Name;
        std::function<void(TCodeEdit&)> Change;
        bool Row0Kept, Row1Kept;
    };
    const TCase Cases[] = {
        {"append", [](TCodeEdit& E) { E.Lines().Add(QStringLiteral("z")); }, true, true},
        {"put row 1", [](TCodeEdit& E) { E.Lines().Put(1, QStringLiteral("y")); }, true, false},
        {"insert", [](TCodeEdit& E) { E.Lines().Insert(0, QStringLiteral("z")); }, false, false},
        {"delete", [](TCodeEdit& E) { E.Lines().Delete(1); }, false, false},
        {"clear", [](TCodeEdit& E) { E.Lines().Clear(); }, false, false},
        {"new text", [](TCodeEdit& E) { E.SetText(QStringLiteral("abcd\r\nefgh")); }, false, false},
        {"recolour", [](TCodeEdit& E) { E.Lines().GetLineObj(0).Color = clWhite; }, true, true},
    };
    // Each case starts from a fresh edit so marks cannot carry over between cases.
    for (const TCase& c : Cases) {
        TCodeEdit Edit;
        Edit.SetText(QStringLiteral("abcd\r\nefgh"));
        Edit.SetLineMarks(0, M);
        Edit.SetLineMarks(1, M);
        Edit.SetLineMarks(2, M);  // no such row: ignored
        QVERIFY(Edit.LineMarks(2).empty());
        // The "recolour" case shows that changing only a row's Color does not count as a change
        // that drops marks.
        c.Change(Edit);
        QVERIFY2((Edit.LineMarks(0) == M) == c.Row0Kept, c.Name);
        QVERIFY2((Edit.LineMarks(1) == M) == c.Row1Kept, c.Name);
    }
    // Marks sit under the text in the mark colour, columns counted with tabs
    // expanded.
    TCodeEdit Edit;
    Edit.resize(400, 120);
    // With no gutter, x positions are measured from TextMargin alone.
    Edit.SetAutoLineNum(false);
    Edit.SetGutterWidth(0);
    Edit.SetText(QStringLiteral("\tab  cd"));
    Edit.Lines().SetModified(false);
    Edit.SetMarkColor(RGBToColor(255, 191, 0));
    // The range starts at index 3 of "\tab  cd" and covers two characters, the two spaces. With
    // the tab expanded to 4 cells, they sit in columns 6 and 7; "b" is column 5 and "d" is column
    // 9.
    Edit.SetLineMarks(0, {{3, 2}});
    const QImage Img = Render(Edit);
    const int Y = TCodeEdit::TopMargin + 1;
    const int X0 = TCodeEdit::TextMargin;
    const int Cw = Edit.CharWidth();
    QCOMPARE(PixelAt(Img, X0 + 7 * Cw + 1, Y), QColor(255, 191, 0));
    QCOMPARE(PixelAt(Img, X0 + 6 * Cw + Cw / 2, Y), QColor(255, 191, 0));
    // Columns 5 and 9 are unmarked, so they must match each other and differ from the mark colour.
    // This gives the background that the marked cells are compared against.
    QCOMPARE(PixelAt(Img, X0 + 5 * Cw + Cw / 2, Y), PixelAt(Img, X0 + 9 * Cw + Cw / 2, Y));
    QVERIFY(PixelAt(Img, X0 + 5 * Cw + Cw / 2, Y) != QColor(255, 191, 0));
    // ClearMarks empties the marks, and column 7 then paints like the unmarked cell from the first
    // render.
    Edit.ClearMarks();
    QVERIFY(Edit.LineMarks(0).empty());
    QCOMPARE(PixelAt(Render(Edit), X0 + 7 * Cw + 1, Y), PixelAt(Img, X0 + 9 * Cw + Cw / 2, Y));
}

void CodeEditTest::tabIsFourSpaces() {
    // A tab, also inside a word, paints exactly like four spaces, at both
    // device pixel ratios.
    const QStringList WithTabs = {"\tab", "ab\tcd", "a\t\tb"};
    // Numbering off, a zero gutter and cleared modified flags give the tab, space and blank edits
    // the same background, so only the drawn text can differ.
    auto Prepare = [](TCodeEdit& E, const QString& Text) {
        E.resize(400, 120);
        E.SetAutoLineNum(false);
        E.SetGutterWidth(0);
        E.SetText(Text);
        E.Lines().SetModified(false);
    };
    for (qreal Dpr : {1.0, 2.0}) {
        TCodeEdit Blank;
        Prepare(Blank, QString());
        for (const QString& Line : WithTabs) {
            TCodeEdit Tabs, Spaces;
            Prepare(Tabs, Line);
            // Copies the line first because QString::replace changes the string in place.
            Prepare(Spaces, QString(Line).replace(u'\t', QStringLiteral("    ")));
            const QImage A = Render(Tabs, Dpr);
            QCOMPARE(A, Render(Spaces, Dpr));
            // Comparing against an empty edit rules out two renders being equal only because
            // nothing was drawn.
            QVERIFY(A != Render(Blank, Dpr));  // the text really is drawn
        }
    }
    TCodeEdit Edit;
    Edit.SetText(QStringLiteral("ab\tcd"));
    // In "ab\tcd", index 2 is the tab and index 3 is "c". The tab spans 4 cells, so their left
    // edges are 4 CharWidths apart.
    QCOMPARE(Edit.CharRect(0, 3).left() - Edit.CharRect(0, 2).left(), 4 * Edit.CharWidth());
    // Glyphs advance by CharWidth: the ink of column 10 starts ten cells in.
    Edit.resize(400, 120);
    Edit.SetAutoLineNum(false);
    Edit.SetGutterWidth(0);
    Edit.SetText(QStringLiteral("          |"));
    Edit.Lines().SetModified(false);
    const QImage Img = Render(Edit);
    // The background is sampled at x 1, just inside the row, to the left of any glyph.
    const QColor Back = PixelAt(Img, 1, TCodeEdit::TopMargin + 1);
    int FirstInk = -1;
    // Scans pixel columns left to right. The inner break leaves only the y loop, and the outer
    // condition then stops at the first column holding any ink.
    for (int X = 0; X < Img.width() && FirstInk < 0; ++X)
        for (int Y = TCodeEdit::TopMargin; Y < TCodeEdit::TopMargin + Edit.LineHeight(); ++Y)
            if (Img.pixelColor(X, Y) != Back) {
                FirstInk = X;
                break;
            }
    const int Cell = TCodeEdit::TextMargin + 10 * Edit.CharWidth();
    // Ten spaces fill cells 0 to 9, so the bar's first ink must fall inside cell 10: from
    // TextMargin + 10 CharWidths up to one CharWidth further.
    QVERIFY2(FirstInk >= Cell && FirstInk < Cell + Edit.CharWidth(), qPrintable(QString::number(FirstInk)));
}

// Two edits share one shown window so focus can move between them. The window must be active
// before focus lands, and QTRY_VERIFY polls because focus changes arrive through queued events.
void CodeEditTest::gutterColourFollowsFocus() {
    QWidget Window;
    auto* Edit = new TCodeEdit(&Window);
    auto* Other = new TCodeEdit(&Window);
    Edit->resize(300, 200);
    Other->move(0, 210);
    Edit->SetText(Numbered(50));
    Window.resize(320, 420);
    Window.show();
    Window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Window));
    Other->setFocus();
    QTRY_VERIFY(Other->hasFocus());
    const int Gw = Edit->GutterWidth();
    QImage Img = Render(*Edit);
    // Without focus, the gutter's top corner is 0xD0D0D0, its last pixel column is a 0x808080 line
    // and the column beside it is 0xC0C0C0. With focus, the corner turns 0xEEEEAA.
    QCOMPARE(PixelAt(Img, 1, 1), QColor(0xD0, 0xD0, 0xD0));
    QCOMPARE(PixelAt(Img, Gw - 1, 50), QColor(0x80, 0x80, 0x80));
    QCOMPARE(PixelAt(Img, Gw - 2, 50), QColor(0xC0, 0xC0, 0xC0));
    Edit->setFocus();
    QTRY_VERIFY(Edit->hasFocus());
    Img = Render(*Edit);
    QCOMPARE(PixelAt(Img, 1, 1), QColor(0xEE, 0xEE, 0xAA));
    // The selection: highlight colours with the focus, silver without.
    Edit->Lines().SetModified(false);
    // Selects the first four characters of row 0, "line".
    Edit->SetSelection(Edit->OffsetOf(0, 0), Edit->OffsetOf(0, 4));
    // SelX is the middle of the first character cell, inside the selection.
    const int SelX = Gw + TCodeEdit::TextMargin + Edit->CharWidth() / 2;
    const int SelY = TCodeEdit::TopMargin + 1;
    QCOMPARE(PixelAt(Render(*Edit), SelX, SelY), Edit->palette().color(QPalette::Highlight));
    Other->setFocus();
    QTRY_VERIFY(Other->hasFocus());
    QCOMPARE(PixelAt(Render(*Edit), SelX, SelY), QColor(0xC0, 0xC0, 0xC0));
    // Column 6 lies beyond the selection and paints the palette's Base colour, not silver.
    QCOMPARE(PixelAt(Render(*Edit), Gw + TCodeEdit::TextMargin + 6 * Edit->CharWidth(), SelY),
             Edit->palette().color(QPalette::Base));
    Edit->setFocus();
    QTRY_VERIFY(Edit->hasFocus());
    // Moving the caret collapses the selection so it cannot cover the strip checked next.
    Edit->SetCaretPos(0, 0);
    // The 4-pixel strip above the first row takes the colour of the line above.
    Edit->Lines().SetModified(false);
    Edit->Lines().GetLineObj(0).Color = 0x0000FF;
    // With TopLine 1, the strip at y 1 above the first shown row takes row 0's red.
    Edit->SetTopLine(1);
    QCOMPARE(Edit->TopLine(), 1);
    Img = Render(*Edit);
    QCOMPARE(PixelAt(Img, Gw + 50, 1), QColor(Qt::red));
}

// Runs with 100 and with a million rows. The paint hook records each row it is called for, and the
// count must be VisibleRows + 1 whatever the row total, so painting is bounded by the viewport and
// not by the store size.
void CodeEditTest::onlyVisibleRowsArePainted() {
    for (int Count : {100, 1000000}) {
        TCodeEdit Edit;
        Edit.resize(300, 200);
        QStringList Lines;
        Lines.reserve(Count);
        for (int i = 0; i < Count; ++i) Lines.append(QStringLiteral("row"));
        Edit.Lines().AddStrings(Lines);
        // Numbering off with a fixed 30-pixel gutter keeps the million-row count from widening the
        // gutter. The left-margin hook still fires for each painted row.
        Edit.SetAutoLineNum(false);
        Edit.SetGutterWidth(30);
        QList<int> Painted;
        Edit.OnPaintLeftMargin = [&](TCodeEdit&, QPainter&, const QRect&, int LineNo, int) {
            Painted.append(LineNo);
        };
        Edit.SetTopLine(64);
        Render(Edit);
        QCOMPARE(Painted.size(), Edit.VisibleRows() + 1);
        // TopLine is a zero-based row index, and the first LineNo the hook receives is one more,
        // 65 for TopLine 64.
        QCOMPARE(Painted.front(), 65);
    }
}

// ScrollScale is the shift between rows and scroll bar units: 0 for 32766 rows, 1 for 32767 and 2
// for 70000. The bar's range and positions are rows shifted right by that scale.
void CodeEditTest::scrollRangeHalvesAboveLimit() {
    struct Case {
        int Lines;
        int Scale;
    };
    for (const Case C : {Case{32766, 0}, Case{32767, 1}, Case{70000, 2}}) {
        TCodeEdit Edit;
        Edit.resize(300, 200);
        QStringList Lines;
        for (int i = 0; i < C.Lines; ++i) Lines.append(QString::number(i));
        Edit.Lines().AddStrings(Lines);
        QCOMPARE(Edit.ScrollScale(), C.Scale);
        QScrollBar* V = Edit.verticalScrollBar();
        // For example, with 70000 rows at scale 2 the maximum is (70000 - VisibleRows + 1) >> 2,
        // so each bar unit stands for 4 rows.
        QCOMPARE(V->maximum(), (C.Lines - Edit.VisibleRows() + 1) >> C.Scale);
        // SetTopLine lands on the multiple of the step at or below the row.
        Edit.SetTopLine(1001);
        // At scale 2, row 1001 becomes (1001 >> 2) << 2, which is 1000.
        QCOMPARE(Edit.TopLine(), (1001 >> C.Scale) << C.Scale);
        // Dragging the thumb moves in steps of a power of two lines.
        V->setSliderPosition(700);
        // Slider 700 at scale 2 shows row 2800, and slider 701 shows row 2804. A single step then
        // gives 2805, not another 4 rows.
        QCOMPARE(Edit.TopLine(), 700 << C.Scale);
        V->setSliderPosition(701);
        QCOMPARE(Edit.TopLine(), 701 << C.Scale);
        // Line steps of the bar still move a single line.
        V->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(Edit.TopLine(), (701 << C.Scale) + 1);
    }
}

// TopLine is clamped to the range 0 to MaxTop, and OnScroll fires only when the top row actually
// changes.
void CodeEditTest::scrollRequestsAreClamped() {
    TCodeEdit Edit;
    Edit.resize(300, 200);
    Edit.SetText(Numbered(100));
    int Scrolls = 0;
    Edit.OnScroll = [&](TCodeEdit&) {
        ++Scrolls;
    };
    // MaxTop is 100 - VisibleRows + 1: at the maximum, the last row sits in the partly shown row
    // at the bottom.
    const int MaxTop = 100 - Edit.VisibleRows() + 1;
    Edit.SetTopLine(5000);
    QCOMPARE(Edit.TopLine(), MaxTop);
    Edit.SetTopLine(-3);
    QCOMPARE(Edit.TopLine(), 0);
    // Clamping to MaxTop and then to 0 counts two scrolls. Asking for 0 again changes nothing and
    // fires nothing.
    QCOMPARE(Scrolls, 2);
    Edit.SetTopLine(0);
    QCOMPARE(Scrolls, 2);
    Edit.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // One page is the viewport height less the 4-pixel strip above the first row, divided into
    // whole rows.
    QCOMPARE(Edit.TopLine(), (Edit.viewport()->height() - 4) / Edit.LineHeight());
    // Horizontal: limited by the longest line.
    Edit.Lines().Add(QString(200, u'x'));
    Edit.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    // Page counts the whole character cells to the right of the gutter. The furthest LeftChar, 200
    // - Page + 3, lets the view scroll 3 cells beyond the end of the 200-character row.
    const int Page = (Edit.viewport()->width() - Edit.GutterWidth()) / Edit.CharWidth();
    QCOMPARE(Edit.LeftChar(), 200 - Page + 3);
    // The vertical page step and the horizontal jump each add one scroll to the earlier two;
    // adding the row does not scroll.
    QCOMPARE(Scrolls, 4);
}

// Caret and ExpectedCaret are (column, row). Expected is the text after the keys, written with or
// without the final break, and Selected is the expected SelText.
void CodeEditTest::keyboard_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QPoint>("Caret");  // column, row
    QTest::addColumn<QString>("Keys");
    QTest::addColumn<QString>("Expected");
    QTest::addColumn<QPoint>("ExpectedCaret");
    QTest::addColumn<QString>("Selected");

    const QString Two = QStringLiteral("ab\r\ncd");
    // Right at the end of a row moves to column 0 of the next row, and Left at column 0 moves to
    // the end of the previous row. At the start of the text, Left stays put.
    QTest::newRow("right wraps") << Two << QPoint(2, 0) << "Right" << Two << QPoint(0, 1) << "";
    QTest::newRow("left wraps") << Two << QPoint(0, 1) << "Left" << Two << QPoint(2, 0) << "";
    QTest::newRow("left at start of text") << Two << QPoint(0, 0) << "Left" << Two << QPoint(0, 0) << "";
    const QString Words = QStringLiteral("select  a,b from t\r\nx");
    // From column 0 of "select  a,b from t", Ctrl+Right skips the word and both blanks to 8. A
    // second press skips "a,b " as one word to 12, so the comma does not stop it.
    QTest::newRow("ctrl right") << Words << QPoint(0, 0) << "Ctrl+Right" << Words << QPoint(8, 0) << "";
    QTest::newRow("ctrl right twice") << Words << QPoint(0, 0) << "Ctrl+Right Ctrl+Right" << Words << QPoint(12, 0)
                                      << "";
    // At the end of a row, Ctrl+Right moves to the next row. At column 0, Ctrl+Left moves to the
    // end of the previous row.
    QTest::newRow("ctrl right at end") << Words << QPoint(18, 0) << "Ctrl+Right" << Words << QPoint(0, 1) << "";
    QTest::newRow("ctrl left") << Words << QPoint(18, 0) << "Ctrl+Left" << Words << QPoint(17, 0) << "";
    // From column 8, Ctrl+Left passes back over the two blanks and "select" to column 0.
    QTest::newRow("ctrl left over blanks") << Words << QPoint(8, 0) << "Ctrl+Left" << Words << QPoint(0, 0) << "";
    QTest::newRow("ctrl left at start") << Words << QPoint(0, 1) << "Ctrl+Left" << Words << QPoint(18, 0) << "";
    const QString Ragged = QStringLiteral("abcdef\r\nab\r\nabcdef");
    // Down from column 5 lands on column 2 of the short row, then back on column 5 of row 2: the
    // wanted column survives vertical moves.
    QTest::newRow("down keeps column") << Ragged << QPoint(5, 0) << "Down Down" << Ragged << QPoint(5, 2) << "";
    QTest::newRow("down clamps") << Ragged << QPoint(5, 0) << "Down" << Ragged << QPoint(2, 1) << "";
    QTest::newRow("up") << Ragged << QPoint(4, 2) << "Up Up" << Ragged << QPoint(4, 0) << "";
    // This row tests End: on row 1, "ab", the caret goes to column 2.
    QTest::newRow("home end") << Ragged << QPoint(3, 1) << "End" << Ragged << QPoint(2, 1) << "";
    QTest::newRow("home") << Ragged << QPoint(3, 2) << "Home" << Ragged << QPoint(0, 2) << "";
    QTest::newRow("ctrl end") << Ragged << QPoint(0, 0) << "Ctrl+End" << Ragged << QPoint(6, 2) << "";
    QTest::newRow("ctrl home") << Ragged << QPoint(4, 2) << "Ctrl+Home" << Ragged << QPoint(0, 0) << "";
    // Three Shift+Right presses from column 4 select "ef" and the line break, so the caret ends at
    // column 0 of row 1.
    QTest::newRow("shift selects") << Ragged << QPoint(4, 0) << "Shift+Right Shift+Right Shift+Right" << Ragged
                                   << QPoint(0, 1) << "ef\r\n";
    // Shift+End selects to column 6. Left then collapses the selection and moves one cell left
    // from the caret, to 5, rather than jumping to the selection start.
    QTest::newRow("shift end then move collapses")
        << Ragged << QPoint(1, 0) << "Shift+End Left" << Ragged << QPoint(5, 0) << "";
    // Shift+Ctrl+Home from (1, 1) selects back to the start of the text, so SelText ends with the
    // "a" of row 1.
    QTest::newRow("shift ctrl home") << Ragged << QPoint(1, 1) << "Shift+Ctrl+Home" << Ragged << QPoint(0, 0)
                                     << "abcdef\r\na";
    // Ctrl+A selects everything and leaves the caret at the end of the text, (6, 2).
    QTest::newRow("select all") << Ragged << QPoint(1, 1) << "Ctrl+A" << Ragged << QPoint(6, 2)
                                << "abcdef\r\nab\r\nabcdef";
    QTest::newRow("delete char") << Two << QPoint(0, 0) << "Del"
                                 << "b\r\ncd" << QPoint(0, 0) << "";
    // Del at the end of a row joins the next row onto it. At the end of the text, Del changes
    // nothing, and Ctrl+Del never deletes.
    QTest::newRow("delete joins") << Two << QPoint(2, 0) << "Del"
                                  << "abcd" << QPoint(2, 0) << "";
    QTest::newRow("delete at end of text") << Two << QPoint(2, 1) << "Del" << Two << QPoint(2, 1) << "";
    QTest::newRow("ctrl delete does nothing") << Two << QPoint(0, 0) << "Ctrl+Del" << Two << QPoint(0, 0) << "";
    // Shift+Down from column 4 clamps to column 2 of "ab", so Del removes "ef", the break and
    // "ab". That leaves "abcd" followed by an empty row and then "abcdef"; NormalizedText then
    // brings the expected string to the form Text() returns.
    QTest::newRow("delete selection") << Ragged << QPoint(4, 0) << "Shift+Down Del"
                                      << "abcd\r\nabcdef" << QPoint(4, 0) << "";
    QTest::newRow("backspace char") << Two << QPoint(1, 1) << "Backspace"
                                    << "ab\r\nd" << QPoint(0, 1) << "";
    QTest::newRow("backspace joins") << Two << QPoint(0, 1) << "Backspace"
                                     << "abcd" << QPoint(2, 0) << "";
    // The caret is at column 0 of "b", and Backspace joins "b" onto the empty row above, leaving
    // the caret at (0, 1).
    QTest::newRow("backspace removes empty line") << "a\r\n\r\nb" << QPoint(0, 2) << "Backspace"
                                                  << "a\r\nb" << QPoint(0, 1) << "";
    QTest::newRow("backspace at start of text") << Two << QPoint(0, 0) << "Backspace" << Two << QPoint(0, 0) << "";
    // Return splits the row at the caret and leaves the caret at column 0 of the new row. At the
    // end of a row, it adds an empty row after it.
    QTest::newRow("enter splits") << "abcd" << QPoint(2, 0) << "Return"
                                  << "ab\r\ncd" << QPoint(0, 1) << "";
    QTest::newRow("enter at start") << "abcd" << QPoint(0, 0) << "Return"
                                    << "\r\nabcd" << QPoint(0, 1) << "";
    QTest::newRow("enter at end") << "abcd" << QPoint(4, 0) << "Return"
                                  << "abcd\r\n\r\n"
                                  << QPoint(0, 1) << "";
    // The selected "bc" is removed first, then the row splits between "a" and "d".
    QTest::newRow("enter replaces selection") << "abcd" << QPoint(1, 0) << "Shift+Right Shift+Right Return"
                                              << "a\r\nd" << QPoint(0, 1) << "";
    QTest::newRow("typing") << "abcd" << QPoint(2, 0) << ":xy"
                            << "abxycd" << QPoint(4, 0) << "";
    QTest::newRow("typing replaces selection") << "abcd" << QPoint(0, 0) << "Ctrl+A :z"
                                               << "z" << QPoint(1, 0) << "";
    // WantTabs is off by default, so Tab neither inserts nor moves.
    QTest::newRow("tab not wanted") << "abcd" << QPoint(2, 0) << "Tab"
                                    << "abcd" << QPoint(2, 0) << "";
    // Alt combinations neither move the caret nor type.
    QTest::newRow("alt ignored") << "abcd" << QPoint(2, 0) << "Alt+Right Alt+X"
                                 << "abcd" << QPoint(2, 0) << "";
    // In an empty store, typing creates the first row. Return gives a single empty row with the
    // caret still at (0, 0), and Del and Backspace leave the store empty.
    QTest::newRow("typing into empty store") << "" << QPoint(0, 0) << ":q"
                                             << "q" << QPoint(1, 0) << "";
    QTest::newRow("enter in empty store") << "" << QPoint(0, 0) << "Return"
                                          << "\r\n"
                                          << QPoint(0, 0) << "";
    QTest::newRow("delete in empty store") << "" << QPoint(0, 0) << "Del Backspace"
                                           << "" << QPoint(0, 0) << "";
    QString Long;
    for (int i = 0; i < 100; ++i) Long += QStringLiteral("r%1\r\n").arg(i);
    // A negative expected row makes keyboard() expect the caret VisibleRows rows down, a count
    // that depends on the view's size.
    QTest::newRow("page down") << Long << QPoint(0, 0) << "PgDown" << Long << QPoint(0, -1) << "";
}

// Every row uses a 300 by 200 view, so VisibleRows and the page size are the same for all rows.
void CodeEditTest::keyboard() {
    QFETCH(QString, Text);
    QFETCH(QPoint, Caret);
    QFETCH(QString, Keys);
    QFETCH(QString, Expected);
    QFETCH(QPoint, ExpectedCaret);
    QFETCH(QString, Selected);
    TCodeEdit Edit;
    Edit.resize(300, 200);
    Edit.SetText(Text);
    Edit.SetCaretPos(Caret.x(), Caret.y());
    PressKeys(&Edit, Keys);
    // An empty expectation is compared with a null QString, which is what Text() returns for an
    // empty store (see valuesAtCreation). Other expectations go through NormalizedText first.
    QCOMPARE(Edit.Text(), Expected.isEmpty() ? QString() : NormalizedText(Expected));
    if (ExpectedCaret.y() < 0) ExpectedCaret.setY(Edit.VisibleRows());  // one page down
    QCOMPARE(QPoint(Edit.CaretX(), Edit.CaretY()), ExpectedCaret);
    QCOMPARE(Edit.SelText(), Selected);
}

// Cut, typing, Del, Backspace, Return, paste and undo all leave a read-only text unchanged. Cut
// still copies the selection, whose text has no trailing break.
void CodeEditTest::readOnlyIgnoresEdits() {
    TCodeEdit Edit;
    Edit.SetText(QStringLiteral("abc\r\ndef"));
    Edit.SetReadOnly(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    PressKeys(&Edit, QStringLiteral("Ctrl+A Ctrl+X :x Del Backspace Return Ctrl+V Ctrl+Z"));
    QCOMPARE(Edit.Text(), QStringLiteral("abc\r\ndef\r\n"));
    // Cut only copies.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc\r\ndef"));
    // Movement and selection still work.
    PressKeys(&Edit, QStringLiteral("Ctrl+Home Shift+Right"));
    QCOMPARE(Edit.SelText(), QStringLiteral("a"));
}

// SelFrom and SelTo (column, row) set a selection before the press. PressAt and ReleaseAt are
// character cells, turned into pixel points at each row's vertical middle.
void CodeEditTest::mouse_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QPoint>("SelFrom");  // column, row; equal to SelTo for none
    QTest::addColumn<QPoint>("SelTo");
    QTest::addColumn<QPoint>("PressAt");
    QTest::addColumn<QPoint>("ReleaseAt");
    QTest::addColumn<QString>("Expected");
    QTest::addColumn<QString>("Selected");
    QTest::addColumn<QPoint>("ExpectedCaret");

    const QString T = QStringLiteral("select a, b\r\nfrom t");
    QTest::newRow("click") << T << QPoint() << QPoint() << QPoint(3, 1) << QPoint(3, 1) << T << "" << QPoint(3, 1);
    // Dragging from (7, 0) to (4, 1) selects "a, b\r\nfrom" in either direction. The caret ends
    // where the button is released.
    QTest::newRow("drag selects") << T << QPoint() << QPoint() << QPoint(7, 0) << QPoint(4, 1) << T << "a, b\r\nfrom"
                                  << QPoint(4, 1);
    QTest::newRow("drag selects backwards")
        << T << QPoint() << QPoint() << QPoint(4, 1) << QPoint(7, 0) << T << "a, b\r\nfrom" << QPoint(7, 0);
    // A click past the row's end clamps to column 11. A click below the text lands at the end of
    // the last row, (6, 1), whatever the column.
    QTest::newRow("click past end of line")
        << T << QPoint() << QPoint() << QPoint(40, 0) << QPoint(40, 0) << T << "" << QPoint(11, 0);
    QTest::newRow("click below text") << T << QPoint() << QPoint() << QPoint(1, 9) << QPoint(1, 9) << T << ""
                                      << QPoint(6, 1);
    // Pressing outside an existing selection drops it and places the caret.
    QTest::newRow("click outside selection collapses")
        << T << QPoint(0, 0) << QPoint(6, 0) << QPoint(2, 1) << QPoint(2, 1) << T << "" << QPoint(2, 1);
    // Pressing inside the selected "a, b" (columns 7 to 11) and releasing at (4, 1) moves the
    // text: "from" becomes "froma, b t". The moved text stays selected with the caret at its end,
    // (8, 1).
    QTest::newRow("move selection forward")
        << T << QPoint(7, 0) << QPoint(11, 0) << QPoint(9, 0) << QPoint(4, 1) << "select \r\nfroma, b t"
        << "a, b" << QPoint(8, 1);
    // Moving "from" to (0, 0) puts it before "select", and the caret ends after it at (4, 0).
    QTest::newRow("move selection backward")
        << T << QPoint(0, 1) << QPoint(4, 1) << QPoint(2, 1) << QPoint(0, 0) << "fromselect a, b\r\n t"
        << "from" << QPoint(4, 0);
    // Releasing inside the selection itself changes nothing. The selection stays, with the caret
    // at its end, (6, 0).
    QTest::newRow("drop inside selection")
        << T << QPoint(0, 0) << QPoint(6, 0) << QPoint(2, 0) << QPoint(4, 0) << T << "select" << QPoint(6, 0);
}

// Each row sends a press, one move and a release at the same point, so a drag differs from a click
// only by where the release lands.
void CodeEditTest::mouse() {
    QFETCH(QString, Text);
    QFETCH(QPoint, SelFrom);
    QFETCH(QPoint, SelTo);
    QFETCH(QPoint, PressAt);
    QFETCH(QPoint, ReleaseAt);
    QFETCH(QString, Expected);
    QFETCH(QString, Selected);
    QFETCH(QPoint, ExpectedCaret);
    TCodeEdit Edit;
    Edit.resize(400, 200);
    Edit.SetText(Text);
    // QPoint() defaults make SelFrom equal SelTo for rows that need no starting selection.
    if (SelFrom != SelTo) Edit.SetSelection(Off(Edit, SelFrom.y(), SelFrom.x()), Off(Edit, SelTo.y(), SelTo.x()));
    auto At = [&](QPoint P) {
        // Rows below the text and columns past the end are plain positions.
        return QPoint(Edit.GutterWidth() + TCodeEdit::TextMargin + P.x() * Edit.CharWidth(),
                      TCodeEdit::TopMargin + P.y() * Edit.LineHeight() + Edit.LineHeight() / 2);
    };
    Press(Edit, At(PressAt));
    MoveTo(Edit, At(ReleaseAt));
    Release(Edit, At(ReleaseAt));
    QCOMPARE(Edit.Text(), NormalizedText(Expected));
    QCOMPARE(Edit.SelText(), Selected);
    QCOMPARE(QPoint(Edit.CaretX(), Edit.CaretY()), ExpectedCaret);
    // After a click, drag or move, the viewport cursor must again be the I-beam.
    QCOMPARE(Edit.viewport()->cursor().shape(), Qt::IBeamCursor);
}

void CodeEditTest::clipboard() {
    TCodeEdit Edit;
    Edit.SetText(QStringLiteral("one\r\ntwo\r\nthree"));
    // Selects from column 1 of row 0 to column 2 of row 1, which is "ne\r\ntw".
    Edit.SetSelection(Off(Edit, 0, 1), Off(Edit, 1, 2));
    PressKeys(&Edit, QStringLiteral("Ctrl+C"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ne\r\ntw"));
    PressKeys(&Edit, QStringLiteral("Ctrl+X"));
    // Cutting joins "o" and "o" into "oo" and leaves the caret at the cut's start, (1, 0).
    QCOMPARE(Edit.Text(), QStringLiteral("oo\r\nthree\r\n"));
    QCOMPARE(QPoint(Edit.CaretX(), Edit.CaretY()), QPoint(1, 0));
    // Pasting splits lines at any break; the caret ends after the text.
    QGuiApplication::clipboard()->setText(QStringLiteral("A\nB\rC"));
    PressKeys(&Edit, QStringLiteral("Ctrl+V"));
    // Pasting "A\nB\rC" at (1, 0) makes three rows, "oA", "B" and "Co", and leaves the caret after
    // "C", at (1, 2).
    QCOMPARE(Edit.Text(), QStringLiteral("oA\r\nB\r\nCo\r\nthree\r\n"));
    QCOMPARE(QPoint(Edit.CaretX(), Edit.CaretY()), QPoint(1, 2));
    // Pasting over a selection replaces it.
    Edit.SetSelection(Off(Edit, 3, 0), Off(Edit, 3, 5));
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    PressKeys(&Edit, QStringLiteral("Ctrl+V"));
    QCOMPARE(Edit.Lines()[3], QStringLiteral("x"));
}

// Steps is how many undo items the action records. Typing "xy" records one per character, while
// each other action, even typing over a selection, records one.
void CodeEditTest::undoRedo_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QPoint>("Caret");
    QTest::addColumn<QString>("Action");
    QTest::addColumn<QString>("After");
    QTest::addColumn<int>("Steps");  // Ctrl+Z presses that undo the action

    QTest::newRow("typed") << "abc" << QPoint(1, 0) << ":xy"
                           << "axybc" << 2;
    QTest::newRow("typed over selection") << "abc" << QPoint(0, 0) << "Shift+End :z"
                                          << "z" << 1;
    QTest::newRow("deleted") << "abc" << QPoint(1, 0) << "Del"
                             << "ac" << 1;
    QTest::newRow("backspace join") << "ab\r\ncd" << QPoint(0, 1) << "Backspace"
                                    << "abcd" << 1;
    QTest::newRow("deleted selection") << "ab\r\ncd" << QPoint(1, 0) << "Shift+Down Del"
                                       << "ad" << 1;
    QTest::newRow("enter") << "abcd" << QPoint(2, 0) << "Return"
                           << "ab\r\ncd" << 1;
    // "paste" and "move" are handled specially by undoRedo; every other Action is a key string.
    QTest::newRow("pasted") << "abcd" << QPoint(2, 0) << "paste"
                            << "abP\r\nQcd" << 1;
    QTest::newRow("cut") << "abcd" << QPoint(0, 0) << "Shift+Right Ctrl+X"
                         << "bcd" << 1;
    QTest::newRow("moved") << "select a, b\r\nfrom t" << QPoint(0, 0) << "move"
                           << "select \r\nfroma, b t" << 1;
}

// Undoing Steps times must restore the text, and outside selection actions the caret offset too.
// Redo then reapplies through both Ctrl+Shift+Z and Ctrl+Y, with nothing left to redo at the end.
void CodeEditTest::undoRedo() {
    QFETCH(QString, Text);
    QFETCH(QPoint, Caret);
    QFETCH(QString, Action);
    QFETCH(QString, After);
    QFETCH(int, Steps);
    TCodeEdit Edit;
    Edit.resize(400, 200);
    Edit.SetText(Text);
    Edit.SetCaretPos(Caret.x(), Caret.y());
    const int CaretBefore = Edit.CaretOffset();
    if (Action == QLatin1String("paste")) {
        QGuiApplication::clipboard()->setText(QStringLiteral("P\nQ"));
        PressKeys(&Edit, QStringLiteral("Ctrl+V"));
    } else if (Action == QLatin1String("move")) {
        Edit.SetSelection(Off(Edit, 0, 7), Off(Edit, 0, 11));
        const int Lh = Edit.LineHeight();
        const int X0 = Edit.GutterWidth() + TCodeEdit::TextMargin;
        // Presses inside the selected "a, b" on row 0 and releases on column 4 of row 1, with no
        // move event between them. The text still moves, as the next comparison requires.
        Press(Edit, QPoint(X0 + 9 * Edit.CharWidth(), 4 + Lh / 2));
        Release(Edit, QPoint(X0 + 4 * Edit.CharWidth(), 4 + Lh + Lh / 2));
        // Resets the caret after the move; the caret check is skipped for this action.
        Edit.SetCaretPos(0, 0);
    } else {
        PressKeys(&Edit, Action);
    }
    const QString Original = NormalizedText(Text), Changed = NormalizedText(After);
    QCOMPARE(Edit.Text(), Changed);
    for (int i = 0; i < Steps; ++i) PressKeys(&Edit, QStringLiteral("Ctrl+Z"));
    QCOMPARE(Edit.Text(), Original);
    // Actions containing Shift begin by selecting, so the caret before undo and after differ, and
    // the check is skipped for them as for "move".
    if (!Action.contains(QLatin1String("Shift")) && Action != QLatin1String("move"))
        QCOMPARE(Edit.CaretOffset(), CaretBefore);
    QVERIFY(!Edit.CanUndo());
    for (int i = 0; i < Steps; ++i) PressKeys(&Edit, QStringLiteral("Ctrl+Shift+Z"));
    QCOMPARE(Edit.Text(), Changed);
    for (int i = 0; i < Steps; ++i) PressKeys(&Edit, QStringLiteral("Ctrl+Z"));
    QCOMPARE(Edit.Text(), Original);
    for (int i = 0; i < Steps; ++i) PressKeys(&Edit, QStringLiteral("Ctrl+Y"));
    QCOMPARE(Edit.Text(), Changed);
    QVERIFY(!Edit.CanRedo());
}

void CodeEditTest::undoHistoryKeepsHundredItems() {
    TCodeEdit Edit;
    for (int i = 0; i < 150; ++i) PressKeys(&Edit, QStringLiteral(":x"));
    // 150 typed characters record 150 items, but only MaxItems stay, with the position at the
    // newest.
    QCOMPARE(Edit.UndoHistory().Count(), TUndo::MaxItems);
    QCOMPARE(Edit.UndoHistory().Position(), TUndo::MaxItems);
    // The oldest items went: undoing everything leaves the first fifty characters.
    for (int i = 0; i < 200; ++i) Edit.Undo();
    QCOMPARE(Edit.Lines()[0], QString(50, u'x'));
    // A new edit after undoing drops what could have been redone.
    Edit.Redo();
    Edit.Redo();
    PressKeys(&Edit, QStringLiteral(":y"));
    QCOMPARE(Edit.UndoHistory().Count(), 3);
    QVERIFY(!Edit.CanRedo());
    // Changes made to the store from outside leave recorded offsets stale:
    // the history is dropped rather than replayed onto another text.
    Edit.Lines().Insert(0, QStringLiteral("from outside"));
    QVERIFY(!Edit.CanUndo());
    PressKeys(&Edit, QStringLiteral(":z"));
    QVERIFY(Edit.CanUndo());
    // SetText drops the history as well, so the following Ctrl+Z leaves the text alone.
    Edit.SetText(QStringLiteral("new text"));
    QVERIFY(!Edit.CanUndo());
    PressKeys(&Edit, QStringLiteral("Ctrl+Z"));
    QCOMPARE(Edit.Text(), QStringLiteral("new text\r\n"));
}

// Drops are accepted only while a handler is set: acceptDrops follows SetOnDropFiles. The handler
// gets one name, and its Accepted answer decides the drop's result.
void CodeEditTest::droppedFiles() {
    TCodeEdit Edit;
    Edit.resize(300, 200);
    QVERIFY(!Edit.acceptDrops());
    QString Got;
    bool Answer = true;
    Edit.SetOnDropFiles([&](TCodeEdit&, const QString& Name, bool& Accepted) {
        Got = Name;
        Accepted = Answer;
    });
    QVERIFY(Edit.acceptDrops());
    // The 300-character name reaches the handler cut to its first 260 characters.
    const QString LongName = QStringLiteral("/tmp/") + QString(300, u'n') + QStringLiteral(".sql");
    auto Drop = [&](const QList<QUrl>& Urls) {
        QMimeData Data;
        Data.setUrls(Urls);
        // A drop arrives after the drag entered the view.
        QDragEnterEvent Enter(QPoint(50, 50), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Edit.viewport(), &Enter);
        // If the enter event is refused, no drop event is sent, and the lambda reports the drop as
        // refused.
        if (!Enter.isAccepted()) return false;
        QDropEvent E(QPointF(50, 50), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Edit.viewport(), &E);
        return E.isAccepted();
    };
    QVERIFY(Drop({QUrl(QStringLiteral("https://example.invalid/x")), QUrl::fromLocalFile("/tmp/first.sql"),
                  QUrl::fromLocalFile("/tmp/second.sql")}));
    // The https URL is skipped, and only the first local file reaches the handler; the second is
    // ignored.
    QCOMPARE(Got, QStringLiteral("/tmp/first.sql"));
    Answer = false;
    QVERIFY(!Drop({QUrl::fromLocalFile(LongName)}));
    QCOMPARE(Got, LongName.left(260));
    // Clearing the handler with nullptr turns drop acceptance off again.
    Edit.SetOnDropFiles(nullptr);
    QVERIFY(!Edit.acceptDrops());
}

// OnCaretPtChange fires once per caret move. OnSelectionChange fires only when the selection
// changes, not when an empty selection stays empty.
void CodeEditTest::notifications() {
    TCodeEdit Edit;
    Edit.SetText(QStringLiteral("abc\r\ndef"));
    int Carets = 0, Selections = 0, Keys = 0;
    Edit.OnCaretPtChange = [&](TCodeEdit&) {
        ++Carets;
    };
    Edit.OnSelectionChange = [&](TCodeEdit&) {
        ++Selections;
    };
    PressKeys(&Edit, QStringLiteral("Right Right"));
    QCOMPARE(Carets, 2);
    QCOMPARE(Selections, 0);  // empty before and after
    // Shift+Right selects "c". Right then collapses the selection and wraps to (0, 1), and End
    // moves to (3, 1).
    PressKeys(&Edit, QStringLiteral("Shift+Right Right"));
    QCOMPARE(Carets, 4);
    QCOMPARE(Selections, 2);  // made, then collapsed
    PressKeys(&Edit, QStringLiteral("End"));
    QCOMPARE(Carets, 5);
    // A key handler runs first and may take the key.
    Edit.OnKeyDown = [&](TCodeEdit&, QKeyEvent& E) {
        ++Keys;
        return E.key() == Qt::Key_Right;
    };
    PressKeys(&Edit, QStringLiteral("Right Up"));
    QCOMPARE(Keys, 2);
    QCOMPARE(QPoint(Edit.CaretX(), Edit.CaretY()), QPoint(3, 0));
}

// The interface reports the EditableText role, multi-line and read-only states, and the full
// Text() including CRLFs. Its offsets index Text().
void CodeEditTest::accessibility() {
    QWidget Window;
    auto* Edit = new TCodeEdit(&Window);
    Edit->setAccessibleName(QStringLiteral("Source object"));
    Edit->SetText(QStringLiteral("select 1\r\nGO"));
    Window.show();
    QAccessibleInterface* Iface = QAccessible::queryAccessibleInterface(Edit);
    QVERIFY(Iface);
    QCOMPARE(Iface->role(), QAccessible::EditableText);
    QCOMPARE(Iface->text(QAccessible::Name), QStringLiteral("Source object"));
    QVERIFY(Iface->state().multiLine);
    QAccessibleTextInterface* Text = Iface->textInterface();
    QVERIFY(Text);
    QCOMPARE(Text->characterCount(), Edit->Text().size());
    QCOMPARE(Text->text(0, Text->characterCount()), Edit->Text());
    // Text() is "select 1\r\nGO\r\n", so offsets 7 to 12 cover "1", the break and "GO".
    QCOMPARE(Text->text(7, 12), QStringLiteral("1\r\nGO"));
    Edit->SetCaretPos(1, 1);
    // Row 1 starts at offset 10 (8 characters plus 2), so column 1 is offset 11.
    QCOMPARE(Text->cursorPosition(), 11);
    Text->setSelection(0, 0, 6);
    QCOMPARE(Edit->SelText(), QStringLiteral("select"));
    int Start = -1, End = -1;
    Text->selection(0, &Start, &End);
    QCOMPARE(QPair(Start, End), QPair(0, 6));
    Edit->SetReadOnly(true);
    QVERIFY(Iface->state().readOnly);
}

// QTEST_MAIN creates the QApplication that widgets and the clipboard need, then runs every test
// slot in order.
QTEST_MAIN(CodeEditTest)
#include "CodeEditTest.moc"

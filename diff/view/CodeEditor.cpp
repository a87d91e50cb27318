/*
 * A single-file text editing widget built on a Qt scroll area, with a line store (TLines), an undo
 * list (TUndo) and a bridge for assistive technology. TLines holds each line with its own record
 * of length, colour, tag, modified flag and offset. Offsets are positions in a text where every
 * line, the last one too, ends in CR LF, and the store calls back into its owning TCodeEdit after
 * each change. Every edit runs Edit, then ApplyEdit, then RemoveRange and InsertAt, and lands as
 * TLines calls while an undo item is recorded. The caret is kept as a row and column, and the
 * selection anchor as an offset. BeginUpdate and EndUpdate batch the store's work and must be
 * balanced, so the offset fix and the owner's LinesChanged happen once per batch.
 */
#include "diff/view/CodeEditor.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

namespace qm {

namespace {

// The two-character break every stored line is counted as ending with; each line adds its length
// plus 2 to the offsets.
const QString kCrLf = QStringLiteral("\r\n");

// Splits at CR LF, LF or CR; a break at the very end adds no empty line.
QStringList SplitLines(const QString& Text) {
    QStringList Result;
    qsizetype Start = 0;
    const qsizetype N = Text.size();
    // For example, "a\r\nb\rc\n" yields "a", "b", "c"; "" yields no lines and "\n" yields one
    // empty line.
    for (qsizetype i = 0; i < N; ++i) {
        const QChar C = Text[i];
        if (C == u'\r' || C == u'\n') {
            Result.append(Text.mid(Start, i - Start));
            // A CR directly followed by LF is one break, so the LF is skipped; otherwise CR LF
            // would produce an extra empty line.
            if (C == u'\r' && i + 1 < N && Text[i + 1] == u'\n') ++i;
            Start = i + 1;
        }
    }
    if (Start < N) Result.append(Text.mid(Start));
    return Result;
}

// Any line break becomes CR LF, the break the text offsets count.
QString NormalizeBreaks(const QString& Text) {
    QString T = Text;
    // The order matters: CR LF collapses to LF first so the lone-CR pass cannot turn it into two
    // breaks. For example, "a\rb\r\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    T.replace(kCrLf, QStringLiteral("\n"));
    T.replace(u'\r', u'\n');
    T.replace(QStringLiteral("\n"), kCrLf);
    return T;
}

// Counts the digits of a non-negative value: 0 to 9 give 1 and 1234 gives 4. Negative values give
// 1.
int DecimalDigits(int Value) {
    int Digits = 1;
    while (Value >= 10) {
        Value /= 10;
        ++Digits;
    }
    return Digits;
}

// Text drawn on a fixed background: black or white, whichever reads better.
QColor ContrastText(const QColor& Background) {
    // Lightness is the HSL value in 0..1; exactly 0.5 counts as light and gets black text.
    return Background.lightnessF() >= 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

// Only ASCII letters and digits count. An underscore, an accented letter or any other non-ASCII
// character ends a word for double-click selection.
bool IsWordChar(QChar C) {
    const char16_t U = C.unicode();
    return (U >= u'A' && U <= u'Z') || (U >= u'a' && U <= u'z') || (U >= u'0' && U <= u'9');
}

// Assistive technology sees the view as a text with a caret and a selection;
// offsets are those of Text (CR LF between lines).
class TCodeEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is EditableText even when the view is read-only; state() reports read-only
    // separately.
    explicit TCodeEditAccessible(TCodeEdit* Edit) : QAccessibleWidget(Edit, QAccessible::EditableText) {}

    TCodeEdit* Edit() const { return static_cast<TCodeEdit*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType T) override {
        // Hands out the text interface so tools can query the offsets below; every other interface
        // request goes to the base class.
        if (T == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(T);
    }
    QAccessible::State state() const override {
        QAccessible::State S = QAccessibleWidget::state();
        S.editable = !Edit()->ReadOnly();
        S.readOnly = Edit()->ReadOnly();
        S.multiLine = true;
        S.selectableText = true;
        return S;
    }
    QString text(QAccessible::Text T) const override {
        // The value is the whole text with CR LF after every line, including the last, so it
        // matches the offsets used by the rest of the interface.
        if (T == QAccessible::Value) return Edit()->Text();
        return QAccessibleWidget::text(T);
    }

    void selection(int SelectionIndex, int* StartOffset, int* EndOffset) const override {
        *StartOffset = *EndOffset = 0;
        // Only selection 0 exists, and a collapsed selection reports 0..0 rather than the caret
        // position.
        if (SelectionIndex != 0 || !Edit()->HasSelection()) return;
        *StartOffset = Edit()->SelStart();
        *EndOffset = Edit()->SelEnd();
    }
    int selectionCount() const override { return Edit()->HasSelection() ? 1 : 0; }
    void addSelection(int StartOffset, int EndOffset) override { Edit()->SetSelection(StartOffset, EndOffset); }
    void removeSelection(int SelectionIndex) override {
        // Collapses the selection onto the caret, so the caret stays where it is.
        if (SelectionIndex == 0) Edit()->SetSelection(Edit()->CaretOffset(), Edit()->CaretOffset());
    }
    void setSelection(int SelectionIndex, int StartOffset, int EndOffset) override {
        if (SelectionIndex == 0) Edit()->SetSelection(StartOffset, EndOffset);
    }
    int cursorPosition() const override { return Edit()->CaretOffset(); }
    void setCursorPosition(int Position) override { Edit()->SetSelection(Position, Position); }
    QString text(int StartOffset, int EndOffset) const override { return Edit()->TextRange(StartOffset, EndOffset); }
    // The count includes the final CR LF, so the one-line text "ab" counts 4.
    int characterCount() const override { return Edit()->Lines().TextLength(); }
    QRect characterRect(int Offset) const override {
        int Row = 0, Column = 0;
        // Converts the offset to a row and column, builds the cell rectangle in viewport
        // coordinates, then maps it to screen coordinates as the interface expects.
        Edit()->PosOf(Offset, Row, Column);
        const QRect R = Edit()->CharRect(Row, Column);
        return QRect(Edit()->viewport()->mapToGlobal(R.topLeft()), R.size());
    }
    int offsetAtPoint(const QPoint& Point) const override {
        int Row = 0, Column = 0;
        // The reverse path: the screen point is mapped to the viewport, resolved to the nearest
        // character boundary, and turned into an offset.
        Edit()->PointToPos(Edit()->viewport()->mapFromGlobal(Point), Row, Column);
        return Edit()->OffsetOf(Row, Column);
    }
    // The anchor goes at the end and the caret at the start, so CaretMoved scrolls the start of
    // the substring into view and leaves the substring selected.
    void scrollToSubstring(int StartIndex, int EndIndex) override { Edit()->SetSelection(EndIndex, StartIndex); }
    QString attributes(int Offset, int* StartOffset, int* EndOffset) const override {
        *StartOffset = *EndOffset = Offset;
        return {};
    }
};

QAccessibleInterface* CodeEditAccessibleFactory(const QString& ClassName, QObject* Object) {
    // Qt calls installed factories with the object's meta-object class name, which carries the
    // namespace. Only TCodeEdit widgets get this bridge; returning null leaves every other object
    // to other factories.
    if (ClassName == QLatin1String("qm::TCodeEdit") && Object && Object->isWidgetType())
        return new TCodeEditAccessible(static_cast<TCodeEdit*>(Object));
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- TLines

const QString& TLines::Strings(int Index) const {
    // Throws ECodeEditError for any index outside 0..Count-1.
    CheckIndex(Index, false);
    return FLines[static_cast<size_t>(Index)].Text;
}

void TLines::CheckIndex(int Index, bool AllowEnd) const {
    // AllowEnd also admits Count itself, which is the position used for appending.
    if (Index < 0 || Index > Count() || (Index == Count() && !AllowEnd))
        throw ECodeEditError("TLines - list index out of bounds (" + std::to_string(Index) + ")");
}

void TLines::OffsetsChangedFrom(int Index) {
    // Lowers the stale mark. The offsets are recomputed now unless a batch is open; in that case
    // EndUpdate, or any GetLineObj, recomputes them later.
    FStaleFrom = std::min(FStaleFrom, Index);
    if (!Updating()) FixOffsets();
}

void TLines::FixOffsets() const {
    const int N = Count();
    // Each offset is the previous line's Offset plus its Length plus 2. For example, lines "ab",
    // "" and "xyz" get offsets 0, 4 and 6. Afterwards FStaleFrom equals Count, which marks every
    // offset valid.
    for (int i = std::max(FStaleFrom, 0); i < N; ++i) {
        TLineObj& Obj = FLines[static_cast<size_t>(i)].Obj;
        if (i == 0) {
            Obj.Offset = 0;
        } else {
            const TLineObj& Prev = FLines[static_cast<size_t>(i - 1)].Obj;
            Obj.Offset = Prev.Offset + Prev.Length + 2;
        }
    }
    FStaleFrom = N;
}

void TLines::Changed() {
    // During a batch the owner hears about changes only once, from EndUpdate.
    if (!Updating()) FOwner.LinesChanged();
}

int TLines::Add(const QString& S) {
    const int Index = Count();
    Insert(Index, S);
    return Index;
}

void TLines::Insert(int Index, const QString& S) {
    CheckIndex(Index, true);
    // Read before the insert, because the insert changes Count. It is true when every existing
    // offset is valid.
    const bool Clean = FStaleFrom >= Count();
    TLine Line{S, TLineObj{}};
    Line.Obj.Length = static_cast<int32_t>(S.size());
    Line.Obj.Modified = true;
    // A new line takes the editor's current colour and is flagged modified, so it paints in the
    // modified-line colour until SetModified(false).
    Line.Obj.Color = FOwner.CurrentColor();
    Line.Obj.Tag = 0;
    FLines.insert(FLines.begin() + Index, std::move(Line));
    // Inserting anywhere but the end shifts the rows below, so the per-row marks would point at
    // the wrong lines; all of them are dropped. Appending keeps them.
    if (Index != Count() - 1) FOwner.DropMarks(-1);
    if (Clean && Index == Count() - 1) {
        // Appending to a consistent store: only the new line needs an offset.
        if (Index > 0) {
            const TLineObj& Prev = FLines[static_cast<size_t>(Index - 1)].Obj;
            FLines[static_cast<size_t>(Index)].Obj.Offset = Prev.Offset + Prev.Length + 2;
        }
        FStaleFrom = Count();
    } else {
        OffsetsChangedFrom(Index);
    }
    FModified = true;
    // Lets the owner widen FLongestLine, which sets the horizontal scroll range.
    FOwner.LineStored(static_cast<int>(S.size()));
    FOwner.StoreChanged();
    Changed();
}

void TLines::Put(int Index, const QString& S) {
    CheckIndex(Index, false);
    TLine& Line = FLines[static_cast<size_t>(Index)];
    // If the length stays the same, the following offsets stay valid and no recompute is needed.
    const bool LengthChanged = Line.Obj.Length != S.size();
    Line.Text = S;
    Line.Obj.Length = static_cast<int32_t>(S.size());
    Line.Obj.Modified = true;
    FModified = true;
    if (LengthChanged) OffsetsChangedFrom(Index + 1);
    // The replaced row's marks refer to its old text, so they are dropped; other rows keep theirs.
    FOwner.DropMarks(Index);
    FOwner.LineStored(static_cast<int>(S.size()));
    FOwner.StoreChanged();
    Changed();
}

void TLines::Delete(int Index) {
    CheckIndex(Index, false);
    FLines.erase(FLines.begin() + Index);
    // Deleting a row shifts every row below it, so all marks are dropped.
    FOwner.DropMarks(-1);
    OffsetsChangedFrom(Index);
    FModified = true;
    FOwner.StoreChanged();
    Changed();
}

void TLines::Clear() {
    FLines.clear();
    // An empty store is consistent from index 0. LinesCleared then resets the caret, the scroll
    // position and the marks.
    FStaleFrom = 0;
    FOwner.LinesCleared();
    FOwner.StoreChanged();
    Changed();
}

void TLines::AddStrings(const QStringList& Strings) {
    // The batch means offsets are fixed and the owner is told once, not once per line. The catch
    // closes the batch before rethrowing so the update counter stays balanced.
    BeginUpdate();
    try {
        FLines.reserve(FLines.size() + static_cast<size_t>(Strings.size()));
        for (const QString& S : Strings) Add(S);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TLines::Assign(const TLines& Source) {
    if (&Source == this) return;
    // The history is cleared first because undo items hold offsets into the old text.
    FOwner.HistoryCleared();
    BeginUpdate();
    try {
        Clear();
        FLines.reserve(Source.FLines.size());
        for (const TLine& L : Source.FLines) {
            // Add gives the line the current colour and the modified flag. The source's colour and
            // tag then overwrite them, and SetModified(false) below clears the flags.
            const int i = Add(L.Text);
            TLineObj& Obj = FLines[static_cast<size_t>(i)].Obj;
            Obj.Color = L.Obj.Color;
            Obj.Tag = L.Obj.Tag;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    SetModified(false);
}

void TLines::Assign(const QStringList& Source) {
    FOwner.HistoryCleared();
    BeginUpdate();
    try {
        Clear();
        AddStrings(Source);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    SetModified(false);
}

void TLines::AddObject(const QString&, TLineObj*) {
    // Always throws: each line carries its own TLineObj, and none can be attached from outside.
    throw ECodeEditError("TLines.AddObject - invalid method");
}

TLineObj& TLines::GetLineObj(int Index) {
    if (Index < 0 || Index >= Count()) throw ECodeEditError("TLines.GetLineObj() - index out of bounds.");
    // The offsets are fixed before returning, so Offset is current even inside a batch.
    FixOffsets();
    return FLines[static_cast<size_t>(Index)].Obj;
}

const TLineObj& TLines::GetLineObj(int Index) const {
    // The const overload reuses the non-const one; the only state that changes is the cached
    // offsets.
    return const_cast<TLines*>(this)->GetLineObj(Index);
}

void TLines::SetModified(bool Value) {
    if (Value == FModified) return;
    FModified = Value;
    // Every line's flag follows the store flag, so clearing it makes each line paint in its own
    // colour again.
    for (TLine& L : FLines) L.Obj.Modified = Value;
    Changed();
}

void TLines::BeginUpdate() {
    ++FUpdateCount;
}

void TLines::EndUpdate() {
    // An unmatched EndUpdate is ignored, so the counter never goes negative.
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0) {
        FixOffsets();
        FOwner.LinesChanged();
    }
}

QString TLines::Text() const {
    qsizetype Size = 0;
    // Each line, the last one too, is followed by CR LF, so the reserved size equals TextLength.
    for (const TLine& L : FLines) Size += L.Text.size() + 2;
    QString Result;
    Result.reserve(Size);
    for (const TLine& L : FLines) {
        Result += L.Text;
        Result += kCrLf;
    }
    return Result;
}

QStringList TLines::ToStringList() const {
    QStringList Result;
    Result.reserve(Count());
    for (const TLine& L : FLines) Result.append(L.Text);
    return Result;
}

int TLines::TextLength() const {
    // An empty store has length 0, not 2.
    if (FLines.empty()) return 0;
    FixOffsets();
    const TLineObj& Last = FLines.back().Obj;
    return Last.Offset + Last.Length + 2;
}

int TLines::LineAtOffset(int Offset) const {
    if (FLines.empty()) return 0;
    FixOffsets();
    auto It = std::upper_bound(FLines.begin(), FLines.end(), Offset,
                               [](int Off, const TLine& L) { return Off < L.Obj.Offset; });
    if (It == FLines.begin()) return 0;
    return static_cast<int>(It - FLines.begin()) - 1;
}

// ---------------------------------------------------------------- TUndo

void TUndo::Add(TUndoItem Item) {
    // A new item discards every undone item after the current position, so redo is no longer
    // possible.
    FItems.erase(FItems.begin() + FPosition, FItems.end());
    // When the list is full the oldest item is dropped before the new one is added.
    if (Count() >= MaxItems) FItems.pop_front();
    FItems.push_back(std::move(Item));
    FPosition = Count();
}

void TUndo::Clear() {
    FItems.clear();
    FPosition = 0;
}

const TUndoItem& TUndo::StepBack() {
    if (!CanUndo()) throw ECodeEditError("TUndo - nothing to undo");
    // Position counts the applied items. Undo returns the last applied item and steps back one;
    // StepForward returns the item at Position and steps forward.
    return FItems[static_cast<size_t>(--FPosition)];
}

const TUndoItem& TUndo::StepForward() {
    if (!CanRedo()) throw ECodeEditError("TUndo - nothing to redo");
    return FItems[static_cast<size_t>(FPosition++)];
}

// ---------------------------------------------------------------- TCodeEdit

QFont FixedPitchFont(int PointSize) {
    const auto fixed = [PointSize](QFont F) {
        F.setPointSize(PointSize);
        F.setFixedPitch(true);
        return F;
    };
    QFont courier = fixed(QFont(QStringLiteral("Courier New")));
    courier.setStyleHint(QFont::TypeWriter);
    // QFontInfo describes the font that was actually matched, so this checks that a fixed-pitch
    // face was found instead of trusting the requested family name.
    if (QFontInfo(courier).fixedPitch()) return courier;
    QFont mono = fixed(QFont(QStringLiteral("Monospace")));
    mono.setStyleHint(QFont::Monospace);
    if (QFontInfo(mono).fixedPitch()) return mono;
    const QFont system = fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (QFontInfo(system).fixedPitch()) return system;
    // A font set without a monospace alias: any installed fixed-pitch family.
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family)) return fixed(QFont(family));
    // Last resort: the system fixed font is returned even if it did not report fixed pitch.
    return system;
}

TCodeEdit::TCodeEdit(QWidget* Parent) : QAbstractScrollArea(Parent), FLines(*this) {
    // The static local makes the factory install once per process, however many editors are
    // created.
    static const bool FactoryInstalled = [] {
        QAccessible::installFactory(CodeEditAccessibleFactory);
        return true;
    }();
    (void)FactoryInstalled;

    setFocusPolicy(Qt::StrongFocus);
    // Input methods are off; all text arrives through the key events' text in keyPressEvent.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // With both bars always shown, the viewport size does not depend on the content, so
    // RecomputeVisible results only change on resize or font change.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::StyledPanel);
    resize(80, 200);

    setFont(FixedPitchFont(10));
    // FontChanged derives the character width and line height that all the geometry below divides
    // by.
    FontChanged();

    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int A) { OnVScrollAction(A); });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int A) { OnHScrollAction(A); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
        // Bar values are rows shifted right by FScrollScale. FSettingBars skips values the editor
        // set itself, and the equality test avoids scrolling to the top row already shown.
        if (!FSettingBars && V != (FTopLine >> FScrollScale)) ScrollToTop(V << FScrollScale);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
        if (!FSettingBars && V != FLeftChar) ScrollToLeft(V);
    });

    // Each toggle takes half the system flash time, so one on-off cycle is one flash, with a floor
    // of 100 ms.
    FCaretTimer.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
    connect(&FCaretTimer, &QTimer::timeout, this, [this] {
        FCaretVisible = !FCaretVisible;
        // Repaints only the caret's cell plus a 2-pixel margin, and only when the caret row is at
        // or near the visible rows.
        if (FCaretY >= FTopLine && FCaretY <= FTopLine + FVisibleRows + 1)
            viewport()->update(CharRect(FCaretY, FCaretX).adjusted(-2, -2, 2, 2));
    });

    // Sets up the gutter, caret clamping and scroll bars for the empty store.
    LinesChanged();
}

TCodeEdit::~TCodeEdit() = default;

void TCodeEdit::SetText(const QString& Value) {
    // An outer batch, so Clear and every added line end in one offset fix and one LinesChanged.
    // Clear also resets caret, scroll position and marks through LinesCleared.
    FLines.BeginUpdate();
    try {
        FLines.Clear();
        // This is the QString SplitLines of this file, which accepts CR, LF or CR LF breaks.
        FLines.AddStrings(SplitLines(Value));
    } catch (...) {
        FLines.EndUpdate();
        throw;
    }
    FLines.EndUpdate();
}

void TCodeEdit::SetColor(TColor Value) {
    if (Value == FColor) return;
    // Lines still in the old default colour follow the new one; lines with any other colour keep
    // it.
    for (int i = 0; i < FLines.Count(); ++i) {
        TLineObj& Obj = FLines.GetLineObj(i);
        if (Obj.Color == FColor) Obj.Color = Value;
    }
    FColor = Value;
    viewport()->update();
}

void TCodeEdit::SetModifiedLineColor(TColor Value) {
    FModifiedLineColor = Value;
    viewport()->update();
}

void TCodeEdit::SetAutoLineNum(bool Value) {
    FAutoLineNum = Value;
    // Switching it off leaves the current gutter width unchanged.
    if (Value) UpdateGutterForLines();
    viewport()->update();
}

void TCodeEdit::SetGutterWidth(int Value) {
    // Negative widths become 0; a width of 0 skips all gutter painting.
    FGutterWidth = std::max(0, Value);
    RecomputeVisible();
    UpdateScrollBars();
    viewport()->update();
}

void TCodeEdit::SetReadOnly(bool Value) {
    FReadOnly = Value;
    viewport()->update();
}

void TCodeEdit::SetBorderSingle(bool Value) {
    FBorderSingle = Value;
    setFrameShape(Value ? QFrame::StyledPanel : QFrame::NoFrame);
    SetAutoSize(FAutoSize);
}

void TCodeEdit::SetAutoSize(bool Value) {
    FAutoSize = Value;
    if (FAutoSize && FBorderSingle) {
        // Fixes the height to exactly one text line plus the frame, the top margin and the
        // horizontal bar. Otherwise the height constraints are lifted.
        setFixedHeight(FLineHeight + 2 * frameWidth() + TopMargin + horizontalScrollBar()->sizeHint().height());
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

int TCodeEdit::GutterWidthFor(int LineCount) const {
    // One extra character of room beyond the digits. For example, 1234 lines with 8-pixel
    // characters give (4 + 1) × 8 = 40.
    return (DecimalDigits(LineCount) + 1) * FCharWidth;
}

void TCodeEdit::UpdateGutterForLines() {
    if (FAutoLineNum) SetGutterWidth(GutterWidthFor(FLines.Count()));
}

void TCodeEdit::LinesChanged() {
    // Runs after every unbatched change and at the end of each batch.
    UpdateGutterForLines();
    ClampCaret();
    UpdateScrollBars();
    viewport()->update();
}

void TCodeEdit::LinesCleared() {
    FMarks.clear();
    // The longest-line width restarts from its initial value. LineStored only ever raises it, so
    // without this a cleared store would keep the old width.
    FLongestLine = 60;
    if (FAutoLineNum) FGutterWidth = 20;
    FTopLine = 0;
    FLeftChar = 0;
    FCaretX = 0;
    FCaretY = 0;
    FDesiredX = 0;
    FAnchor = 0;
}

void TCodeEdit::DropMarks(int Row) {
    if (FMarks.empty()) return;
    // A row of -1 means all rows, used when rows shift; any other row drops only that row's marks.
    if (Row < 0)
        FMarks.clear();
    else
        FMarks.erase(Row);
}

void TCodeEdit::SetLineMarks(int Row, std::vector<TCharRange> Marks) {
    // Rows outside the store are ignored, and an empty vector removes the row's entry.
    if (Row < 0 || Row >= FLines.Count()) return;
    if (Marks.empty())
        FMarks.erase(Row);
    else
        FMarks[Row] = std::move(Marks);
    // Only a row in sight needs painting again.
    if (Row >= FTopLine && Row <= FTopLine + FVisibleRows) viewport()->update();
}

const std::vector<TCharRange>& TCodeEdit::LineMarks(int Row) const {
    // A static empty vector lets callers hold a reference even for unmarked rows.
    static const std::vector<TCharRange> None;
    const auto It = FMarks.find(Row);
    return It == FMarks.end() ? None : It->second;
}

void TCodeEdit::ClearMarks() {
    if (FMarks.empty()) return;
    FMarks.clear();
    viewport()->update();
}

void TCodeEdit::SetMarkColor(TColor Value) {
    if (Value == FMarkColor) return;
    FMarkColor = Value;
    viewport()->update();
}

void TCodeEdit::LineStored(int Length) {
    // The value only grows; shortening or deleting lines does not lower it until the store is
    // cleared.
    FLongestLine = std::max(FLongestLine, Length);
}

void TCodeEdit::FontChanged() {
    const QFontMetrics FM(font());
    // Both values are at least 1 because the geometry divides by them.
    FCharWidth = std::max(1, FM.averageCharWidth());
    FLineHeight = std::max(1, FM.height() + std::max(0, FM.leading()));
    // Every glyph advances exactly CharWidth, so columns stay on the grid the
    // caret, the selection and the mouse use, at any device pixel ratio.
    FPaintFont = font();
    FPaintFont.setKerning(false);
    // Measured with kerning off. For example, an average width of 8 and an 'M' advance of 8.4 give
    // a letter spacing of -0.4.
    const qreal Advance = QFontMetricsF(FPaintFont).horizontalAdvance(QLatin1Char('M'));
    if (std::abs(Advance - FCharWidth) > 0.001)
        FPaintFont.setLetterSpacing(QFont::AbsoluteSpacing, FCharWidth - Advance);
    RecomputeVisible();
    UpdateGutterForLines();
    SetAutoSize(FAutoSize);
    UpdateScrollBars();
    viewport()->update();
}

void TCodeEdit::RecomputeVisible() {
    // FVisibleRows is one less than the whole rows that fit, and painting goes to that index
    // inclusive. For example, 160 pixels below the margin with 16-pixel lines gives 9, so rows
    // 0..9 are drawn.
    FVisibleRows = (viewport()->height() - TopMargin) / FLineHeight - 1;
    FVisibleColumns = (viewport()->width() - FGutterWidth - TextMargin) / FCharWidth - 1;
}

void TCodeEdit::UpdateScrollBars() {
    const int Count = FLines.Count();
    int Scale = 0;
    // The count is halved until it drops below 32767, so the shifted range fits the slider. For
    // example, 100000 becomes 50000 and then 25000, so Scale is 2 and the bar moves in steps of 4
    // rows.
    for (int n = Count; n >= 32767; n >>= 1) ++Scale;
    FScrollScale = Scale;
    const int MaxTop = MaxTopLine();
    const int Page = std::max(1, viewport()->height() / FLineHeight);
    const int HPage = std::max(1, (viewport()->width() - FGutterWidth) / FCharWidth);
    // Lets the longest line scroll 3 columns past the point where its end meets the right edge.
    const int MaxLeft = std::max(0, FLongestLine - HPage + 3);

    // The setters below emit valueChanged; this flag keeps the connected handlers from scrolling
    // again.
    FSettingBars = true;
    QScrollBar* V = verticalScrollBar();
    V->setRange(0, MaxTop >> Scale);
    V->setPageStep(std::max(1, Page >> Scale));
    V->setSingleStep(1);
    V->setValue(FTopLine >> Scale);
    QScrollBar* H = horizontalScrollBar();
    H->setRange(0, MaxLeft);
    H->setPageStep(HPage);
    H->setSingleStep(1);
    H->setValue(FLeftChar);
    FSettingBars = false;
}

int TCodeEdit::MaxTopLine() const {
    // For example, 100 lines with FVisibleRows 9 give a maximum top of 92. Empty or short stores
    // give 0.
    return std::max(0, FLines.Count() - std::max(0, FVisibleRows) + 1);
}

void TCodeEdit::ScrollToTop(int Row) {
    const int MaxTop = MaxTopLine();
    // Out-of-range rows are clamped. An unchanged top emits nothing and causes no repaint.
    Row = std::clamp(Row, 0, MaxTop);
    if (Row == FTopLine) return;
    FTopLine = Row;
    UpdateScrollBars();
    // OnScroll lets a coupled view follow this one.
    if (OnScroll) OnScroll(*this);
    viewport()->update();
}

void TCodeEdit::ScrollToLeft(int Column) {
    const int HPage = std::max(1, (viewport()->width() - FGutterWidth) / FCharWidth);
    Column = std::clamp(Column, 0, std::max(0, FLongestLine - HPage + 3));
    if (Column == FLeftChar) return;
    FLeftChar = Column;
    UpdateScrollBars();
    if (OnScroll) OnScroll(*this);
    viewport()->update();
}

void TCodeEdit::SetTopLine(int Row) {
    if (Row == FTopLine) return;
    // Rounds down to a multiple of 2^FScrollScale so the top matches a bar position. For example,
    // with a scale of 2, row 10 becomes 8.
    ScrollToTop((std::max(0, Row) >> FScrollScale) << FScrollScale);
}

void TCodeEdit::SetLeftChar(int Column) {
    ScrollToLeft(Column);
}

void TCodeEdit::OnVScrollAction(int Action) {
    QScrollBar* V = verticalScrollBar();
    // This page excludes TopMargin, unlike the page step set in UpdateScrollBars.
    const int Page = std::max(1, (viewport()->height() - TopMargin) / FLineHeight);
    int Target = FTopLine;
    switch (Action) {
        case QAbstractSlider::SliderSingleStepAdd: Target = FTopLine + 1; break;
        case QAbstractSlider::SliderSingleStepSub: Target = FTopLine - 1; break;
        case QAbstractSlider::SliderPageStepAdd: Target = FTopLine + Page; break;
        case QAbstractSlider::SliderPageStepSub: Target = FTopLine - Page; break;
        case QAbstractSlider::SliderToMinimum: Target = 0; break;
        // Aims past the end; ScrollToTop clamps the value to MaxTopLine.
        case QAbstractSlider::SliderToMaximum: Target = FLines.Count(); break;
        // The slider position is in bar units, so it is shifted back into rows.
        case QAbstractSlider::SliderMove: Target = V->sliderPosition() << FScrollScale; break;
        default: return;
    }
    ScrollToTop(Target);
    // The slider applies its own position after this; make it ours.
    V->setSliderPosition(FTopLine >> FScrollScale);
}

void TCodeEdit::OnHScrollAction(int Action) {
    QScrollBar* H = horizontalScrollBar();
    const int Page = std::max(1, (viewport()->width() - FGutterWidth) / FCharWidth);
    int Target = FLeftChar;
    switch (Action) {
        case QAbstractSlider::SliderSingleStepAdd: Target = FLeftChar + 1; break;
        case QAbstractSlider::SliderSingleStepSub: Target = FLeftChar - 1; break;
        case QAbstractSlider::SliderPageStepAdd: Target = FLeftChar + Page; break;
        case QAbstractSlider::SliderPageStepSub: Target = FLeftChar - Page; break;
        case QAbstractSlider::SliderToMinimum: Target = 0; break;
        // Aims at the longest line; ScrollToLeft clamps it to the horizontal range.
        case QAbstractSlider::SliderToMaximum: Target = FLongestLine; break;
        case QAbstractSlider::SliderMove: Target = H->sliderPosition(); break;
        default: return;
    }
    ScrollToLeft(Target);
    H->setSliderPosition(FLeftChar);
}

void TCodeEdit::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    const int OldRows = FVisibleRows, OldColumns = FVisibleColumns;
    const int OldTop = FTopLine, OldLeft = FLeftChar;
    RecomputeVisible();
    const int Count = FLines.Count();
    // Growing past the end of the text pulls the top row up so no blank rows show below the last
    // line. Shrinking keeps the scroll position.
    if (FVisibleRows > OldRows && FTopLine + FVisibleRows > Count) FTopLine = std::max(0, Count - FVisibleRows);
    if (FVisibleColumns > OldColumns && FLeftChar + FVisibleColumns > FLongestLine)
        FLeftChar = std::max(0, FLongestLine - FVisibleColumns);
    UpdateScrollBars();
    // A coupled view follows this one when the growth moved the top row.
    if ((FTopLine != OldTop || FLeftChar != OldLeft) && OnScroll) OnScroll(*this);
}

// ---------------------------------------------------------------- geometry

int TCodeEdit::OffsetOf(int Row, int Column) const {
    // An empty store gives 0. Rows and columns are clamped, so a column past the end gives the
    // line's end, before its CR LF.
    if (FLines.Count() == 0) return 0;
    Row = std::clamp(Row, 0, FLines.Count() - 1);
    const TLineObj& Obj = FLines.GetLineObj(Row);
    return Obj.Offset + std::clamp(Column, 0, static_cast<int>(Obj.Length));
}

void TCodeEdit::PosOf(int Offset, int& Row, int& Column) const {
    Row = 0;
    Column = 0;
    if (FLines.Count() == 0) return;
    // The inverse of OffsetOf: an offset inside a CR LF gives the end of that line, and a negative
    // offset is treated as 0.
    Row = FLines.LineAtOffset(std::max(0, Offset));
    const TLineObj& Obj = FLines.GetLineObj(Row);
    Column = std::clamp(Offset - Obj.Offset, 0, static_cast<int>(Obj.Length));
}

QString TCodeEdit::TextRange(int From, int To) const {
    QString Result;
    if (To <= From || FLines.Count() == 0) return Result;
    for (int Row = FLines.LineAtOffset(std::max(0, From)); Row < FLines.Count(); ++Row) {
        const TLineObj& Obj = FLines.GetLineObj(Row);
        if (Obj.Offset >= To) break;
        const QString& S = FLines[Row];
        // A and B are From and To relative to the line start; they span the text plus two break
        // characters, and positions Length and Length+1 come out as CR and LF. For example, "ab",
        // "cd" with From 1 and To 5 gives "b\r\nc".
        const int A = std::max(From, static_cast<int>(Obj.Offset)) - Obj.Offset;
        const int B = std::min(To, Obj.Offset + Obj.Length + 2) - Obj.Offset;
        if (A < Obj.Length) Result += S.mid(A, std::min(B, static_cast<int>(Obj.Length)) - A);
        for (int i = std::max(A, static_cast<int>(Obj.Length)); i < B; ++i) Result += (i == Obj.Length) ? u'\r' : u'\n';
    }
    return Result;
}

int TCodeEdit::ExpandedColumn(int Row, int Column) const {
    if (Row < 0 || Row >= FLines.Count()) return Column;
    const QString& S = FLines[Row];
    const int N = std::min(Column, static_cast<int>(S.size()));
    int E = 0;
    // A tab counts as a flat TabWidth columns, not up to the next stop, and each column past the
    // end adds one. For example, "\tx" at column 2 gives TabWidth + 1.
    for (int i = 0; i < N; ++i) E += S[i] == u'\t' ? TabWidth : 1;
    return E + (Column - N);
}

QString TCodeEdit::ExpandedLine(int Row) const {
    QString S = FLines[Row];
    // Uses the same flat expansion, so the painted columns match ExpandedColumn.
    if (S.contains(u'\t')) S.replace(u'\t', QString(TabWidth, u' '));
    return S;
}

void TCodeEdit::PointToPos(const QPoint& Point, int& Row, int& Column) const {
    const int Count = FLines.Count();
    Row = 0;
    Column = 0;
    if (Count == 0) return;
    const int Y = Point.y() - TopMargin;
    // Floor division, so a point just above the top margin gives the row above rather than
    // rounding toward zero to the top row. For example, a line height of 16 and Y = -1 give
    // FTopLine - 1.
    Row = (Y < 0 ? (Y - FLineHeight + 1) / FLineHeight : Y / FLineHeight) + FTopLine;
    // A point below the last line puts the position at the end of the last line.
    if (Row >= Count) {
        Row = Count - 1;
        Column = FLines.GetLineObj(Row).Length;
        return;
    }
    Row = std::max(0, Row);
    const QString& S = FLines[Row];
    const double Target = static_cast<double>(Point.x() - FGutterWidth - TextMargin) / FCharWidth + FLeftChar;
    double E = 0;
    for (int i = 0; i < S.size(); ++i) {
        const int W = S[i] == u'\t' ? TabWidth : 1;
        // Picks the nearest boundary: the left half of a character puts the position before it.
        // With plain characters, a Target of 2.4 gives column 2 and 2.6 gives column 3.
        if (Target < E + W / 2.0) {
            Column = i;
            return;
        }
        E += W;
    }
    Column = static_cast<int>(S.size());
}

QRect TCodeEdit::CharRect(int Row, int Column) const {
    // Viewport coordinates; a column left of FLeftChar gives an x inside the gutter or below 0.
    const int X = FGutterWidth + TextMargin + (ExpandedColumn(Row, Column) - FLeftChar) * FCharWidth;
    const int Y = (Row - FTopLine) * FLineHeight + TopMargin;
    return QRect(X, Y, FCharWidth, FLineHeight);
}

// ---------------------------------------------------------------- painting

QColor TCodeEdit::RowColor(int Row) const {
    const TLineObj& Obj = FLines.GetLineObj(Row);
    // The modified flag overrides the line's own colour.
    return Q(Obj.Modified ? FModifiedLineColor : Obj.Color);
}

void TCodeEdit::paintEvent(QPaintEvent*) {
    QPainter P(viewport());
    const int W = viewport()->width();
    const int H = viewport()->height();
    // The gutter colour shows whether the view has focus.
    const QColor Gutter = Q(hasFocus() ? FocusedGutterColor : GutterColor);

    P.fillRect(QRect(FGutterWidth, 0, std::max(0, W - FGutterWidth), H), Q(FColor));
    if (FGutterWidth > 0) P.fillRect(QRect(0, 0, FGutterWidth, H), Gutter);

    const int Count = FLines.Count();
    P.setFont(FPaintFont);
    // The inclusive bound draws FVisibleRows + 1 rows, and the last one may be partly cut off.
    for (int i = 0; i <= FVisibleRows && FTopLine + i < Count; ++i) {
        const int L = FTopLine + i;
        const int Y = TopMargin + i * FLineHeight;
        if (i == 0) {
            // The top-margin strip takes the colour of the row scrolled off above it, so a
            // coloured block looks unbroken at the top edge.
            const QColor Strip = FTopLine > 0 ? RowColor(FTopLine - 1) : Q(FColor);
            P.fillRect(QRect(FGutterWidth, 0, std::max(0, W - FGutterWidth), TopMargin), Strip);
        }
        if (FGutterWidth > 0) {
            if (FAutoLineNum) {
                P.setPen(ContrastText(Gutter));
                // Line numbers are 1-based and right-aligned, TextMargin away from the gutter
                // edge.
                P.drawText(QRect(0, Y, FGutterWidth - TextMargin, FLineHeight), Qt::AlignRight | Qt::AlignTop,
                           QString::number(L + 1));
            } else if (OnPaintLeftMargin) {
                P.save();
                P.setBrush(Gutter);
                P.setPen(ContrastText(Gutter));
                // The handler gets the gutter brush and pen, its rectangle, the 1-based number and
                // the line's tag. save and restore undo any painter changes it makes.
                OnPaintLeftMargin(*this, P, QRect(0, Y, FGutterWidth - 3, FLineHeight), L + 1,
                                  FLines.GetLineObj(L).Tag);
                P.restore();
                P.setFont(FPaintFont);
            }
        }
        PaintRow(P, L, Y);
    }

    // A 2-pixel separator at the gutter's right edge, drawn after the rows so they cannot cover
    // it.
    if (FGutterWidth > 0) {
        P.setPen(Q(clGray));
        P.drawLine(FGutterWidth - 1, 0, FGutterWidth - 1, H);
        P.setPen(Q(clSilver));
        P.drawLine(FGutterWidth - 2, 0, FGutterWidth - 2, H);
    }

    // The caret shows only when focused, editable and in the "on" blink phase, with its row not
    // above the view and its column not left of it.
    if (hasFocus() && !FReadOnly && FCaretVisible && FCaretY >= FTopLine &&
        ExpandedColumn(FCaretY, FCaretX) >= FLeftChar) {
        const QRect R = CharRect(FCaretY, FCaretX);
        const QColor Back = FCaretY < Count ? RowColor(FCaretY) : Q(FColor);
        // A 2-pixel bar inset 1 pixel top and bottom, in the colour that contrasts with the row
        // background.
        P.fillRect(QRect(R.x(), R.y() + 1, 2, FLineHeight - 2), ContrastText(Back));
    }
}

void TCodeEdit::PaintRow(QPainter& P, int Row, int Y) {
    const int W = viewport()->width();
    const TLineObj& Obj = FLines.GetLineObj(Row);
    const TColor BackValue = Obj.Modified ? FModifiedLineColor : Obj.Color;
    const QColor Back = Q(BackValue);
    const QRect RowRect(FGutterWidth, Y, std::max(0, W - FGutterWidth), FLineHeight);
    P.fillRect(RowRect, Back);

    // Unchanged rows follow the theme's text colour; rows on a fixed colour
    // keep their text readable on it.
    const QColor Fore = (BackValue & clSystemColor) ? palette().color(QPalette::Text) : ContrastText(Back);
    const QString Text = ExpandedLine(Row);
    const int TextX = FGutterWidth + TextMargin;
    // Two extra columns, so a partly visible character at the right edge is still drawn.
    const int Columns = std::max(0, FVisibleColumns) + 2;
    const QFontMetrics FM(FPaintFont);
    const int Baseline = Y + FM.ascent();

    // Selection in expanded columns, limited to this line's text.
    int SelFrom = 0, SelTo = 0;
    if (HasSelection()) {
        const int S = SelStart(), E = SelEnd();
        // The selection must overlap the line's text. The break characters are never highlighted,
        // and a selection that only starts at the line's end gives an empty run.
        if (S <= Obj.Offset + Obj.Length && E > Obj.Offset) {
            SelFrom = ExpandedColumn(Row, std::max(0, S - Obj.Offset));
            SelTo = ExpandedColumn(Row, std::min(static_cast<int>(Obj.Length), E - Obj.Offset));
        }
    }

    P.save();
    // Clipping keeps the fills and text out of the gutter and the neighbouring rows.
    P.setClipRect(RowRect);
    // Marked stretches lie on the row's colour, under the text and selection.
    if (const auto It = FMarks.find(Row); It != FMarks.end()) {
        const QColor Mark = Q(FMarkColor);
        for (const TCharRange& R : It->second) {
            const int From = std::max(ExpandedColumn(Row, R.Start), FLeftChar);
            const int To = std::min(ExpandedColumn(Row, R.Start + R.Length), FLeftChar + Columns);
            if (To > From)
                P.fillRect(QRect(TextX + (From - FLeftChar) * FCharWidth, Y, (To - From) * FCharWidth, FLineHeight),
                           Mark);
        }
    }
    // Draws expanded columns From..To, clipped to the view. The x position is the column count
    // times FCharWidth, which holds because FPaintFont advances exactly one cell per glyph.
    auto DrawPart = [&](int From, int To, const QColor& Pen, const QColor* Fill) {
        From = std::max(From, FLeftChar);
        To = std::min(To, FLeftChar + Columns);
        if (To <= From) return;
        const int X = TextX + (From - FLeftChar) * FCharWidth;
        if (Fill) P.fillRect(QRect(X, Y, (To - From) * FCharWidth, FLineHeight), *Fill);
        P.setPen(Pen);
        P.drawText(X, Baseline, Text.mid(From, To - From));
    };
    const int End = static_cast<int>(Text.size());
    if (SelTo > SelFrom) {
        // Without focus the selection is shown in grey.
        const QColor SelBack = hasFocus() ? palette().color(QPalette::Highlight) : Q(clSilver);
        const QColor SelFore = palette().color(QPalette::HighlightedText);
        // Three runs: the text before the selection, the highlighted part and the text after it.
        DrawPart(0, SelFrom, Fore, nullptr);
        DrawPart(SelFrom, SelTo, SelFore, &SelBack);
        DrawPart(SelTo, End, Fore, nullptr);
    } else {
        DrawPart(0, End, Fore, nullptr);
    }
    P.restore();
}

// ---------------------------------------------------------------- caret and selection

int TCodeEdit::CaretOffset() const {
    return OffsetOf(FCaretY, FCaretX);
}

int TCodeEdit::SelStart() const {
    // The selection spans anchor and caret in either order.
    return std::min(FAnchor, CaretOffset());
}

int TCodeEdit::SelEnd() const {
    return std::max(FAnchor, CaretOffset());
}

QString TCodeEdit::SelText() const {
    return TextRange(SelStart(), SelEnd());
}

void TCodeEdit::ClampCaret() {
    const int Count = FLines.Count();
    if (Count == 0) {
        FCaretX = FCaretY = 0;
        FAnchor = 0;
        return;
    }
    FCaretY = std::clamp(FCaretY, 0, Count - 1);
    FCaretX = std::clamp(FCaretX, 0, static_cast<int>(FLines.GetLineObj(FCaretY).Length));
    // TextLength - 2 is the end of the last line's text, so the anchor never lies inside the final
    // CR LF.
    FAnchor = std::clamp(FAnchor, 0, std::max(0, FLines.TextLength() - 2));
}

void TCodeEdit::SetCaretPos(int Column, int Row) {
    FCaretX = Column;
    FCaretY = Row;
    ClampCaret();
    // Collapses the selection and resets the remembered column for Up and Down.
    FDesiredX = FCaretX;
    FAnchor = CaretOffset();
    CaretMoved();
}

void TCodeEdit::SetSelection(int Anchor, int Caret) {
    int Row = 0, Column = 0;
    // The anchor goes through PosOf and OffsetOf, so an offset inside a CR LF or past the end
    // snaps to a line end. For example, with "ab", "cd", anchor 3 becomes 2.
    PosOf(Anchor, Row, Column);
    FAnchor = OffsetOf(Row, Column);
    PosOf(Caret, FCaretY, FCaretX);
    FDesiredX = FCaretX;
    CaretMoved();
}

void TCodeEdit::SelectAll() {
    const int Last = FLines.Count() - 1;
    if (Last < 0) return;
    FAnchor = 0;
    FCaretY = Last;
    // Anchor at 0 and caret at the end of the last line; the empty store is left alone.
    FCaretX = FLines.GetLineObj(Last).Length;
    FDesiredX = FCaretX;
    CaretMoved();
}

void TCodeEdit::MoveCaret(int Column, int Row, bool Extend) {
    FCaretY = Row;
    FCaretX = Column;
    ClampCaret();
    // Extend keeps the anchor for shift-moves. FDesiredX is not touched here, so Up and Down keep
    // the remembered column.
    if (!Extend) FAnchor = CaretOffset();
    CaretMoved();
}

void TCodeEdit::MoveToOffset(int Offset, bool Extend) {
    int Row = 0, Column = 0;
    PosOf(Offset, Row, Column);
    MoveCaret(Column, Row, Extend);
    FDesiredX = FCaretX;
}

void TCodeEdit::CaretMoved() {
    // Scrolling comes first so the repaint uses the new top row and left column.
    ScrollCaretIntoView();
    FCaretVisible = true;
    // The blink restarts so the caret is solid right after each move.
    if (hasFocus() && !FReadOnly) FCaretTimer.start();
    NotifyChanges();
    viewport()->update();
}

void TCodeEdit::ScrollCaretIntoView() {
    // Horizontal scrolling uses expanded columns and vertical scrolling uses rows. Each scrolls
    // only enough to bring the caret to the nearest edge.
    const int Column = ExpandedColumn(FCaretY, FCaretX);
    const int Cols = std::max(0, FVisibleColumns);
    if (Column < FLeftChar)
        ScrollToLeft(Column);
    else if (Column > FLeftChar + Cols)
        ScrollToLeft(Column - Cols);
    const int Rows = std::max(0, FVisibleRows);
    if (FCaretY < FTopLine)
        ScrollToTop(FCaretY);
    else if (FCaretY > FTopLine + Rows)
        ScrollToTop(FCaretY - Rows);
}

void TCodeEdit::NotifyChanges() {
    const int Caret = CaretOffset();
    // Compared with the last notified values, so callbacks fire only on real changes.
    if (FCaretX != FNotifiedCaretX || FCaretY != FNotifiedCaretY) {
        FNotifiedCaretX = FCaretX;
        FNotifiedCaretY = FCaretY;
        if (OnCaretPtChange) OnCaretPtChange(*this);
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent E(this, Caret);
            QAccessible::updateAccessibility(&E);
        }
    }
    if (FAnchor != FNotifiedAnchor || Caret != FNotifiedCaret) {
        const bool WasEmpty = FNotifiedAnchor == FNotifiedCaret;
        const bool IsEmpty = FAnchor == Caret;
        FNotifiedAnchor = FAnchor;
        FNotifiedCaret = Caret;
        // Moving a collapsed caret, with no selection before or after, is not a selection change.
        // The callback fires when a selection appears, changes or disappears.
        if (!WasEmpty || !IsEmpty) {
            if (OnSelectionChange) OnSelectionChange(*this);
            if (QAccessible::isActive()) {
                QAccessibleTextSelectionEvent E(this, SelStart(), SelEnd());
                QAccessible::updateAccessibility(&E);
            }
        }
    }
}

// ---------------------------------------------------------------- editing

void TCodeEdit::RemoveRange(int From, int To) {
    if (To <= From || FLines.Count() == 0) return;
    int R1 = 0, C1 = 0, R2 = 0, C2 = 0;
    PosOf(From, R1, C1);
    PosOf(To, R2, C2);
    // Inside one line, the columns are cut from that line.
    if (R1 == R2) {
        QString S = FLines[R1];
        S.remove(C1, C2 - C1);
        FLines.Put(R1, S);
        return;
    }
    FLines.BeginUpdate();
    // Both ends at column 0 means whole lines are removed.
    if (C1 == 0 && C2 == 0) {
        // Whole lines: the line after keeps its own colour and tag.
        for (int i = R1; i < R2; ++i) FLines.Delete(R1);
    } else {
        // The head of the first line is joined to the tail of the last, and the rows in between
        // are deleted. For example, "abc", "def", "ghi" from (0,1) to (2,1) gives "ahi".
        FLines.Put(R1, FLines[R1].left(C1) + FLines[R2].mid(C2));
        for (int i = R1 + 1; i <= R2; ++i) FLines.Delete(R1 + 1);
    }
    FLines.EndUpdate();
}

int TCodeEdit::InsertAt(int Offset, const QString& Text) {
    if (Text.isEmpty()) return Offset;
    const QString T = NormalizeBreaks(Text);
    // n breaks give n+1 parts, so "x\r\n" splits into "x" and "".
    QStringList Parts = T.split(kCrLf);
    // An empty store gets one line to insert into.
    if (FLines.Count() == 0) FLines.Add(QString());
    int Row = 0, Column = 0;
    PosOf(Offset, Row, Column);
    // The snapped start; the returned end is Start plus the normalised length.
    const int Start = OffsetOf(Row, Column);
    FLines.BeginUpdate();
    const QString Line = FLines[Row];
    if (Parts.size() == 1) {
        FLines.Put(Row, Line.left(Column) + Parts[0] + Line.mid(Column));
    } else if (Column == 0 && Parts.back().isEmpty()) {
        // Whole lines in front of a line: that line keeps its colour and tag.
        for (qsizetype i = 0; i + 1 < Parts.size(); ++i) FLines.Insert(Row + static_cast<int>(i), Parts[i]);
    } else if (Column == Line.size() && Parts.front().isEmpty()) {
        // At a line's end, text starting with a break inserts the new lines after it and leaves
        // the row itself untouched.
        for (qsizetype i = 1; i < Parts.size(); ++i) FLines.Insert(Row + static_cast<int>(i), Parts[i]);
    } else {
        // The general case splits the row at the column and appends its tail to the last part.
        FLines.Put(Row, Line.left(Column) + Parts.front());
        for (qsizetype i = 1; i < Parts.size(); ++i) {
            QString S = Parts[i];
            if (i + 1 == Parts.size()) S += Line.mid(Column);
            FLines.Insert(Row + static_cast<int>(i), S);
        }
    }
    FLines.EndUpdate();
    // The offset just after the inserted text.
    return Start + static_cast<int>(T.size());
}

void TCodeEdit::ApplyEdit(int Pos, int RemoveLength, const QString& Text) {
    // FOwnEdit stays true for the whole edit and is cleared on both the normal and the exception
    // path.
    FOwnEdit = true;
    FLines.BeginUpdate();
    try {
        // Removal leaves Pos pointing at the same place, so the insertion goes exactly where the
        // removed text was.
        RemoveRange(Pos, Pos + RemoveLength);
        InsertAt(Pos, Text);
    } catch (...) {
        FLines.EndUpdate();
        FOwnEdit = false;
        throw;
    }
    FLines.EndUpdate();
    FOwnEdit = false;
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent E(this, Pos, QString(), Text);
        QAccessible::updateAccessibility(&E);
    }
}

void TCodeEdit::Edit(int From, int To, const QString& Text, TUndoKind Kind, bool Chained) {
    TUndoItem Item;
    Item.Kind = Kind;
    Item.Pos = From;
    Item.AnchorBefore = FAnchor;
    Item.CaretBefore = CaretOffset();
    // Removed is captured before the change. Inserted is normalised so its length matches the
    // store's offsets when undone.
    Item.Removed = TextRange(From, To);
    Item.Inserted = NormalizeBreaks(Text);
    Item.Chained = Chained;
    ApplyEdit(From, To - From, Item.Inserted);
    const int End = From + static_cast<int>(Item.Inserted.size());
    // After an edit the selection is collapsed at the end of the inserted text.
    Item.AnchorAfter = Item.CaretAfter = End;
    FUndo.Add(std::move(Item));
    MoveToOffset(End, false);
}

void TCodeEdit::ReplaceSelection(const QString& Text, TUndoKind Kind) {
    if (FReadOnly) return;
    // An empty store has no row for caret offsets, so one line is added first; this line is not
    // recorded in the undo history.
    EnsureLine();
    // With no selection this is a plain insertion at the caret.
    Edit(SelStart(), SelEnd(), Text, Kind, false);
}

bool TCodeEdit::DeleteSelection() {
    if (!HasSelection()) return false;
    Edit(SelStart(), SelEnd(), QString(), TUndoKind::ukDeletedSelection, false);
    return true;
}

void TCodeEdit::EnsureLine() {
    if (FLines.Count() > 0) return;
    FOwnEdit = true;
    FLines.Add(QString());
    FOwnEdit = false;
}

void TCodeEdit::InsertText(const QString& Text) {
    ReplaceSelection(Text, TUndoKind::ukInserted);
}

void TCodeEdit::KeyDelete() {
    if (FReadOnly || FLines.Count() == 0 || DeleteSelection()) return;
    const int Caret = CaretOffset();
    // Inside a line one character goes. At the line's end the CR LF goes, joining the next line.
    // At the end of the last line nothing happens.
    if (FCaretX < FLines.GetLineObj(FCaretY).Length) {
        Edit(Caret, Caret + 1, QString(), TUndoKind::ukDeleted, false);
    } else if (FCaretY < FLines.Count() - 1) {
        Edit(Caret, Caret + 2, QString(), TUndoKind::ukDeleted, false);
    }
}

void TCodeEdit::KeyBackspace() {
    if (FReadOnly || FLines.Count() == 0 || DeleteSelection()) return;
    const int Caret = CaretOffset();
    // At column 0 the two break characters before the caret go, joining the line to the previous
    // one.
    if (FCaretX > 0) {
        Edit(Caret - 1, Caret, QString(), TUndoKind::ukDeleted, false);
    } else if (FCaretY > 0) {
        Edit(Caret - 2, Caret, QString(), TUndoKind::ukDeleted, false);
    }
}

void TCodeEdit::KeyEnter() {
    if (FReadOnly) return;
    if (FLines.Count() == 0) {
        // Enter in an empty store only creates the first line.
        EnsureLine();
        return;
    }
    // Typing CR LF splits the line at the caret, replacing any selection.
    ReplaceSelection(kCrLf, TUndoKind::ukTyped);
}

void TCodeEdit::Undo() {
    if (FReadOnly) return;
    // Each item is reverted by removing its inserted length at Pos and reinserting its removed
    // text. The loop continues while the item just undone is chained to the one before it.
    while (FUndo.CanUndo()) {
        const TUndoItem& Item = FUndo.StepBack();
        ApplyEdit(Item.Pos, static_cast<int>(Item.Inserted.size()), Item.Removed);
        // Restores the selection that existed before the edit.
        SetSelection(Item.AnchorBefore, Item.CaretBefore);
        if (!Item.Chained) break;
    }
}

void TCodeEdit::Redo() {
    if (FReadOnly) return;
    while (FUndo.CanRedo()) {
        const TUndoItem& Item = FUndo.StepForward();
        ApplyEdit(Item.Pos, static_cast<int>(Item.Removed.size()), Item.Inserted);
        SetSelection(Item.AnchorAfter, Item.CaretAfter);
        // Goes on only while the next item is chained to the one just redone.
        if (!FUndo.CanRedo() || !FUndo.Item(FUndo.Position()).Chained) break;
    }
}

void TCodeEdit::CopyToClipboard() {
    // Copies only when there is a selection; the copied text has CR LF breaks.
    if (HasSelection()) QGuiApplication::clipboard()->setText(SelText());
}

void TCodeEdit::CutToClipboard() {
    CopyToClipboard();
    // Cut still copies in read-only mode, but removes nothing.
    if (!FReadOnly) DeleteSelection();
}

void TCodeEdit::PasteFromClipboard() {
    if (FReadOnly) return;
    const QString T = QGuiApplication::clipboard()->text();
    // Clipboard breaks of any kind are normalised by Edit.
    if (!T.isEmpty()) ReplaceSelection(T, TUndoKind::ukInserted);
}

int TCodeEdit::WordLeft(int Offset) const {
    int Row = 0, Column = 0;
    PosOf(Offset, Row, Column);
    // At a line start the move goes to the end of the previous line, because OffsetOf clamps the
    // column. On the first line it stays put.
    if (Column == 0) return Row > 0 ? OffsetOf(Row - 1, CaretEndOfLine) : Offset;
    const QString& S = FLines[Row];
    int i = Column;
    while (i > 0 && S[i - 1] <= u' ') --i;
    while (i > 0 && S[i - 1] > u' ') --i;
    // Skips blanks (anything up to space, tabs and control characters included) leftward, then the
    // word before them. In "foo  bar", column 5 gives column 0.
    return OffsetOf(Row, i);
}

int TCodeEdit::WordRight(int Offset) const {
    int Row = 0, Column = 0;
    PosOf(Offset, Row, Column);
    const QString& S = FLines[Row];
    // At a line's end the move goes to the start of the next line; on the last line it stays put.
    if (Column >= S.size()) return Row + 1 < FLines.Count() ? OffsetOf(Row + 1, 0) : Offset;
    int i = Column;
    while (i < S.size() && S[i] > u' ') ++i;
    while (i < S.size() && S[i] <= u' ') ++i;
    // Skips the rest of the word, then the blanks, landing at the next word's start. In "foo
    // bar", column 0 gives column 5.
    return OffsetOf(Row, i);
}

void TCodeEdit::MoveSelectionTo(int Drop) {
    const int S = SelStart(), E = SelEnd();
    // A drop inside the selection or on its edges does nothing.
    if (FReadOnly || S == E || (Drop >= S && Drop <= E)) return;
    const QString Moved = SelText();
    Edit(S, E, QString(), TUndoKind::ukDeletedSelection, false);
    // A drop after the selection shifts back by the removed length. For example, selection 2..5
    // with a drop at 10 inserts at 7.
    if (Drop > E) Drop -= E - S;
    // Chained, so one Undo reverts both the removal and the insertion.
    Edit(Drop, Drop, Moved, TUndoKind::ukInserted, true);
    // The moved text is selected at its new place.
    SetSelection(Drop, Drop + static_cast<int>(Moved.size()));
}

// ---------------------------------------------------------------- input

bool TCodeEdit::event(QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        auto* K = static_cast<QKeyEvent*>(Event);
        // QWidget::event would use Tab to move focus; with FWantTabs it is passed straight to
        // keyPressEvent instead.
        if ((K->key() == Qt::Key_Tab || K->key() == Qt::Key_Backtab) && FWantTabs &&
            !(K->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(K);
            return true;
        }
    } else if (Event->type() == QEvent::ShortcutOverride) {
        // The view's own editing keys win over window shortcuts while it has the focus.
        auto* K = static_cast<QKeyEvent*>(Event);
        const auto Mods = K->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        static const int Keys[] = {Qt::Key_A, Qt::Key_C, Qt::Key_X, Qt::Key_V, Qt::Key_Z, Qt::Key_Y};
        // Accepting the override makes Qt deliver the key as a key press instead of triggering a
        // window shortcut.
        if (Mods == Qt::ControlModifier && std::find(std::begin(Keys), std::end(Keys), K->key()) != std::end(Keys)) {
            Event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(Event);
}

void TCodeEdit::keyPressEvent(QKeyEvent* Event) {
    // A handler returning true consumes the key.
    if (OnKeyDown && OnKeyDown(*this, *Event)) return;
    const auto Mods = Event->modifiers();
    if (Mods & Qt::AltModifier) {
        // Alt combinations are left to menus and parent widgets.
        Event->ignore();
        return;
    }
    const bool Shift = Mods & Qt::ShiftModifier;
    const bool Ctrl = Mods & Qt::ControlModifier;
    const int Count = FLines.Count();
    const int LineLength = Count ? FLines.GetLineObj(FCaretY).Length : 0;
    const int Page = std::max(1, FVisibleRows);
    auto Horizontal = [&](int Offset) {
        MoveToOffset(Offset, Shift);
    };

    switch (Event->key()) {
        case Qt::Key_Left:
            if (Ctrl)
                Horizontal(WordLeft(CaretOffset()));
            else if (FCaretX > 0)
                Horizontal(CaretOffset() - 1);
            else if (FCaretY > 0)
                Horizontal(CaretOffset() - 2);
            return;
        case Qt::Key_Right:
            if (Ctrl)
                Horizontal(WordRight(CaretOffset()));
            else if (FCaretX < LineLength)
                Horizontal(CaretOffset() + 1);
            else if (FCaretY + 1 < Count)
                Horizontal(CaretOffset() + 2);
            return;
        // MoveCaret clamps to short lines but leaves FDesiredX. With a desired column of 10, a
        // line of length 3 gets column 3 and a following line of length 20 gets 10 again.
        case Qt::Key_Up: MoveCaret(FDesiredX, FCaretY - 1, Shift); return;
        case Qt::Key_Down: MoveCaret(FDesiredX, FCaretY + 1, Shift); return;
        case Qt::Key_PageUp: MoveCaret(FDesiredX, FCaretY - Page, Shift); return;
        case Qt::Key_PageDown: MoveCaret(FDesiredX, FCaretY + Page, Shift); return;
        case Qt::Key_Home:
            // Home and End reset the remembered column to where the caret lands.
            MoveCaret(0, Ctrl ? 0 : FCaretY, Shift);
            FDesiredX = FCaretX;
            return;
        case Qt::Key_End:
            MoveCaret(CaretEndOfLine, Ctrl ? Count - 1 : FCaretY, Shift);
            FDesiredX = FCaretX;
            return;
        case Qt::Key_Delete:
            // Ctrl+Delete does nothing.
            if (!Ctrl) KeyDelete();
            return;
        case Qt::Key_Backspace: KeyBackspace(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter: KeyEnter(); return;
        case Qt::Key_Tab:
            if (FWantTabs && !Ctrl)
                ReplaceSelection(QStringLiteral("\t"), TUndoKind::ukTyped);
            else
                Event->ignore();
            return;
        default: break;
    }
    if (Ctrl) {
        switch (Event->key()) {
            case Qt::Key_A: SelectAll(); return;
            case Qt::Key_C: CopyToClipboard(); return;
            case Qt::Key_X: CutToClipboard(); return;
            case Qt::Key_V: PasteFromClipboard(); return;
            case Qt::Key_Z:
                if (Shift)
                    Redo();
                else
                    Undo();
                return;
            case Qt::Key_Y: Redo(); return;
            default: Event->ignore(); return;
        }
    }
    const QString T = Event->text();
    // Only printable text is typed: each character must be at least a space and not DEL, so
    // control-character input is ignored.
    if (!T.isEmpty() && std::all_of(T.begin(), T.end(), [](QChar C) { return C >= u' ' && C != u'\x7f'; })) {
        ReplaceSelection(T, TUndoKind::ukTyped);
        return;
    }
    Event->ignore();
}

void TCodeEdit::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QPoint Pt = Event->position().toPoint();
    // A click in the gutter only takes focus.
    if (Pt.x() < FGutterWidth) return;
    int Row = 0, Column = 0;
    PointToPos(Pt, Row, Column);
    const int Off = OffsetOf(Row, Column);
    // A press strictly inside the selection starts a drag move; a press on its edges starts a new
    // selection.
    if (!FReadOnly && HasSelection() && Off > SelStart() && Off < SelEnd()) {
        FMouseState = TMouseState::Dragging;
        viewport()->setCursor(Qt::DragMoveCursor);
        return;
    }
    FMouseState = TMouseState::Selecting;
    MoveCaret(Column, Row, false);
    FDesiredX = FCaretX;
}

void TCodeEdit::mouseMoveEvent(QMouseEvent* Event) {
    // Only a selection started by a left press extends while the button is held.
    if (FMouseState != TMouseState::Selecting || !(Event->buttons() & Qt::LeftButton)) return;
    int Row = 0, Column = 0;
    PointToPos(Event->position().toPoint(), Row, Column);
    MoveCaret(Column, Row, true);
    FDesiredX = FCaretX;
}

void TCodeEdit::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return;
    if (FMouseState == TMouseState::Dragging) {
        int Row = 0, Column = 0;
        PointToPos(Event->position().toPoint(), Row, Column);
        // The release position is the drop point; MoveSelectionTo ignores drops inside the
        // selection.
        MoveSelectionTo(OffsetOf(Row, Column));
        viewport()->setCursor(Qt::IBeamCursor);
    }
    FMouseState = TMouseState::Idle;
}

void TCodeEdit::mouseDoubleClickEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton || FLines.Count() == 0) return;
    const QPoint Pt = Event->position().toPoint();
    if (Pt.x() < FGutterWidth) return;
    int Row = 0, Column = 0;
    PointToPos(Pt, Row, Column);
    const QString& S = FLines[Row];
    // The character under the mouse, not the nearest boundary.
    const double Target = static_cast<double>(Pt.x() - FGutterWidth - TextMargin) / FCharWidth + FLeftChar;
    int Hit = -1;
    double E = 0;
    for (int i = 0; i < S.size(); ++i) {
        E += S[i] == u'\t' ? TabWidth : 1;
        // E is the right edge of character i, so the hit is the first character whose right edge
        // lies past the target. A Target of 2.6 hits character 2.
        if (Target < E) {
            Hit = i;
            break;
        }
    }
    // A point past the line's end or on a non-word character selects nothing.
    if (Hit < 0 || !IsWordChar(S[Hit])) return;
    int From = Hit, To = Hit + 1;
    while (From > 0 && IsWordChar(S[From - 1])) --From;
    while (To < S.size() && IsWordChar(S[To])) ++To;
    SetSelection(OffsetOf(Row, From), OffsetOf(Row, To));
    // The press before the double click set Selecting; resetting it keeps a following move from
    // extending the word selection.
    FMouseState = TMouseState::Idle;
}

void TCodeEdit::wheelEvent(QWheelEvent* Event) {
    const QPoint D = Event->angleDelta();
    // 120 units per notch scroll 3 rows. Smaller deltas round toward zero: 40 gives 1 row and 30
    // gives none.
    if (D.y() != 0) ScrollToTop(FTopLine - D.y() * 3 / 120);
    if (D.x() != 0) ScrollToLeft(FLeftChar - D.x() * 3 / 120);
    Event->accept();
}

void TCodeEdit::focusInEvent(QFocusEvent* Event) {
    QAbstractScrollArea::focusInEvent(Event);
    FCaretVisible = true;
    // The caret blinks only when the view is editable.
    if (!FReadOnly) FCaretTimer.start();
    viewport()->update();
}

void TCodeEdit::focusOutEvent(QFocusEvent* Event) {
    QAbstractScrollArea::focusOutEvent(Event);
    FCaretTimer.stop();
    // Losing focus ends any drag or selection in progress and restores the text cursor.
    FMouseState = TMouseState::Idle;
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->update();
}

void TCodeEdit::changeEvent(QEvent* Event) {
    QAbstractScrollArea::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        FontChanged();
    else if (Event->type() == QEvent::PaletteChange)
        viewport()->update();
}

void TCodeEdit::SetOnDropFiles(TDropFilesEvent Handler) {
    FOnDropFiles = std::move(Handler);
    // Drops are accepted only while a handler is set.
    setAcceptDrops(static_cast<bool>(FOnDropFiles));
    viewport()->setAcceptDrops(static_cast<bool>(FOnDropFiles));
}

namespace {
QString FirstLocalFile(const QMimeData* Data) {
    if (!Data || !Data->hasUrls()) return {};
    // Only the first local file among the URLs counts; other URLs are skipped.
    for (const QUrl& U : Data->urls())
        if (U.isLocalFile()) return U.toLocalFile();
    return {};
}
}  // namespace

void TCodeEdit::dragEnterEvent(QDragEnterEvent* Event) {
    if (FOnDropFiles && !FirstLocalFile(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TCodeEdit::dragMoveEvent(QDragMoveEvent* Event) {
    if (FOnDropFiles && !FirstLocalFile(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TCodeEdit::dropEvent(QDropEvent* Event) {
    const QString Name = FirstLocalFile(Event->mimeData());
    if (!FOnDropFiles || Name.isEmpty()) {
        Event->ignore();
        return;
    }
    bool Accepted = false;
    // The name is cut to MaxDroppedNameLength characters. The handler sets Accepted to decide
    // whether the drop is taken.
    FOnDropFiles(*this, Name.left(MaxDroppedNameLength), Accepted);
    if (Accepted)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

}  // namespace qm

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "diff/CharDiff.h"
#include "diff/view/Colors.h"

class QFont;
class QPainter;

namespace qm {

class TCodeEdit;

// The per-line record of a code view.
struct TLineObj {
    int32_t Length = 0;       // characters in the line
    int32_t Offset = 0;       // start in the whole text, every earlier line counting Length + 2 (CR LF)
    bool Modified = true;     // inserted or changed since the flags were last cleared
    TColor Color = clWindow;  // background of the line's row
    int32_t Tag = 0;          // the owner's number, handed to OnPaintLeftMargin
};

// Raised for misuse of the line store; the store is unchanged.
// A fixed-pitch font of PointSize points: "Courier New" where that name gives
// one (font aliases may map it to a proportional face), else the system's
// monospace face.
QFont FixedPitchFont(int PointSize);

class ECodeEditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The line store of a TCodeEdit: one string and one TLineObj per line.
// Every change notifies the view unless an update bracket is open; then the
// view is told once, when the outermost bracket closes.
class TLines {
public:
    explicit TLines(TCodeEdit& Owner) : FOwner(Owner) {}
    TLines(const TLines&) = delete;
    TLines& operator=(const TLines&) = delete;

    int Count() const { return static_cast<int>(FLines.size()); }
    const QString& Strings(int Index) const;
    const QString& operator[](int Index) const { return Strings(Index); }

    int Add(const QString& S);
    void Insert(int Index, const QString& S);
    void Put(int Index, const QString& S);
    void Delete(int Index);
    void Clear();
    // Meant for an empty store: appends every string inside one bracket.
    void AddStrings(const QStringList& Strings);
    // Copies the lines, and their Color and Tag; clears the undo history.
    void Assign(const TLines& Source);
    void Assign(const QStringList& Source);
    // Line objects belong to the store; attaching outside ones is refused.
    [[noreturn]] void AddObject(const QString& S, TLineObj* Obj);

    // Throws ECodeEditError "TLines.GetLineObj() - index out of bounds.".
    TLineObj& GetLineObj(int Index);
    const TLineObj& GetLineObj(int Index) const;

    bool Modified() const { return FModified; }
    void SetModified(bool Value);

    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    // Every line followed by CR LF.
    QString Text() const;
    QStringList ToStringList() const;
    // Length of Text(), and the line holding a text offset (clamped).
    int TextLength() const;
    int LineAtOffset(int Offset) const;

private:
    struct TLine {
        QString Text;
        TLineObj Obj;
    };

    void CheckIndex(int Index, bool AllowEnd) const;
    void OffsetsChangedFrom(int Index);
    void FixOffsets() const;
    void Changed();

    TCodeEdit& FOwner;
    mutable std::vector<TLine> FLines;
    // Lines from here on may hold stale offsets; fixed when read and when
    // the outermost bracket closes, so a bulk fill stays linear.
    mutable int FStaleFrom = 0;
    bool FModified = false;
    int FUpdateCount = 0;
};

enum class TUndoKind { ukTyped, ukDeleted, ukDeletedSelection, ukInserted };

// One edit: at text offset Pos, Removed was replaced by Inserted (both with
// CR LF line breaks). Chained items are undone and redone together with the
// item before them (a replaced selection, a moved block).
struct TUndoItem {
    TUndoKind Kind = TUndoKind::ukTyped;
    int Pos = 0;
    int AnchorBefore = 0, CaretBefore = 0;
    int AnchorAfter = 0, CaretAfter = 0;
    QString Removed;
    QString Inserted;
    bool Chained = false;
};

// Edit history of at most MaxItems items.
class TUndo {
public:
    static constexpr int MaxItems = 100;

    // Discards every item after the position; when full, the oldest goes.
    void Add(TUndoItem Item);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    int Position() const { return FPosition; }
    const TUndoItem& Item(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    bool CanUndo() const { return FPosition > 0; }
    bool CanRedo() const { return FPosition < Count(); }
    // Step back / forward over one item and return it.
    const TUndoItem& StepBack();
    const TUndoItem& StepForward();

private:
    std::deque<TUndoItem> FItems;
    int FPosition = 0;
};

// Gutter painter: Canvas has its brush set to the gutter colour; MarginRec is
// the row's part of the gutter; LineNo is the 1-based row; Tag the line's tag.
using TPaintMargin =
    std::function<void(TCodeEdit& Sender, QPainter& Canvas, const QRect& MarginRec, int LineNo, int Tag)>;
using TDropFilesEvent = std::function<void(TCodeEdit& Sender, const QString& Filename, bool& DropAccepted)>;
using TNotifyEvent = std::function<void(TCodeEdit& Sender)>;
// Runs before the view's own key handling; returning true consumes the key.
using TKeyEvent = std::function<bool(TCodeEdit& Sender, QKeyEvent& Event)>;

// A custom-painted, line-oriented script view: fixed-pitch font, a gutter with
// line numbers, a background colour per line, selection, clipboard, moving a
// selection by dragging it, simple editing with undo.
class TCodeEdit : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int TextMargin = 4;  // between gutter and text
    static constexpr int TopMargin = 4;   // above the first row
    static constexpr int TabWidth = 4;
    static constexpr int CaretEndOfLine = 65535;
    static constexpr TColor FocusedGutterColor = 0xAAEEEE;
    static constexpr TColor GutterColor = 0xD0D0D0;
    static constexpr int MaxDroppedNameLength = 260;
    static constexpr TColor DefaultMarkColor = 0x00BFFF;  // amber (red 255, green 191, blue 0)

    explicit TCodeEdit(QWidget* Parent = nullptr);
    ~TCodeEdit() override;

    TLines& Lines() { return FLines; }
    const TLines& Lines() const { return FLines; }

    QString Text() const { return FLines.Text(); }
    void SetText(const QString& Value);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TColor ModifiedLineColor() const { return FModifiedLineColor; }
    void SetModifiedLineColor(TColor Value);
    bool AutoLineNum() const { return FAutoLineNum; }
    void SetAutoLineNum(bool Value);
    int GutterWidth() const { return FGutterWidth; }
    void SetGutterWidth(int Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool Value) { FWantTabs = Value; }
    // A single border, or none.
    bool BorderSingle() const { return FBorderSingle; }
    void SetBorderSingle(bool Value);
    // With a single border, the height is fixed to one text line plus borders.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    // A gutter that numbers LineCount lines: one character more than the digits.
    int GutterWidthFor(int LineCount) const;
    int CharWidth() const { return FCharWidth; }
    int LineHeight() const { return FLineHeight; }
    int TopLine() const { return FTopLine; }
    // Scrolls as a drag of the vertical thumb to Row would.
    void SetTopLine(int Row);
    int LeftChar() const { return FLeftChar; }
    void SetLeftChar(int Column);
    int VisibleRows() const { return FVisibleRows; }
    int VisibleColumns() const { return FVisibleColumns; }
    int LongestLine() const { return FLongestLine; }
    // Halvings applied to line counts for the vertical scroll bar.
    int ScrollScale() const { return FScrollScale; }

    int CaretX() const { return FCaretX; }
    int CaretY() const { return FCaretY; }
    void SetCaretPos(int Column, int Row);
    int CaretOffset() const;
    int AnchorOffset() const { return FAnchor; }
    // Anchor and caret as text offsets (CR LF counts two).
    void SetSelection(int Anchor, int Caret);
    int SelStart() const;
    int SelEnd() const;
    bool HasSelection() const { return FAnchor != CaretOffset(); }
    QString SelText() const;
    void SelectAll();

    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    // Replaces the selection by Text, as typing or pasting it would.
    void InsertText(const QString& Text);

    TUndo& UndoHistory() { return FUndo; }
    bool CanUndo() const { return FUndo.CanUndo(); }
    bool CanRedo() const { return FUndo.CanRedo(); }
    void Undo();
    void Redo();

    // Text offset <-> row and column (column in characters, tabs unexpanded).
    int OffsetOf(int Row, int Column) const;
    void PosOf(int Offset, int& Row, int& Column) const;
    QString TextRange(int From, int To) const;
    // Row and character under a point of the viewport; tabs taken into account.
    void PointToPos(const QPoint& Point, int& Row, int& Column) const;
    // Viewport rectangle of the character at Row, Column.
    QRect CharRect(int Row, int Column) const;

    // Stretches of a row (in characters of its line, tabs unexpanded) painted
    // in MarkColor over the row's colour, under the text: the changed parts of
    // a changed line. Changing the line, or inserting or deleting lines, drops
    // them; marks for a row that does not exist are ignored.
    void SetLineMarks(int Row, std::vector<TCharRange> Marks);
    const std::vector<TCharRange>& LineMarks(int Row) const;  // empty when none
    void ClearMarks();
    TColor MarkColor() const { return FMarkColor; }
    void SetMarkColor(TColor Value);
    // Counts every change of the line store: rows worked out for one state of
    // the lines are known to fit when it has not moved.
    int StoreVersion() const { return FStoreVersion; }

    TPaintMargin OnPaintLeftMargin;
    TDropFilesEvent OnDropFiles() const { return FOnDropFiles; }
    // Accepting dropped files follows whether a handler is set.
    void SetOnDropFiles(TDropFilesEvent Handler);
    TNotifyEvent OnScroll;
    TNotifyEvent OnSelectionChange;
    TNotifyEvent OnCaretPtChange;
    TKeyEvent OnKeyDown;

    QSize sizeHint() const override { return {80, 200}; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool event(QEvent* Event) override;
    void scrollContentsBy(int, int) override {}

private:
    friend class TLines;
    enum class TMouseState { Idle, Selecting, Dragging };

    // Called by the store.
    void LinesChanged();
    void LinesCleared();
    void LineStored(int Length);
    void DropMarks(int Row);  // -1: every row's
    TColor CurrentColor() const { return FColor; }
    void HistoryCleared() { FUndo.Clear(); }
    // The store was changed; by anyone but the view's own editing, that
    // leaves the recorded offsets meaningless, so the history goes.
    void StoreChanged() {
        ++FStoreVersion;
        if (!FOwnEdit) FUndo.Clear();
    }

    void FontChanged();
    void RecomputeVisible();
    void UpdateScrollBars();
    void UpdateGutterForLines();
    int MaxTopLine() const;
    void ScrollToTop(int Row);
    void ScrollToLeft(int Column);
    void OnVScrollAction(int Action);
    void OnHScrollAction(int Action);
    void ClampCaret();
    void ScrollCaretIntoView();
    void CaretMoved();
    void NotifyChanges();

    int ExpandedColumn(int Row, int Column) const;
    QString ExpandedLine(int Row) const;
    QColor RowColor(int Row) const;
    QColor Q(TColor Value) const { return ColorToQColor(Value, palette()); }
    void PaintRow(QPainter& P, int Row, int Y);

    // Editing. Edit replaces [From, To) by Text and records it.
    void Edit(int From, int To, const QString& Text, TUndoKind Kind, bool Chained);
    void ApplyEdit(int Pos, int RemoveLength, const QString& Text);
    void RemoveRange(int From, int To);
    int InsertAt(int Offset, const QString& Text);
    void ReplaceSelection(const QString& Text, TUndoKind Kind);
    bool DeleteSelection();
    void KeyDelete();
    void KeyBackspace();
    void KeyEnter();
    void EnsureLine();
    void MoveCaret(int Column, int Row, bool Extend);
    void MoveToOffset(int Offset, bool Extend);
    int WordLeft(int Offset) const;
    int WordRight(int Offset) const;
    void MoveSelectionTo(int Drop);

    TLines FLines;
    TUndo FUndo;
    TColor FColor = clWindow;
    TColor FModifiedLineColor = 0xE0E0E0;
    bool FAutoLineNum = true;
    int FGutterWidth = 0;
    bool FReadOnly = false;
    bool FWantTabs = false;
    bool FBorderSingle = true;
    bool FAutoSize = false;
    TDropFilesEvent FOnDropFiles;
    std::unordered_map<int, std::vector<TCharRange>> FMarks;
    TColor FMarkColor = DefaultMarkColor;
    int FStoreVersion = 0;

    int FTopLine = 0;
    int FLeftChar = 0;
    int FCaretX = 0;
    int FCaretY = 0;
    int FDesiredX = 0;
    int FAnchor = 0;
    int FLongestLine = 60;
    int FCharWidth = 8;
    int FLineHeight = 16;
    int FVisibleRows = 0;
    int FVisibleColumns = 0;
    int FScrollScale = 0;
    bool FSettingBars = false;
    bool FOwnEdit = false;
    TMouseState FMouseState = TMouseState::Idle;
    bool FCaretVisible = true;
    QTimer FCaretTimer;
    QFont FPaintFont;

    // Last notified caret and selection.
    int FNotifiedCaretX = 0;
    int FNotifiedCaretY = 0;
    int FNotifiedAnchor = 0;
    int FNotifiedCaret = 0;
};

}  // namespace qm

/*
 * Drives the side-by-side diff display. ShowDiffs copies both views' texts, encodes them to UTF-8
 * and runs the line comparison, which pumps the event loop. FillViews then rebuilds both views row
 * against row from that change list. The character marks of modified rows are computed on a pool
 * thread and applied by MarksReady only if neither view has changed meanwhile. FBusy, FCompared
 * and the QPointer views guard against re-entry and against views deleted while the event loop
 * runs.
 */
#include "diff/view/SyncEdit.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPromise>
#include <QStringEncoder>
#include <QThreadPool>

#include "diff/CharDiff.h"
#include "diff/DiffRows.h"
#include "diff/HashUnit.h"

namespace qm {

// While it is set, SyncScroll returns at once, so the SetTopLine it calls cannot start a sync back
// the other way.
bool TDiffShow::FInSyncScroll = false;

TDiffShow::TDiffShow(QObject* Owner) : QObject(Owner) {
    // The comparison calls this pump, so events and even another ShowDiffs can run in the middle
    // of it.
    FDiff.MessagePump = [] {
        QCoreApplication::processEvents();
    };
    // MarksReady runs on this object's thread after the worker finishes its promise.
    connect(&FMarksWatcher, &QFutureWatcherBase::finished, this, [this] { MarksReady(); });
}

TDiffShow::~TDiffShow() {
    // The worker is stopped first; detaching keeps the views from calling the gutter or scroll
    // handlers of a destroyed object.
    CancelMarks();
    Detach(FEdit1);
    Detach(FEdit2);
}

void TDiffShow::Detach(TCodeEdit* Edit) {
    if (!Edit) return;
    Edit->OnPaintLeftMargin = nullptr;
    Edit->OnScroll = nullptr;
}

TCodeEdit* TDiffShow::CodeEdit(int Index) const {
    if (Index == 1) return FEdit1;
    if (Index == 2) return FEdit2;
    return nullptr;
}

void TDiffShow::SetCodeEdit(int Index, TCodeEdit* Edit) {
    if (Index != 1 && Index != 2) return;
    QPointer<TCodeEdit>& Slot = Index == 1 ? FEdit1 : FEdit2;
    // Only a view that is being replaced is detached; setting the same view again keeps its
    // handlers.
    if (Slot && Slot != Edit) Detach(Slot);
    Slot = Edit;
    if (!Edit) return;
    Edit->OnPaintLeftMargin = [this](TCodeEdit& Sender, QPainter& Canvas, const QRect& MarginRec, int LineNo, int Tag) {
        PaintLineNumber(Sender, Canvas, MarginRec, LineNo, Tag);
    };
    Edit->setAccessibleName(Index == 1 ? QStringLiteral("Source object") : QStringLiteral("Destination object"));
    // A newly set view takes the current mark colour.
    Edit->SetMarkColor(FMarkColor);
}

void TDiffShow::SetMarkColor(TColor Value) {
    FMarkColor = Value;
    if (FEdit1) FEdit1->SetMarkColor(Value);
    if (FEdit2) FEdit2->SetMarkColor(Value);
}

TColor TDiffShow::BgrColor() const {
    return FEdit1 ? FEdit1->Color() : clWindow;
}

void TDiffShow::SetBgrColor(TColor Value) {
    if (FEdit1) FEdit1->SetColor(Value);
    if (FEdit2) FEdit2->SetColor(Value);
}

bool TDiffShow::ShowDiffs() {
    if (FBusy || !FEdit1 || !FEdit2) return false;
    if (FEdit1->Lines().Count() == 0 || FEdit2->Lines().Count() == 0) return false;
    FBusy = true;
    // Clears FBusy on every return and on an exception.
    struct TBusyReset {
        bool& Flag;
        ~TBusyReset() { Flag = false; }
    } BusyReset{FBusy};

    // FillViews does nothing until the comparison succeeds, so a failed one cannot refill the
    // views from stale data.
    FCompared = false;
    FLines1 = FEdit1->Lines().ToStringList();
    FLines2 = FEdit2->Lines().ToStringList();
    FText1.Assign(FLines1);
    FText2.Assign(FLines2);
    // Equal hashes alone do not make equal lines: CompareLines checks the texts.
    if (!CompareLines(FDiff, FText1.Views, FText2.Views, FIgnoreCase, FIgnoreBlanks)) return false;
    FCompared = true;
    // The comparison ran the event loop: a view may have gone meanwhile.
    if (!FEdit1 || !FEdit2) return false;

    FillViews();
    if (FSyncScroll) {
        auto Handler = [this](TCodeEdit& Sender) {
            SyncScroll(&Sender);
        };
        FEdit1->OnScroll = Handler;
        FEdit2->OnScroll = Handler;
        // The right view is aligned with the left at once, without waiting for a scroll.
        SyncScroll(FEdit1);
    }
    FEdit1->setFocus();
    return true;
}

void TDiffShow::TUtf8Lines::Assign(const QStringList& Lines) {
    // Encoded straight into one buffer that is kept from display to display:
    // no allocation per line, and no fresh pages for every display.
    qsizetype Space = 0;
    QStringEncoder Encoder(QStringEncoder::Utf8);
    // requiredSpace is an upper bound, so Bytes may be larger than what is written; the views
    // cover only the written bytes.
    for (const QString& L : Lines) Space += Encoder.requiredSpace(L.size());
    Bytes.resize(Space);
    std::vector<size_t> Ends;
    Ends.reserve(static_cast<size_t>(Lines.size()));
    char* const Start = Bytes.data();
    char* Out = Start;
    for (const QString& L : Lines) {
        Out = Encoder.appendToBuffer(Out, L);
        // Ends are offsets into the buffer; for lines "ab" and "c" they are 2 and 3, giving the
        // views [0,2) and [2,3).
        Ends.push_back(static_cast<size_t>(Out - Start));
    }
    Views.clear();
    Views.reserve(Ends.size());
    size_t From = 0;
    for (const size_t End : Ends) {
        Views.emplace_back(Start + From, End - From);
        From = End;
    }
}

void TDiffShow::FillViews() {
    if (!FCompared || !FEdit1 || !FEdit2) return;
    TLines& L1 = FEdit1->Lines();
    TLines& L2 = FEdit2->Lines();
    // Marks still being computed carry the row numbers of the old rows, so they are cancelled
    // before the rows are cleared.
    CancelMarks();
    std::vector<TMarkJob> Jobs;
    L1.BeginUpdate();
    L2.BeginUpdate();
    try {
        L1.Clear();
        L2.Clear();
        // Line numbers come from PaintLineNumber and each row's Tag, not from the row's position.
        FEdit1->SetAutoLineNum(false);
        FEdit2->SetAutoLineNum(false);
        const int N = static_cast<int>(FLines1.size());
        const int M = static_cast<int>(FLines2.size());
        // Each gutter is sized for the largest line number of its own text.
        FEdit1->SetGutterWidth(FEdit1->GutterWidthFor(N));
        FEdit2->SetGutterWidth(FEdit2->GutterWidthFor(M));

        auto Append = [](TLines& Lines, const QStringList& Text, int32_t Number, TColor Color) {
            // Number is 1-based; 0 marks a filler row, which gets an empty line and no number.
            const int Row = Lines.Add(Number == 0 ? QString() : Text[Number - 1]);
            TLineObj& Obj = Lines.GetLineObj(Row);
            Obj.Color = Color;
            Obj.Tag = Number;
        };
        for (const TDiffRow& Row : BuildDiffRows(FText1.Views, FText2.Views, FDiff.Diffs(), FShowDiffsOnly)) {
            TColor Color = clWindow;
            switch (Row.Kind) {
                case TDiffRowKind::rkEqual: Color = clWindow; break;
                case TDiffRowKind::rkAdd: Color = FAddColor; break;
                case TDiffRowKind::rkDelete: Color = FDelColor; break;
                case TDiffRowKind::rkModify: Color = FModColor; break;
            }
            if (Row.Kind == TDiffRowKind::rkModify)
                Jobs.push_back({L1.Count(), std::string(Row.LeftText), std::string(Row.RightText)});
            Append(L1, FLines1, Row.LeftLine, Color);
            Append(L2, FLines2, Row.RightLine, Color);
        }
    } catch (...) {
        L1.EndUpdate();
        L2.EndUpdate();
        L1.SetModified(false);
        L2.SetModified(false);
        throw;
    }
    L1.EndUpdate();
    L2.EndUpdate();
    L1.SetModified(false);
    L2.SetModified(false);
    StartMarks(std::move(Jobs));
}

void TDiffShow::CancelMarks() {
    // The worker holds its own share of the flag, so it still sees the stop after this object
    // drops its reference.
    if (FMarksCancel) FMarksCancel->store(true);
    FMarksCancel.reset();
    FMarksPending = false;
}

void TDiffShow::StartMarks(std::vector<TMarkJob> Jobs) {
    // Without modified rows no job starts and FMarksPending stays false.
    if (Jobs.empty() || !FEdit1 || !FEdit2) return;
    // The versions let MarksReady notice edits made after this point.
    FMarksVersion1 = FEdit1->StoreVersion();
    FMarksVersion2 = FEdit2->StoreVersion();
    auto Cancel = std::make_shared<std::atomic<bool>>(false);
    FMarksCancel = Cancel;
    FMarksPending = true;
    // The job owns copies of the lines: the display may be rebuilt, and this
    // object destroyed, before it ends.
    auto Promise = std::make_shared<QPromise<TMarksResult>>();
    // The watcher is given the future before the worker can finish it.
    FMarksWatcher.setFuture(Promise->future());
    Promise->start();
    const bool IgnoreCase = FIgnoreCase, IgnoreBlanks = FIgnoreBlanks;
    auto Shared = std::make_shared<std::vector<TMarkJob>>(std::move(Jobs));
    QThreadPool::globalInstance()->start([Promise, Cancel, Shared, IgnoreCase, IgnoreBlanks] {
        TMarksResult Result;
        for (const TMarkJob& Job : *Shared) {
            // Cancellation is checked between rows, so a stop takes effect after the current row.
            if (Cancel->load()) break;
            const TCharMarks Marks = CharDiff(Job.Left, Job.Right, IgnoreCase, IgnoreBlanks);
            // Rows whose lines show no character changes are left out of the result.
            if (Marks.Empty()) continue;
            Result.push_back({Job.Row, Utf16Ranges(Job.Left, Marks.Left), Utf16Ranges(Job.Right, Marks.Right)});
        }
        // A stopped run still delivers its partial result; MarksReady drops it.
        Promise->addResult(std::move(Result));
        Promise->finish();
    });
}

void TDiffShow::MarksReady() {
    // A result that was cancelled, or whose rows have changed since, is dropped.
    if (!FMarksPending || !FMarksCancel || FMarksCancel->load()) return;
    FMarksPending = false;
    FMarksCancel.reset();
    // A changed store version means the row indexes may no longer match, so the marks are thrown
    // away.
    if (!FEdit1 || !FEdit2 || FEdit1->StoreVersion() != FMarksVersion1 || FEdit2->StoreVersion() != FMarksVersion2)
        return;
    const QFuture<TMarksResult> Future = FMarksWatcher.future();
    if (Future.resultCount() == 0) return;
    for (const TRowMarks& R : Future.result()) {
        FEdit1->SetLineMarks(R.Row, R.Left);
        FEdit2->SetLineMarks(R.Row, R.Right);
    }
    if (OnMarksShown) OnMarksShown();
}

void TDiffShow::PaintLineNumber(TCodeEdit& Sender, QPainter& Canvas, const QRect& MarginRec, int, int Tag) {
    if (Tag == 0) return;
    // The number is right-aligned, ending TextMargin short of the gutter's edge.
    const int Right = MarginRec.left() + Sender.GutterWidth() - TCodeEdit::TextMargin;
    Canvas.drawText(QRect(MarginRec.left(), MarginRec.top(), Right - MarginRec.left(), Sender.LineHeight()),
                    Qt::AlignRight | Qt::AlignTop, QString::number(Tag));
}

void TDiffShow::SyncScroll(QObject* Sender) {
    auto* Edit = qobject_cast<TCodeEdit*>(Sender);
    // A sender that is not a TCodeEdit is ignored.
    if (FInSyncScroll || !Edit) return;
    FInSyncScroll = true;
    try {
        // Scrolling the left view moves the right one; any other sender makes the left view follow
        // the right.
        if (Edit == FEdit1) {
            if (FEdit2) FEdit2->SetTopLine(FEdit1->TopLine());
        } else if (FEdit1 && FEdit2) {
            FEdit1->SetTopLine(FEdit2->TopLine());
        }
    } catch (...) {
        // The shared flag is cleared before rethrowing, so later syncs are not blocked.
        FInSyncScroll = false;
        throw;
    }
    FInSyncScroll = false;
}

}  // namespace qm

#include "diff/view/SyncEdit.h"

#include <QCoreApplication>
#include <QPainter>

#include "diff/HashUnit.h"

namespace qm {

bool TDiffShow::FInSyncScroll = false;

namespace {

enum class TRowKind { rkEqual, rkAdd, rkDelete, rkModify };

// One displayed row: the line index in each text, -1 for an empty filler.
struct TDiffRow {
    int Left = -1;
    int Right = -1;
    TRowKind Kind = TRowKind::rkEqual;
};

// The aligned rows of two texts of N and M lines from the change list: the
// only place that knows how change runs become rows.
std::vector<TDiffRow> BuildDiffRows(const TDiff& Diff, int N, int M, bool ShowDiffsOnly) {
    std::vector<TDiffRow> Rows;
    Rows.reserve(static_cast<size_t>(ShowDiffsOnly ? 0 : std::max(N, M)));
    int i = 0, j = 0;
    TDiffRec Rec;
    for (int d = 0; d < Diff.DiffCount(); ++d) {
        Diff.GetDiff(d, Rec);
        if (ShowDiffsOnly) {
            j += Rec.Pos1 - i;
        } else {
            for (; i < Rec.Pos1 && j < M; ++i, ++j) Rows.push_back({i, j, TRowKind::rkEqual});
        }
        switch (Rec.Kind) {
            case TDiffKind::dkAdd:
                for (int t = 0; t < Rec.Count; ++t) Rows.push_back({-1, j + t, TRowKind::rkAdd});
                i = Rec.Pos1;
                j = Rec.Pos2 + Rec.Count;
                break;
            case TDiffKind::dkModify:
                for (int t = 0; t < Rec.Count; ++t) Rows.push_back({Rec.Pos1 + t, j + t, TRowKind::rkModify});
                i = Rec.Pos1 + Rec.Count;
                j = Rec.Pos2 + Rec.Count;
                break;
            case TDiffKind::dkDelete:
                for (int x = Rec.Pos1; x < Rec.Pos1 + Rec.Count; ++x) Rows.push_back({x, -1, TRowKind::rkDelete});
                i = Rec.Pos1 + Rec.Count;
                break;
        }
    }
    if (!ShowDiffsOnly)
        for (; i < N && j < M; ++i, ++j) Rows.push_back({i, j, TRowKind::rkEqual});
    return Rows;
}

int DecimalDigits(int Value) {
    int Digits = 1;
    while (Value >= 10) {
        Value /= 10;
        ++Digits;
    }
    return Digits;
}

std::vector<uint32_t> HashLines(const QStringList& Lines, bool IgnoreCase, bool IgnoreBlanks) {
    std::vector<uint32_t> Hashes;
    Hashes.reserve(static_cast<size_t>(Lines.size()));
    QByteArray Bytes;
    for (const QString& L : Lines) {
        Bytes = L.toUtf8();
        Hashes.push_back(
            LineHash(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())), IgnoreCase, IgnoreBlanks));
    }
    return Hashes;
}

}  // namespace

TDiffShow::TDiffShow(QObject* Owner) : QObject(Owner) {
    FDiff.MessagePump = [] {
        QCoreApplication::processEvents();
    };
}

TDiffShow::~TDiffShow() {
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
    if (Slot && Slot != Edit) Detach(Slot);
    Slot = Edit;
    if (!Edit) return;
    Edit->OnPaintLeftMargin = [this](TCodeEdit& Sender, QPainter& Canvas, const QRect& MarginRec, int LineNo, int Tag) {
        PaintLineNumber(Sender, Canvas, MarginRec, LineNo, Tag);
    };
    Edit->setAccessibleName(Index == 1 ? QStringLiteral("Source object") : QStringLiteral("Destination object"));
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
    struct TBusyReset {
        bool& Flag;
        ~TBusyReset() { Flag = false; }
    } BusyReset{FBusy};

    FLines1 = FEdit1->Lines().ToStringList();
    FLines2 = FEdit2->Lines().ToStringList();
    const std::vector<uint32_t> A = HashLines(FLines1, FIgnoreCase, FIgnoreBlanks);
    const std::vector<uint32_t> B = HashLines(FLines2, FIgnoreCase, FIgnoreBlanks);
    if (!FDiff.CompareHashes(A.data(), B.data(), static_cast<int32_t>(A.size()), static_cast<int32_t>(B.size())))
        return false;
    // The comparison ran the event loop: a view may have gone meanwhile.
    if (!FEdit1 || !FEdit2) return false;

    FillViews();
    if (FSyncScroll) {
        auto Handler = [this](TCodeEdit& Sender) {
            SyncScroll(&Sender);
        };
        FEdit1->OnScroll = Handler;
        FEdit2->OnScroll = Handler;
        SyncScroll(FEdit1);
    }
    FEdit1->setFocus();
    return true;
}

void TDiffShow::FillViews() {
    if (!FEdit1 || !FEdit2) return;
    TLines& L1 = FEdit1->Lines();
    TLines& L2 = FEdit2->Lines();
    L1.BeginUpdate();
    L2.BeginUpdate();
    try {
        L1.Clear();
        L2.Clear();
        FEdit1->SetAutoLineNum(false);
        FEdit2->SetAutoLineNum(false);
        const int N = static_cast<int>(FLines1.size());
        const int M = static_cast<int>(FLines2.size());
        FEdit1->SetGutterWidth((DecimalDigits(N) + 1) * FEdit1->CharWidth());
        FEdit2->SetGutterWidth((DecimalDigits(M) + 1) * FEdit2->CharWidth());

        auto Append = [](TLines& Lines, const QStringList& Text, int Line, TColor Color) {
            const int Row = Lines.Add(Line < 0 ? QString() : Text[Line]);
            TLineObj& Obj = Lines.GetLineObj(Row);
            Obj.Color = Color;
            Obj.Tag = Line + 1;
        };
        for (const TDiffRow& Row : BuildDiffRows(FDiff, N, M, FShowDiffsOnly)) {
            TColor Color = clWindow;
            switch (Row.Kind) {
                case TRowKind::rkEqual: Color = clWindow; break;
                case TRowKind::rkAdd: Color = FAddColor; break;
                case TRowKind::rkDelete: Color = FDelColor; break;
                case TRowKind::rkModify: Color = FModColor; break;
            }
            Append(L1, FLines1, Row.Left, Color);
            Append(L2, FLines2, Row.Right, Color);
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
}

void TDiffShow::PaintLineNumber(TCodeEdit& Sender, QPainter& Canvas, const QRect& MarginRec, int, int Tag) {
    if (Tag == 0) return;
    const int Right = MarginRec.left() + Sender.GutterWidth() - TCodeEdit::TextMargin;
    Canvas.drawText(QRect(MarginRec.left(), MarginRec.top(), Right - MarginRec.left(), Sender.LineHeight()),
                    Qt::AlignRight | Qt::AlignTop, QString::number(Tag));
}

void TDiffShow::SyncScroll(QObject* Sender) {
    auto* Edit = qobject_cast<TCodeEdit*>(Sender);
    if (FInSyncScroll || !Edit) return;
    FInSyncScroll = true;
    try {
        if (Edit == FEdit1) {
            if (FEdit2) FEdit2->SetTopLine(FEdit1->TopLine());
        } else if (FEdit1 && FEdit2) {
            FEdit1->SetTopLine(FEdit2->TopLine());
        }
    } catch (...) {
        FInSyncScroll = false;
        throw;
    }
    FInSyncScroll = false;
}

}  // namespace qm

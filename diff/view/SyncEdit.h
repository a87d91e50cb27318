#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "diff/DiffUnit.h"
#include "diff/view/CodeEditor.h"

namespace qm {

// Shows two code views side by side: the source script in CodeEdit1, the
// destination script in CodeEdit2, every row facing its counterpart, changed
// rows coloured by kind and numbered with the line's number in its own text.
// Within each modified row the changed parts of the two lines are marked; they
// are worked out on a thread of the pool and put on the rows when ready.
class TDiffShow : public QObject {
public:
    static constexpr TColor DefaultAddColor = 15781032;  // light blue
    static constexpr TColor DefaultDelColor = 12285951;  // pink
    static constexpr TColor DefaultModColor = 7338890;   // light green

    explicit TDiffShow(QObject* Owner = nullptr);
    ~TDiffShow() override;

    // Index 1 is the source (left) view, 2 the destination (right) view;
    // other indexes are ignored. Installs PaintLineNumber as the gutter painter.
    TCodeEdit* CodeEdit(int Index) const;
    void SetCodeEdit(int Index, TCodeEdit* Edit);
    TCodeEdit* CodeEdit1() const { return FEdit1; }
    TCodeEdit* CodeEdit2() const { return FEdit2; }
    void SetCodeEdit1(TCodeEdit* Edit) { SetCodeEdit(1, Edit); }
    void SetCodeEdit2(TCodeEdit* Edit) { SetCodeEdit(2, Edit); }

    bool IsIgnoreCase() const { return FIgnoreCase; }
    void SetIsIgnoreCase(bool Value) { FIgnoreCase = Value; }
    bool IsIgnoreBlanks() const { return FIgnoreBlanks; }
    void SetIsIgnoreBlanks(bool Value) { FIgnoreBlanks = Value; }
    bool IsShowDiffsOnly() const { return FShowDiffsOnly; }
    void SetIsShowDiffsOnly(bool Value) { FShowDiffsOnly = Value; }
    bool IsSyncScroll() const { return FSyncScroll; }
    void SetIsSyncScroll(bool Value) { FSyncScroll = Value; }

    // CodeEdit1's Color (clWindow without a view); writing sets both views.
    TColor BgrColor() const;
    void SetBgrColor(TColor Value);
    TColor AddColor() const { return FAddColor; }
    void SetAddColor(TColor Value) { FAddColor = Value; }
    TColor DelColor() const { return FDelColor; }
    void SetDelColor(TColor Value) { FDelColor = Value; }
    TColor ModColor() const { return FModColor; }
    void SetModColor(TColor Value) { FModColor = Value; }
    // Colour of the changed parts within modified rows, on both views.
    TColor MarkColor() const { return FMarkColor; }
    void SetMarkColor(TColor Value);

    // Diffs the current texts of both views and refills them row against row.
    // False when a view is missing or empty, when the comparison fails, and
    // when a display is already being built on this instance (the comparison
    // lets the event loop run): the views then keep what they hold.
    bool ShowDiffs();
    // Refills both views from the texts and the change list of the last
    // successful comparison; without one, the views are left alone.
    void FillViews();
    // Gutter painter: the line's own number (its Tag), none for filler rows.
    void PaintLineNumber(TCodeEdit& Sender, QPainter& Canvas, const QRect& MarginRec, int LineNo, int Tag);
    // Scroll handler: gives the other view the scrolled view's top row.
    void SyncScroll(QObject* Sender);

    bool Busy() const { return FBusy; }
    // The marks of the last display are still being worked out.
    bool MarksPending() const { return FMarksPending; }
    // Called on the GUI thread once the marks of a display are on its rows.
    std::function<void()> OnMarksShown;
    const TDiff& Diff() const { return FDiff; }

private:
    void Detach(TCodeEdit* Edit);

    // The two lines of a modified row, and what the worker found in them.
    struct TMarkJob {
        int Row = 0;
        std::string Left, Right;
    };
    struct TRowMarks {
        int Row = 0;
        std::vector<TCharRange> Left, Right;  // UTF-16 positions
    };
    using TMarksResult = std::vector<TRowMarks>;
    void StartMarks(std::vector<TMarkJob> Jobs);
    void CancelMarks();
    void MarksReady();

    QPointer<TCodeEdit> FEdit1;
    QPointer<TCodeEdit> FEdit2;
    bool FIgnoreCase = false;
    bool FIgnoreBlanks = false;
    bool FShowDiffsOnly = false;
    bool FSyncScroll = true;
    TColor FAddColor = DefaultAddColor;
    TColor FDelColor = DefaultDelColor;
    TColor FModColor = DefaultModColor;
    TColor FMarkColor = TCodeEdit::DefaultMarkColor;
    TDiff FDiff;
    // The lines as the core reads them: UTF-8, and views into those bytes.
    struct TUtf8Lines {
        QByteArray Bytes;
        std::vector<std::string_view> Views;
        void Assign(const QStringList& Lines);
    };

    QStringList FLines1;  // copies of the two texts, kept after a display
    QStringList FLines2;
    TUtf8Lines FText1;
    TUtf8Lines FText2;
    bool FBusy = false;
    bool FCompared = false;  // the change list belongs to the texts held
    // The marks in the making: their result, a flag that stops the worker,
    // and the store versions of both views they were worked out for.
    QFutureWatcher<TMarksResult> FMarksWatcher;
    std::shared_ptr<std::atomic<bool>> FMarksCancel;
    bool FMarksPending = false;
    int FMarksVersion1 = -1;
    int FMarksVersion2 = -1;
    // Shared by every instance: a coupled scroll must not bounce back.
    static bool FInSyncScroll;
};

}  // namespace qm

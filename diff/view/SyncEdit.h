#pragma once

#include <string_view>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "diff/DiffUnit.h"
#include "diff/view/CodeEditor.h"

namespace qm {

// Shows two code views side by side: the source script in CodeEdit1, the
// destination script in CodeEdit2, every row facing its counterpart, changed
// rows coloured by kind and numbered with the line's number in its own text.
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
    const TDiff& Diff() const { return FDiff; }

private:
    void Detach(TCodeEdit* Edit);

    QPointer<TCodeEdit> FEdit1;
    QPointer<TCodeEdit> FEdit2;
    bool FIgnoreCase = false;
    bool FIgnoreBlanks = false;
    bool FShowDiffsOnly = false;
    bool FSyncScroll = true;
    TColor FAddColor = DefaultAddColor;
    TColor FDelColor = DefaultDelColor;
    TColor FModColor = DefaultModColor;
    TDiff FDiff;
    // The lines as the core reads them: UTF-8, and views into those bytes.
    struct TUtf8Lines {
        std::vector<QByteArray> Bytes;
        std::vector<std::string_view> Views;
        void Assign(const QStringList& Lines);
    };

    QStringList FLines1;  // copies of the two texts, kept after a display
    QStringList FLines2;
    TUtf8Lines FText1;
    TUtf8Lines FText2;
    bool FBusy = false;
    bool FCompared = false;  // the change list belongs to the texts held
    // Shared by every instance: a coupled scroll must not bounce back.
    static bool FInSyncScroll;
};

}  // namespace qm

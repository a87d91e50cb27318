/*
 * Pairs two named code editors with one side-by-side presenter, TDiffShow, bound to both. Show
 * loads each side and then asks the presenter to mark the differences, and Text reads either side
 * back. Callers reach this only through CreateCodePair, as a TCodePair.
 */
#include "ui/main/CodeViews.h"

#include "diff/view/CodeEditor.h"
#include "diff/view/SyncEdit.h"

namespace qm::ui {

namespace {

// Two code views bound to one side-by-side presenter with its default options.
class TDiffCodePair : public TCodePair {
public:
    TDiffCodePair(QWidget* Parent, const QString& SourceName, const QString& DestName) {
        Src_ = Make(Parent, SourceName);
        Dst_ = Make(Parent, DestName);
        // The public Source and Dest members point at the same editors the pair uses internally.
        Source = Src_;
        Dest = Dst_;
        Diff_ = new TDiffShow(Src_);
        Diff_->SetCodeEdit1(Src_);
        Diff_->SetCodeEdit2(Dst_);
    }
    void Show(const QString& SourceText, const QString& DestText) override {
        Put(Src_, SourceText);
        Put(Dst_, DestText);
        // With one side empty the other keeps its text plain.
        Diff_->ShowDiffs();
    }
    QString Text(bool SourceSide) const override { return (SourceSide ? Src_ : Dst_)->Text(); }

private:
    static TCodeEdit* Make(QWidget* Parent, const QString& Name) {
        auto* e = new TCodeEdit(Parent);
        e->setObjectName(Name);
        return e;
    }
    static void Put(TCodeEdit* View, const QString& Text) {
        // Empty text clears the editor's lines rather than being passed to SetText.
        if (Text.isEmpty())
            View->Lines().Clear();
        else
            View->SetText(Text);
    }
    TCodeEdit *Src_, *Dst_;
    TDiffShow* Diff_;
};

}  // namespace

std::unique_ptr<TCodePair> CreateCodePair(QWidget* Parent, const QString& SourceName, const QString& DestName) {
    return std::make_unique<TDiffCodePair>(Parent, SourceName, DestName);
}

}  // namespace qm::ui

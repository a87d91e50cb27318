#include "ui/main/CodeViews.h"

#include <QFontDatabase>
#include <QPlainTextEdit>

namespace qm::ui {

namespace {

// Plain read-only views until the side-by-side display is wired in.
class TPlainCodePair : public TCodePair {
public:
    TPlainCodePair(QWidget* Parent, const QString& SourceName, const QString& DestName) {
        Src_ = Make(Parent, SourceName);
        Dst_ = Make(Parent, DestName);
        Source = Src_;
        Dest = Dst_;
    }
    void Show(const QString& SourceText, const QString& DestText) override {
        Src_->setPlainText(SourceText);
        Dst_->setPlainText(DestText);
    }
    QString Text(bool SourceSide) const override { return (SourceSide ? Src_ : Dst_)->toPlainText(); }

private:
    static QPlainTextEdit* Make(QWidget* Parent, const QString& Name) {
        auto* e = new QPlainTextEdit(Parent);
        e->setObjectName(Name);
        e->setReadOnly(true);
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        return e;
    }
    QPlainTextEdit *Src_, *Dst_;
};

}  // namespace

std::unique_ptr<TCodePair> CreateCodePair(QWidget* Parent, const QString& SourceName, const QString& DestName) {
    return std::make_unique<TPlainCodePair>(Parent, SourceName, DestName);
}

}  // namespace qm::ui

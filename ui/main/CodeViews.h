#pragma once
// The two code views of an object page and what shows a pair of scripts in
// them. One factory makes them, so the views can change behind it.

#include <QString>
#include <QWidget>
#include <memory>

namespace qm::ui {

class TCodePair {
public:
    virtual ~TCodePair() = default;
    QWidget* Source = nullptr;  // left
    QWidget* Dest = nullptr;    // right
    // Shows both scripts; an empty text empties its view.
    virtual void Show(const QString& SourceText, const QString& DestText) = 0;
    // The text a view shows now (rows of the side-by-side display included).
    virtual QString Text(bool SourceSide) const = 0;
};

// Views named SourceName and DestName, children of Parent.
std::unique_ptr<TCodePair> CreateCodePair(QWidget* Parent, const QString& SourceName, const QString& DestName);

}  // namespace qm::ui

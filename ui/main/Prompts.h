#pragma once
// The window's questions and file dialogs behind one interface, so tests can
// answer them.

#include <QString>

class QWidget;

namespace qm::ui {

class TPrompts {
public:
    virtual ~TPrompts() = default;
    // Empty when cancelled. Filter in Qt form ("SQL scripts (*.sql);;...").
    virtual QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& PresetPath,
                                 const QString& Filter, const QString& DefaultSuffix, bool ConfirmOverwrite) = 0;
    virtual QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder,
                                 const QString& Filter) = 0;
    // A warning with Yes and No; true for Yes.
    virtual bool Question(QWidget* Parent, const QString& Text) = 0;
    // A question under a report of several lines (what a run would lose);
    // by default the report and the question as one text.
    virtual bool ReportQuestion(QWidget* Parent, const QString& Report, const QString& Text) {
        return Question(Parent, Report + "\n" + Text);
    }
    virtual void Error(QWidget* Parent, const QString& Text) = 0;
    virtual void Warning(QWidget* Parent, const QString& Text) = 0;
};

// Qt's own dialogs.
TPrompts& DefaultPrompts();

}  // namespace qm::ui

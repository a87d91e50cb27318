#pragma once
// The dialogs a macro can show, as Qt message and input boxes. Script
// creation may run on a worker thread: each dialog is then shown on the GUI
// thread while the worker waits for the answer.

#include <QObject>

#include "macros/MacroDialogs.h"

class QWidget;

namespace qm {

class TQtMacroDialogs : public TMacroDialogs {
public:
    explicit TQtMacroDialogs(QWidget* Parent = nullptr) : Parent_(Parent) {}

    void ShowMessage(const std::string& text) override;
    void ErrorDlg(const std::string& text) override;
    void InformationDlg(const std::string& text) override;
    bool QuestionDlg(const std::string& text) override;
    bool OkCancelDlg(const std::string& text) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultValue) override;

private:
    QWidget* Parent_;
};

}  // namespace qm

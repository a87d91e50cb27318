#pragma once
// The compare options dialog: the scripting and comparison switches of the
// session's option values, one check box per value, named after its key.

#include <QDialog>
#include <vector>

#include "engine/session/Options.h"
#include "ui/dialogs/SessionAccess.h"

class QCheckBox;

namespace qm {

class TSyncSession;

// One check box of the dialog and the option value it edits.
struct TCompareOptionField {
    const char* Name;  // the check box's object name and the option's key
    const char* Caption;
    int Group;  // 0 tables, 1 views, 2 stored procs, 3 UDFs, 4 general
    int Column;
    int Row;
    bool TOptions::*Value;
};

// The 31 boxes in group, column and row order.
const std::vector<TCompareOptionField>& CompareOptionFields();

class TfrmCompareOptions : public QDialog, public TSessionAccess {
    Q_OBJECT
public:
    explicit TfrmCompareOptions(TSyncSession* Session, QWidget* Parent = nullptr);

    // Sets every box from the option value of its name.
    void FormActivate();
    QCheckBox* Box(const QString& Name) const;

protected:
    // Every showing reloads, so edits abandoned with Cancel never survive.
    void showEvent(QShowEvent* Event) override;

private:
    void cxButton2Click();  // "Ok"
    TSyncSession* Session_;
    std::vector<QCheckBox*> Boxes_;  // in CompareOptionFields() order
};

}  // namespace qm

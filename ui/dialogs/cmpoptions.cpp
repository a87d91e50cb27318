/*
 * Builds a dialog of check boxes, one per entry of a static table that pairs each box's object
 * name, caption and grid position with a bool member of TOptions. The constructor lays the boxes
 * into five captioned group boxes in table order, so Boxes_[i] always belongs to entry i, and
 * FormActivate and the Ok handler both rely on that index match. Each showing copies the session's
 * Options through OnSession and sets the boxes, and Ok copies the box states back the same way and
 * accepts. Cancel only rejects, and with a null session the boxes keep their state and Ok stores
 * nothing.
 */
#include "ui/dialogs/cmpoptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/session/SyncSession.h"

namespace qm {

// Built once on first call and returned by reference, so every caller sees the same order. Entries
// read name, caption, group, column, row, so chkClusteredIndexes at column 0, row 1 sits under
// chkPrimaryObject, and each column fills top to bottom.
const std::vector<TCompareOptionField>& CompareOptionFields() {
    static const std::vector<TCompareOptionField> fields = {
        {"chkPrimaryObject", "Primary Object", 0, 0, 0, &TOptions::chkPrimaryObject},
        {"chkClusteredIndexes", "Clustered Indexes", 0, 0, 1, &TOptions::chkClusteredIndexes},
        {"chkNonClustered", "Non Clustered Indexes", 0, 0, 2, &TOptions::chkNonClustered},
        {"chkIndexes", "Indexes", 0, 0, 3, &TOptions::chkIndexes},
        {"chkDefaults", "Column Defaults", 0, 0, 4, &TOptions::chkDefaults},
        {"chkPrimaryKey", "Primary Key", 0, 1, 0, &TOptions::chkPrimaryKey},
        {"chkForeignKeys", "Foreign Keys", 0, 1, 1, &TOptions::chkForeignKeys},
        {"chkTablesTriggers", "Triggers", 0, 1, 2, &TOptions::chkTablesTriggers},
        {"chkChecks", "Checks", 0, 1, 3, &TOptions::chkChecks},
        {"chkNoFG", "No FileGroups", 0, 1, 4, &TOptions::chkNoFG},
        {"chkNoDRI", "No DRI", 0, 2, 0, &TOptions::chkNoDRI},
        {"chkObjectPermissions", "Object Permissions", 0, 2, 1, &TOptions::chkObjectPermissions},
        {"chkUseDestPermissions", "Use Dest Permissions", 0, 2, 2, &TOptions::chkUseDestPermissions},
        {"chkNoIdentity", "No Identity", 0, 2, 3, &TOptions::chkNoIdentity},
        {"chkNoCollations", "No Collations", 0, 2, 4, &TOptions::chkNoCollations},
        {"chkViewsPrimaryObject", "Primary Object", 1, 0, 0, &TOptions::chkViewsPrimaryObject},
        {"chkViewsIndexes", "Indexes", 1, 0, 1, &TOptions::chkViewsIndexes},
        {"chkViewsObjectPermissions", "Object Permissions", 1, 1, 0, &TOptions::chkViewsObjectPermissions},
        {"chkViewsUseDestPermissions", "Use Dest Permissions", 1, 1, 1, &TOptions::chkViewsUseDestPermissions},
        {"chkViewsNoCollations", "No Collations", 1, 2, 0, &TOptions::chkViewsNoCollations},
        {"chkSPPrimaryObject", "Primary Object", 2, 0, 0, &TOptions::chkSPPrimaryObject},
        {"chkSPObjectPermissions", "Object Permissions", 2, 1, 0, &TOptions::chkSPObjectPermissions},
        {"chkSPUseDestPermissions", "Use Dest Permissions", 2, 2, 0, &TOptions::chkSPUseDestPermissions},
        {"chkUDFPrimaryObject", "Primary Object", 3, 0, 0, &TOptions::chkUDFPrimaryObject},
        {"chkUDFObjectPermissions", "Object Permissions", 3, 1, 0, &TOptions::chkUDFObjectPermissions},
        {"chkUDFUseDestPermissions", "Use Dest Permissions", 3, 2, 0, &TOptions::chkUDFUseDestPermissions},
        {"chkIgnoreCase", "Ignore case", 4, 0, 0, &TOptions::chkIgnoreCase},
        {"chkIgnoreDelimiters", "Ignore delimiters", 4, 1, 0, &TOptions::chkIgnoreDelimiters},
        {"chkCheckDependences", "Check dependences", 4, 2, 0, &TOptions::chkCheckDependences},
        {"chkSyncConfirmation", "Ask sync confirmation", 4, 0, 1, &TOptions::chkSyncConfirmation},
        {"chkScripterOn", "Macros on", 4, 1, 1, &TOptions::chkScripterOn},
        {"chkIgnoreGeneratedNames", "Ignore generated constraint names", 4, 2, 1, &TOptions::chkIgnoreGeneratedNames},
    };
    return fields;
}

TfrmCompareOptions::TfrmCompareOptions(TSyncSession* Session, QWidget* Parent) : QDialog(Parent), Session_(Session) {
    setObjectName("frmCompareOptions");
    setWindowTitle("Compare Options");
    // Index i captions the group that entries with Group i go into, so every Group value in the
    // table must stay within 0..4.
    static const char* const groups[] = {
        " Tables compare/sync options: ", " Views compare/sync options: ", " Stored Procs compare/sync options: ",
        " UDFs compare/sync options: ", " General options "};
    auto* main = new QVBoxLayout(this);
    std::vector<QGridLayout*> grids;
    for (const char* caption : groups) {
        auto* box = new QGroupBox(caption, this);
        auto* grid = new QGridLayout(box);
        // Three equal columns whatever the captions' widths.
        for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
        grids.push_back(grid);
        main->addWidget(box);
    }
    for (const TCompareOptionField& f : CompareOptionFields()) {
        auto* chk = new QCheckBox(f.Caption, this);
        chk->setObjectName(f.Name);
        // Column and row swap places here because QGridLayout::addWidget takes the row first, and
        // the layout reparents the box into its group box.
        grids[static_cast<size_t>(f.Group)]->addWidget(chk, f.Row, f.Column);
        Boxes_.push_back(chk);
    }
    // Box searches by object name and returns nullptr for an unknown one, so these names must
    // match entries of the table.
    Box("chkSyncConfirmation")->setToolTip("Ask confirmation before sync.");
    Box("chkIgnoreGeneratedNames")
        ->setToolTip(
            "Constraints named by the server (DF__..., PK__..., FK__... with a number) compare by their "
            "definition; a sync creates them without a name.");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("cxButton2");
    // Being the default button, Ok answers the Enter key.
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cxButton1");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    main->addLayout(buttons);
    // A fixed border that still fits the content at any font size.
    main->setSizeConstraint(QLayout::SetFixedSize);
    connect(ok, &QPushButton::clicked, this, &TfrmCompareOptions::cxButton2Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QCheckBox* TfrmCompareOptions::Box(const QString& Name) const {
    for (QCheckBox* b : Boxes_)
        if (b->objectName() == Name) return b;
    return nullptr;
}

// Only the copy of Options happens inside OnSession; the widgets are set after it returns, from
// the local copy.
void TfrmCompareOptions::FormActivate() {
    if (!Session_) return;
    TOptions values;
    OnSession([&] { values = Session_->Options; });
    const auto& fields = CompareOptionFields();
    // values.*Value reads the member the entry points at, and Boxes_[i] is the box built from that
    // same entry.
    for (size_t i = 0; i < fields.size(); ++i) Boxes_[i]->setChecked(values.*fields[i].Value);
}

void TfrmCompareOptions::showEvent(QShowEvent* Event) {
    FormActivate();
    QDialog::showEvent(Event);
}

void TfrmCompareOptions::cxButton2Click() {
    if (Session_) {
        const auto& fields = CompareOptionFields();
        // States are gathered from the widgets first, so the session lambda reads only this vector
        // and never a widget.
        std::vector<bool> states;
        for (QCheckBox* b : Boxes_) states.push_back(b->isChecked());
        OnSession([&] {
            for (size_t i = 0; i < fields.size(); ++i) Session_->Options.*fields[i].Value = states[i];
        });
    }
    // Accepts even without a session, in which case nothing is stored.
    accept();
}

}  // namespace qm

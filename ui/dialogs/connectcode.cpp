/*
 * Runs the SQL Server connection dialog: two group boxes built from one template hold the source
 * and destination server, login, password, database and timeout, and the source side adds a
 * snapshot file path used when its server box shows the restore-snapshot item. Drop-down lists
 * fill just before they open: servers from the source connection's cached list plus sandbox
 * folders remembered in the options INI file, and databases by connecting with the typed fields.
 * Connect walks a fixed sequence of checks, an optional snapshot restore and a settings write,
 * stopping with a message at the first failure while the dialog stays open. Session state is read
 * and written inside OnSession calls, and widgets are touched outside them.
 */
#include "ui/dialogs/connectcode.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "engine/server/IniFile.h"
#include "engine/server/IniFileLoad.h"
#include "engine/server/ObjectModel.h"
#include "engine/server/TextHelpers.h"
#include "engine/session/SyncSession.h"

namespace qm {

namespace {

// Section of the options file that holds the remembered sandbox servers as keys Server1 to
// Server10.
constexpr const char* SandboxSection = "SandboxServers";
constexpr size_t RememberedMax = 10;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// Replaces the items of an editable box without touching the text typed in it.
void SetItems(QComboBox* Box, const QStringList& Items) {
    // The blocker keeps clear() and addItems() from firing currentTextChanged, which on the source
    // server box would rerun the mode switch. findText gives -1 when the typed text is not an
    // item, which empties the edit field, so the text is put back afterwards.
    const QString text = Box->currentText();
    const QSignalBlocker block(Box);
    Box->clear();
    Box->addItems(Items);
    Box->setCurrentIndex(Box->findText(text, Qt::MatchExactly));
    Box->setEditText(text);
}

QStringList ToList(const std::vector<std::string>& v) {
    QStringList out;
    for (auto& s : v) out << Q(s);
    return out;
}

}  // namespace

// The callback runs before the list opens, which lets the owner refill the items each time it
// opens.
void TDropDownBox::showPopup() {
    if (OnInitPopup) OnInitPopup();
    QComboBox::showPopup();
}

// Reads keys Server1 to Server10 in order from a fresh ini object; absent keys and values that are
// not sandbox names are skipped, so the result may hold fewer than ten names and has no gaps.
std::vector<std::string> RememberedSandboxServers(const std::string& OptionsFile) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    LoadIniFile(ini, OptionsFile);
    std::vector<std::string> out;
    for (size_t i = 1; i <= RememberedMax; ++i) {
        const char* v = ini.GetValue(SandboxSection, ("Server" + std::to_string(i)).c_str(), nullptr);
        if (v && IsSandboxServerName(v)) out.push_back(v);
    }
    return out;
}

// Keeps a most-recent-first list: with A, B, C stored, remembering B gives B, A, C, and an
// eleventh distinct name pushes the oldest one out. A name that is not a sandbox name changes
// nothing.
void RememberSandboxServer(const std::string& OptionsFile, const std::string& Server) {
    if (!IsSandboxServerName(Server)) return;
    std::vector<std::string> list = RememberedSandboxServers(OptionsFile);
    list.erase(std::remove(list.begin(), list.end(), Server), list.end());
    list.insert(list.begin(), Server);
    if (list.size() > RememberedMax) list.resize(RememberedMax);
    CSimpleIniA ini;
    ini.SetUnicode(true);
    // Writes key=value with no spaces around the equals sign.
    ini.SetSpaces(false);
    // Returns before any write when the load reports a problem, so the file is never replaced by
    // an ini holding only this section.
    if (!LoadIniFile(ini, OptionsFile).empty()) return;  // not a file to replace
    // The whole section is dropped and rewritten, so numbering restarts at 1 and entries filtered
    // out on reading disappear from the file.
    ini.Delete(SandboxSection, nullptr);
    for (size_t i = 0; i < list.size(); ++i)
        ini.SetValue(SandboxSection, ("Server" + std::to_string(i + 1)).c_str(), list[i].c_str());
    // False asks SimpleIni to write no UTF-8 signature.
    ini.SaveFile(OptionsFile.c_str(), false);
}

TfrmConnection::TfrmConnection(TSyncSession* Session, QWidget* Parent) : QDialog(Parent), Session_(Session) {
    setObjectName("frmConnection");
    setWindowTitle("SQL Server connection dialog");
    // Every prompt and file chooser of the dialog's flow goes through these four members, and the
    // rest of the dialog never calls QMessageBox or QFileDialog directly.
    ErrorBox = [this](const QString& t) {
        QMessageBox::critical(this, windowTitle(), t, QMessageBox::Ok);
    };
    WarningYesNo = [this](const QString& t) {
        return QMessageBox::warning(this, windowTitle(), t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // Returns the chosen file, or an empty string when the chooser is cancelled or selects
    // nothing; a given file name is preselected.
    OpenSnapshotFile = [this](const QString& folder, const QString& file) {
        QFileDialog dlg(this, QString(), folder);
        dlg.setObjectName("psvOpenSnapshot");
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix("sss");
        dlg.setNameFilters({"Snapshot files (*.sss)", "All files (*.*)"});
        if (!file.isEmpty()) dlg.selectFile(file);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().front()
                                                                                 : QString();
    };
    ChooseSandboxFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, "Sandbox server folder", start);
    };

    auto* main = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    // BuildSide with Source true creates edSrcServerSnapshotPath_ and btnGetSnapshotPath_, which
    // the connections below and the enable methods use on every call.
    groups->addWidget(BuildSide(Src_, "Src", " Source database ", true));
    groups->addWidget(BuildSide(Dst_, "Dst", " Destination database ", false));
    main->addLayout(groups);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnConnect_ = new QPushButton("Connect", this);
    btnConnect_->setObjectName("btnConnect");
    btnConnect_->setDefault(true);
    cbCancel_ = new QPushButton("Cancel", this);
    cbCancel_->setObjectName("cbCancel");
    buttons->addWidget(btnConnect_);
    buttons->addWidget(cbCancel_);
    main->addLayout(buttons);

    auto* sb = new QStatusBar(this);
    sb->setObjectName("SB");
    sb->setSizeGripEnabled(false);
    SBPanel_ = new QLabel(sb);
    SBPanel_->setObjectName("SBPanel0");
    SBPanel_->setMinimumWidth(200);
    sb->addWidget(SBPanel_, 1);
    main->addWidget(sb);
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Adding the first item makes it current and fills the edit text with it, so "(local)" is set
    // afterwards. currentTextChanged is not connected yet, so neither step runs a handler.
    Src_.Server->addItem(RestoreSnapshotItem);
    Src_.Server->setEditText("(local)");
    Dst_.Server->setEditText("(local)");

    Src_.Server->OnInitPopup = [this] {
        cbSrcServerSelPropertiesInitPopup();
    };
    Dst_.Server->OnInitPopup = [this] {
        cbDstServerSelPropertiesInitPopup();
    };
    Src_.Database->OnInitPopup = [this] {
        cbSrcServerDatabasePropertiesInitPopup();
    };
    Dst_.Database->OnInitPopup = [this] {
        cbDstServerDatabasePropertiesInitPopup();
    };
    // Only the source server box switches between server mode and snapshot mode.
    connect(Src_.Server, &QComboBox::currentTextChanged, this, [this] { cbSrcServerSelPropertiesChange(); });
    connect(Src_.RefreshServers, &QPushButton::clicked, this, [this] { btnRefreshSrcServersListClick(); });
    connect(Dst_.RefreshServers, &QPushButton::clicked, this, [this] { btnRefreshDstServersListClick(); });
    connect(Src_.RefreshDatabases, &QPushButton::clicked, this, [this] { btnRefreshSrcServerDatabaseListClick(); });
    connect(Dst_.RefreshDatabases, &QPushButton::clicked, this, [this] { btnRefreshDstServerDatabaseListClick(); });
    for (TSide* side : {&Src_, &Dst_})
        connect(side->Folder, &QToolButton::clicked, this, [this, side] {
            QString start = side->Server->currentText();
            // A current sandbox name starts the chooser in its folder, the text after the eight
            // characters of "sandbox:", e.g. "sandbox:/data/s1" gives "/data/s1"; anything else
            // starts at the home folder. A cancelled chooser leaves the box unchanged.
            start = IsSandboxServerName(S(start)) ? start.mid(8) : QDir::homePath();
            const QString folder = ChooseSandboxFolder(start);
            if (!folder.isEmpty()) side->Server->setEditText("sandbox:" + folder);
        });
    connect(btnGetSnapshotPath_, &QPushButton::clicked, this, [this] { btnGetSnapshotPathClick(); });
    connect(btnConnect_, &QPushButton::clicked, this, [this] { btnConnectClick(); });
    connect(cbCancel_, &QPushButton::clicked, this, [this] { cbCancelClick(); });
    // Puts the controls in server mode from the start, with the snapshot field and button
    // disabled.
    cbSrcServerSelPropertiesChange();
}

// Builds one side's group box into Side and names each widget from Prefix, e.g. "cbSrcServerSel"
// for the source server box; only Source adds the snapshot row.
QWidget* TfrmConnection::BuildSide(TSide& Side, const char* Prefix, const char* Caption, bool Source) {
    auto* box = new QGroupBox(Caption, this);
    auto* grid = new QGridLayout(box);
    const QString p = Prefix;
    auto name = [&](QWidget* w, const QString& n) {
        w->setObjectName(n);
        return w;
    };
    auto small = [&](const QString& n, const char* hint) {
        auto* b = new QPushButton("...", box);
        b->setObjectName(n);
        b->setToolTip(hint);
        // The width fits the three dots plus 16 pixels of padding.
        b->setFixedWidth(b->fontMetrics().horizontalAdvance("...") + 16);
        return b;
    };
    // The label lambda reads row, so each label goes in before that row's last addWidget
    // increments it.
    int row = 0;
    auto label = [&](const char* text) {
        grid->addWidget(new QLabel(text, box), row, 0);
    };

    label("Server:");
    Side.Server = new TDropDownBox(box);
    name(Side.Server, "cb" + p + "ServerSel");
    Side.Server->setEditable(true);
    // NoInsert keeps Enter from adding typed text to the list, so items come only from SetItems.
    Side.Server->setInsertPolicy(QComboBox::NoInsert);
    Side.Server->setMinimumContentsLength(22);
    Side.Server->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(Side.Server, row, 1);
    Side.RefreshServers = small("btnRefresh" + p + "ServersList", "Refresh servers list");
    Side.Folder = new QToolButton(box);
    name(Side.Folder, "btn" + p + "SandboxFolder");
    Side.Folder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    Side.Folder->setToolTip("Choose a folder for a sandbox server");
    auto* serverButtons = new QHBoxLayout;
    serverButtons->setSpacing(2);
    serverButtons->addWidget(Side.RefreshServers);
    serverButtons->addWidget(Side.Folder);
    grid->addLayout(serverButtons, row++, 2);

    label("Login:");
    Side.Login = new QLineEdit("sa", box);
    name(Side.Login, "ed" + p + "ServerLogin");
    grid->addWidget(Side.Login, row++, 1);

    label("Password:");
    Side.Password = new QLineEdit(box);
    name(Side.Password, "ed" + p + "ServerPassword");
    Side.Password->setEchoMode(QLineEdit::Password);
    grid->addWidget(Side.Password, row++, 1);

    label("Database:");
    Side.Database = new TDropDownBox(box);
    name(Side.Database, "cb" + p + "ServerDatabase");
    Side.Database->setEditable(true);
    Side.Database->setInsertPolicy(QComboBox::NoInsert);
    Side.Database->setMinimumContentsLength(22);
    Side.Database->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(Side.Database, row, 1);
    Side.RefreshDatabases = small("btnRefresh" + p + "ServerDatabaseList", "Refresh databases list");
    grid->addWidget(Side.RefreshDatabases, row++, 2, Qt::AlignLeft);

    label("TimeOut:");
    Side.TimeOut = new QLineEdit("10", box);
    name(Side.TimeOut, "ed" + p + "ServerTimeOut");
    grid->addWidget(Side.TimeOut, row++, 1);

    Side.SavePWD = new QCheckBox("Save password", box);
    name(Side.SavePWD, "chk" + p + "ServerSavePWD");
    grid->addWidget(Side.SavePWD, row++, 1, 1, 2);
    Side.NTAuth = new QCheckBox("NT Authorization", box);
    name(Side.NTAuth, "chk" + p + "ServerNTAuth");
    grid->addWidget(Side.NTAuth, row++, 1, 1, 2);

    if (Source) {
        label("Snapshot:");
        edSrcServerSnapshotPath_ = new QLineEdit(box);
        name(edSrcServerSnapshotPath_, "edSrcServerSnapshotPath");
        grid->addWidget(edSrcServerSnapshotPath_, row, 1);
        btnGetSnapshotPath_ = small("btnGetSnapshotPath", "Get snapshot path");
        grid->addWidget(btnGetSnapshotPath_, row++, 2, Qt::AlignLeft);
    }
    // An empty stretching row under the last one keeps the fields packed at the top, and column 1
    // takes the spare width.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

void TfrmConnection::SetStatus(const QString& Text) {
    SBPanel_->setText(Text);
}

QString TfrmConnection::StatusText() const {
    return SBPanel_->text();
}

bool TfrmConnection::SnapshotMode() const {
    // Exact match against the item text, so typing that same text also selects snapshot mode.
    return Src_.Server->currentText() == RestoreSnapshotItem;
}

void TfrmConnection::showEvent(QShowEvent* Event) {
    FormActivate();
    QDialog::showEvent(Event);
}

void TfrmConnection::FormActivate() {
    // The status is cleared even with no session, before the early return.
    SetStatus(QString());
    if (!Session_) return;
    struct TFields {
        std::string Server, UserName, Password, Database;
        int TimeOut;
        bool SavePassword, NTAuth;
    };
    TFields fields[2];
    // Both connections are copied into plain fields in one OnSession call, and the widgets are
    // filled after it.
    OnSession([&] {
        int i = 0;
        for (TSQLConnect* c : {&Session_->SrcConnect(), &Session_->DstConnect()})
            fields[i++] = {c->Server, c->UserName, c->Password, c->Database(), c->TimeOut, c->SavePassword, c->NTAuth};
    });
    for (auto [side, f] : {std::pair{&Src_, &fields[0]}, {&Dst_, &fields[1]}}) {
        side->Server->setEditText(Q(f->Server));
        // A long sandbox path shows from its start ("sandbox:..."), not its end.
        if (side->Server->lineEdit()) side->Server->lineEdit()->setCursorPosition(0);
        side->Login->setText(Q(f->UserName));
        side->Password->setText(Q(f->Password));
        side->Database->setEditText(Q(f->Database));
        side->TimeOut->setText(QString::number(f->TimeOut));
        side->SavePWD->setChecked(f->SavePassword);
        side->NTAuth->setChecked(f->NTAuth);
    }
    // The controls match the mode shown from the start.
    cbSrcServerSelPropertiesChange();
}

void TfrmConnection::ServerItems(TDropDownBox* Box, bool WithSnapshotItem) {
    std::vector<std::string> servers;
    OnSession([&] {
        auto& src = Session_->SrcConnect();
        // The server list is fetched only while the cache is empty; later popups reuse it until a
        // refresh button reloads it.
        if (src.Servers().empty()) src.ListServers();
        servers = src.Servers();
    });
    QStringList items;
    if (WithSnapshotItem) items << RestoreSnapshotItem;
    items << ToList(servers);
    // Sandbox folders used before come after what the servers list offers.
    for (const QString& s : ToList(RememberedSandboxServers(Session_->OptionsFile)))
        if (!items.contains(s)) items << s;
    // Remembered names already in the list are skipped above, so each server appears once, and
    // SetItems keeps the typed text.
    SetItems(Box, items);
}

void TfrmConnection::cbSrcServerSelPropertiesInitPopup() {
    if (Session_) ServerItems(Src_.Server, true);
}

void TfrmConnection::cbDstServerSelPropertiesInitPopup() {
    if (Session_) ServerItems(Dst_.Server, false);
}

void TfrmConnection::btnRefreshSrcServersListClick() {
    // Reloads only the session's cached list; the box shows the result at its next popup.
    if (Session_) OnSession([this] { Session_->SrcConnect().ListServers(); });
}

void TfrmConnection::btnRefreshDstServersListClick() {
    // Both boxes offer the source connection's list.
    if (Session_) OnSession([this] { Session_->SrcConnect().ListServers(); });
}

bool TfrmConnection::ReadTimeOut(const TSide& Side, const char* Which, int& TimeOut) {
    bool ok = false;
    // Surrounding spaces are ignored, e.g. " 15 " reads as 15. Empty or non-numeric text fails
    // with a message and focus on the field, and TimeOut is then 0.
    TimeOut = Side.TimeOut->text().trimmed().toInt(&ok);
    if (!ok) {
        ErrorBox(QString("The %1 TimeOut '%2' is not a whole number of seconds.").arg(Which, Side.TimeOut->text()));
        Side.TimeOut->setFocus();
    }
    return ok;
}

// Returns false only without a session or with a bad timeout. A failed connection still returns
// true and shows the fault only in the status bar, so callers must check the connection again.
bool TfrmConnection::cbSrcServerDatabasePropertiesInitPopup() {
    if (!Session_) return false;
    int timeOut = 0;
    if (!ReadTimeOut(Src_, "source", timeOut)) return false;
    SrcServerConnect(S(Src_.Server->currentText()), S(Src_.Login->text()), S(Src_.Password->text()), timeOut,
                     Src_.NTAuth->isChecked());
    return true;
}

void TfrmConnection::SrcServerConnect(const std::string& Server, const std::string& Login, const std::string& Password,
                                      int TimeOut, bool NTAuth) {
    // Databases are listed from the server only while the box is empty; otherwise the connection's
    // cached list is shown again.
    const bool listed = Src_.Database->count() > 0;
    bool connected = false;
    std::vector<std::string> databases;
    OnSession([&] {
        auto& c = Session_->SrcConnect();
        c.NTAuth = NTAuth;
        c.TimeOut = TimeOut;
        // With NT authorization the stored login and password are left as they were.
        if (!NTAuth) {
            c.UserName = Login;
            c.Password = Password;
        }
        c.Server = Server;
        c.SetConnected(true);
        // The result is read back from Connected() right after the request.
        connected = c.Connected();
        if (connected && !listed) c.ListDatabases();
        databases = c.Databases();
    });
    if (connected) {
        SetStatus("Connected to source SQL server successfully");
        SetItems(Src_.Database, ToList(databases));
    } else {
        SetStatus("Source SQL server connection fault");
    }
}

// Same steps as SrcServerConnect, applied to the destination, with the widget values read before
// OnSession.
bool TfrmConnection::cbDstServerDatabasePropertiesInitPopup() {
    if (!Session_) return false;
    int timeOut = 0;
    if (!ReadTimeOut(Dst_, "destination", timeOut)) return false;
    const bool ntAuth = Dst_.NTAuth->isChecked(), listed = Dst_.Database->count() > 0;
    const std::string login = S(Dst_.Login->text()), password = S(Dst_.Password->text()),
                      server = S(Dst_.Server->currentText());
    bool connected = false;
    std::vector<std::string> databases;
    OnSession([&] {
        auto& c = Session_->DstConnect();
        c.NTAuth = ntAuth;
        c.TimeOut = timeOut;
        if (!ntAuth) {
            c.UserName = login;
            c.Password = password;
        }
        c.Server = server;
        c.SetConnected(true);
        connected = c.Connected();
        if (connected && !listed) c.ListDatabases();
        databases = c.Databases();
    });
    if (connected) {
        SetStatus("Connected to destination SQL server successfully");
        SetItems(Dst_.Database, ToList(databases));
    } else {
        SetStatus("Destination SQL server connection fault");
    }
    return true;
}

void TfrmConnection::btnRefreshSrcServerDatabaseListClick() {
    // The refreshed cache reaches the box at the next database popup, which shows Databases()
    // without relisting once the box has items.
    if (Session_) OnSession([this] { Session_->SrcConnect().ListDatabases(); });
}

void TfrmConnection::btnRefreshDstServerDatabaseListClick() {
    if (Session_) OnSession([this] { Session_->DstConnect().ListDatabases(); });
}

void TfrmConnection::cbSrcServerSelPropertiesChange() {
    // SrcServerParamsEnabled and DstServerParamsEnabled both enable the snapshot controls, so in
    // server mode these are disabled only after those two calls.
    if (!SnapshotMode()) {
        SrcServerParamsEnabled(true);
        DstServerParamsEnabled(true);
        edSrcServerSnapshotPath_->setEnabled(false);
        btnGetSnapshotPath_->setEnabled(false);
    } else {
        // The source server box is not in the disabled set, so the mode can always be switched
        // back.
        SrcServerParamsEnabled(false);
        DstServerParamsEnabled(true);
        btnGetSnapshotPath_->setFocus();
    }
}

void TfrmConnection::SrcServerParamsEnabled(bool Enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{Src_.RefreshServers, Src_.Folder, Src_.Login, Src_.Password, Src_.Database,
                                         Src_.RefreshDatabases, Src_.TimeOut, Src_.SavePWD, Src_.NTAuth})
        w->setEnabled(Enabled);
    edSrcServerSnapshotPath_->setEnabled(true);
    btnGetSnapshotPath_->setEnabled(true);
}

void TfrmConnection::DstServerParamsEnabled(bool Enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{Dst_.Server, Dst_.RefreshServers, Dst_.Folder, Dst_.Login, Dst_.Password,
                                         Dst_.Database, Dst_.RefreshDatabases, Dst_.TimeOut, Dst_.SavePWD, Dst_.NTAuth})
        w->setEnabled(Enabled);
    edSrcServerSnapshotPath_->setEnabled(true);
    btnGetSnapshotPath_->setEnabled(true);
}

void TfrmConnection::btnGetSnapshotPathClick() {
    // The chooser opens in the folder of the current path with that file preselected; a cancel
    // keeps the field as it is.
    const QString text = edSrcServerSnapshotPath_->text();
    const QString chosen = OpenSnapshotFile(QFileInfo(text).path(), text);
    if (!chosen.isEmpty()) edSrcServerSnapshotPath_->setText(chosen);
}

void TfrmConnection::btnConnectClick() {
    if (!Session_) return;
    // Read once, so every step uses the mode shown at the click.
    const bool snapshot = SnapshotMode();
    bool srcConnected = false, dstConnected = false;
    OnSession([&] {
        srcConnected = Session_->SrcConnect().Connected();
        dstConnected = Session_->DstConnect().Connected();
    });
    // 1, 2: a side not yet connected connects with the fields.
    if (!srcConnected && !snapshot && !cbSrcServerDatabasePropertiesInitPopup()) return;
    if (!dstConnected && !cbDstServerDatabasePropertiesInitPopup()) return;
    // 3, 4: the snapshot file.
    const std::string snapshotPath = S(edSrcServerSnapshotPath_->text());
    OnSession([&] { Session_->SnapshotPath = snapshotPath; });
    // The check uses a trimmed copy, and is_regular_file with an error_code reports a missing or
    // unreadable path as false instead of throwing.
    const std::string path = Trim(snapshotPath);
    std::error_code ec;
    if (snapshot && (path.empty() || !std::filesystem::is_regular_file(path, ec))) {
        ErrorBox("Wrong snapshot file name!\r\nPlease, enter correct shapshot name!");
        return;
    }
    // 5, 6: the destination database.
    const std::string dstName = S(Dst_.Database->currentText());
    if (IsBlank(dstName)) {
        ErrorBox("Empty database name!\r\nPlease enter correct database name!");
        return;
    }
    bool exists = false;
    OnSession([&] { exists = Session_->DstConnect().DatabaseExists(dstName); });
    // Declining leaves the dialog open, and accepting continues.
    if (!exists && !WarningYesNo(Q("Destination database '" + dstName + "' doesn't exists!" + "\r\n" +
                                   "Create database with specified name?")))
        return;
    // 7, 8: the destination reconnects; a snapshot is restored on its server.
    if (snapshot) emit mainStatus("Restoring snapshot data");
    bool restored = true;
    // In snapshot mode the snapshot connection copies the destination's parameters, so the
    // snapshot is restored on the destination server, and only a successful restore points the
    // source connection at it.
    OnSession([&] {
        auto& dst = Session_->DstConnect();
        dst.SetConnected(true);
        if (!snapshot) {
            Session_->SourceIsSnapshot = false;
            return;
        }
        auto& conn = Session_->Snapshot().Connection();
        conn.AssignParams(dst);
        conn.Connect();
        restored = Session_->LoadSnapshot(snapshotPath);
        Session_->SourceIsSnapshot = true;
        if (restored) Session_->SrcConnect().AssignParams(conn);
    });
    // The main window status is cleared whether or not the restore succeeded.
    if (snapshot) emit mainStatus(QString());
    // Without the restored database the source would be a database that does
    // not exist, and every destination object would look like one to drop.
    if (!restored) {
        ErrorBox(Q("Couldn't restore snapshot '" + snapshotPath + "'"));
        return;
    }
    // 9, 10: the source.
    const std::string srcText = S(Src_.Database->currentText());
    std::string srcName;
    bool srcExists = false;
    OnSession([&] {
        auto& src = Session_->SrcConnect();
        src.SetConnected(true);
        srcConnected = src.Connected();
        // The source name comes from the snapshot in snapshot mode, and otherwise from the typed
        // text; DatabaseExists is asked only when the source is connected.
        srcName = snapshot ? Session_->Snapshot().SnapshotDBName() : srcText;
        srcExists = srcConnected && src.DatabaseExists(srcName);
    });
    if (!srcConnected) {
        ErrorBox("Couldn't connect to source SQL server!\r\nPlease check login and password and try again.");
        return;
    }
    // A missing source would read as empty, the same fault as above.
    if (!srcExists) {
        ErrorBox(Q(FormatMsg(Msg::SelectDatabase, srcName)));
        return;
    }
    OnSession([&] {
        Session_->SetSrcDatabase(srcName);
        dstConnected = Session_->DstConnect().Connected();
    });
    // 11.
    if (!dstConnected) {
        ErrorBox("Couldn't connect to destination SQL server!\r\nPlease check login and password and try again.");
        return;
    }
    // 12, 13: the engine gives the values to keep; the file and the keyring
    // are written here, with the engine thread idle.
    const bool dontSaveSrc = !Src_.SavePWD->isChecked(), dontSaveDst = !Dst_.SavePWD->isChecked();
    TConnectSettings srcSettings, dstSettings;
    OnSession([&] {
        auto& src = Session_->SrcConnect();
        auto& dst = Session_->DstConnect();
        Session_->SetDstDatabase(dstName);
        src.SetDatabase(srcText);
        dst.SetDatabase(dstName);
        srcSettings = src.Settings();
        dstSettings = dst.Settings();
    });
    const std::string& file = Session_->OptionsFile;
    const auto log = [this](const std::string& Line) { emit logLine(Q(Line)); };
    // dontSave is true when Save password is unchecked, and each side writes under its own section
    // name.
    TSQLConnect::WriteSettings(srcSettings, "SrcServer", file, dontSaveSrc, Secrets, log);
    TSQLConnect::WriteSettings(dstSettings, "DstServer", file, dontSaveDst, Secrets, log);
    // The destination server is always offered for remembering, and the source only in server
    // mode, since in snapshot mode its settings come from the snapshot connection. Names that are
    // not sandbox names are ignored inside.
    RememberSandboxServer(file, dstSettings.Server);
    if (!snapshot) RememberSandboxServer(file, srcSettings.Server);
    // 14.
    accept();
    // The dialog is accepted before connected() is emitted.
    emit connected();
}

void TfrmConnection::cbCancelClick() {
    reject();
}

// QDialog calls reject() for Escape and window close as well as for Cancel, so each of these
// disconnects the source connection; the destination connection stays as it is.
void TfrmConnection::reject() {
    if (Session_) {
        // Only std::exception is caught here, and the dialog closes after it.
        try {
            OnSession([this] { Session_->SrcConnect().SetConnected(false); });
        } catch (const std::exception&) {
            // A server that went away is disconnected all the same.
        }
    }
    QDialog::reject();
}

}  // namespace qm

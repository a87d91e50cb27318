#pragma once
// The connection dialog: source and destination server, login, time-out and
// database, or a snapshot file restored on the destination server as the
// source. It works on the session's two connections and its snapshot
// component; OK means both sides are connected and selected.

#include <QComboBox>
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialogs/SessionAccess.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qm {

class TSecretStore;
class TSyncSession;

// An editable drop-down that lets its owner fill the list just before it opens.
class TDropDownBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> OnInitPopup;
    void showPopup() override;
};

// Sandbox servers the user connected to before, most recent first, kept in the
// options file.
std::vector<std::string> RememberedSandboxServers(const std::string& OptionsFile);
void RememberSandboxServer(const std::string& OptionsFile, const std::string& Server);

class TfrmConnection : public QDialog, public TSessionAccess {
    Q_OBJECT
public:
    explicit TfrmConnection(TSyncSession* Session, QWidget* Parent = nullptr);

    static constexpr const char* RestoreSnapshotItem = "Restore Snapshot";

    // How the dialog asks; the defaults are message boxes and file dialogs.
    std::function<void(const QString& Text)> ErrorBox;                                    // error box, OK
    std::function<bool(const QString& Text)> WarningYesNo;                                // warning box, true for Yes
    std::function<QString(const QString& Folder, const QString& File)> OpenSnapshotFile;  // empty: cancelled
    std::function<QString(const QString& Start)> ChooseSandboxFolder;                     // empty: cancelled

    // Where saved passwords go; asked on the GUI thread after the engine has
    // answered, never from the engine thread. Null: no password is kept.
    TSecretStore* Secrets = nullptr;

    // Handlers, public so that the window and tests can drive them.
    void FormActivate();
    void cbSrcServerSelPropertiesInitPopup();
    void cbDstServerSelPropertiesInitPopup();
    void btnRefreshSrcServersListClick();
    void btnRefreshDstServersListClick();
    // False when the TimeOut text is not a whole number (nothing was touched).
    bool cbSrcServerDatabasePropertiesInitPopup();
    bool cbDstServerDatabasePropertiesInitPopup();
    void btnRefreshSrcServerDatabaseListClick();
    void btnRefreshDstServerDatabaseListClick();
    void cbSrcServerSelPropertiesChange();
    void SrcServerParamsEnabled(bool Enabled);
    void DstServerParamsEnabled(bool Enabled);
    void btnGetSnapshotPathClick();
    void btnConnectClick();
    void cbCancelClick();
    void SrcServerConnect(const std::string& Server, const std::string& Login, const std::string& Password, int TimeOut,
                          bool NTAuth);

    bool SnapshotMode() const;
    QString StatusText() const;

signals:
    // The flow completed: both databases are selected; the window compares by name.
    void connected();
    // Text for the first panel of the window's status bar ("" clears it).
    void mainStatus(const QString& Text);
    // A line for the window's Log page.
    void logLine(const QString& Text);

protected:
    void showEvent(QShowEvent* Event) override;

public slots:
    // Closing the dialog in any way disconnects the source, as Cancel does.
    void reject() override;

private:
    struct TSide {
        TDropDownBox* Server;
        QPushButton* RefreshServers;
        QToolButton* Folder;
        QLineEdit* Login;
        QLineEdit* Password;
        TDropDownBox* Database;
        QPushButton* RefreshDatabases;
        QLineEdit* TimeOut;
        QCheckBox* SavePWD;
        QCheckBox* NTAuth;
    };
    TSyncSession* Session_;
    TSide Src_{}, Dst_{};
    QLineEdit* edSrcServerSnapshotPath_;
    QPushButton* btnGetSnapshotPath_;
    QPushButton* btnConnect_;
    QPushButton* cbCancel_;
    QLabel* SBPanel_;

    QWidget* BuildSide(TSide& Side, const char* Prefix, const char* Caption, bool Source);
    void SetStatus(const QString& Text);
    bool ReadTimeOut(const TSide& Side, const char* Which, int& TimeOut);
    void ServerItems(TDropDownBox* Box, bool WithSnapshotItem);
};

}  // namespace qm

#include "ui/dialogs/KeyringStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace qm {

namespace {

// QtKeychain jobs are asynchronous; the connection settings are read and
// written in one go, so each job is waited for.
void RunJob(QKeychain::Job& Job) {
    QEventLoop loop;
    QObject::connect(&Job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    Job.start();
    loop.exec();
}

}  // namespace

TKeyringStore::TKeyringStore(QString Service) : Service_(std::move(Service)) {}

void TKeyringStore::Report(const QString& Text) {
    if (Reported_ || !OnLog) return;
    Reported_ = true;
    OnLog(("The keyring is not available; passwords are not kept (" + Text + ")").toStdString());
}

bool TKeyringStore::Store(const std::string& Key, const std::string& Secret) {
    QKeychain::WritePasswordJob job(Service_);
    job.setAutoDelete(false);
    job.setKey(QString::fromStdString(Key));
    job.setTextData(QString::fromStdString(Secret));
    RunJob(job);
    if (job.error() != QKeychain::NoError) {
        Report(job.errorString());
        return false;
    }
    return true;
}

bool TKeyringStore::Load(const std::string& Key, std::string& Secret) {
    QKeychain::ReadPasswordJob job(Service_);
    job.setAutoDelete(false);
    job.setKey(QString::fromStdString(Key));
    RunJob(job);
    if (job.error() != QKeychain::NoError) {
        if (job.error() != QKeychain::EntryNotFound) Report(job.errorString());
        return false;
    }
    Secret = job.textData().toStdString();
    return true;
}

void TKeyringStore::Remove(const std::string& Key) {
    QKeychain::DeletePasswordJob job(Service_);
    job.setAutoDelete(false);
    job.setKey(QString::fromStdString(Key));
    RunJob(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) Report(job.errorString());
}

}  // namespace qm

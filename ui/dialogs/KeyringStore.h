#pragma once
// Connection passwords in the desktop's keyring (Secret Service, KWallet)
// through QtKeychain. Without a keyring service nothing is kept.

#include <QString>
#include <functional>

#include "engine/server/SQLConnect.h"

namespace qm {

class TKeyringStore : public TSecretStore {
public:
    explicit TKeyringStore(QString Service = "quillmere");

    bool Store(const std::string& Key, const std::string& Secret) override;
    bool Load(const std::string& Key, std::string& Secret) override;
    void Remove(const std::string& Key) override;

    // A line for the Log page; said once, when the keyring is first found missing.
    std::function<void(const std::string&)> OnLog;

private:
    QString Service_;
    bool Reported_ = false;
    void Report(const QString& Text);
};

}  // namespace qm

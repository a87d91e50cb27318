#pragma once
// The program's object model factory. Its server object picks a backend from
// the server name at Connect ("sandbox:PATH" is the embedded server, anything
// else goes to ODBC), so a connection can exist before its server is known.

#include <memory>
#include <string>

#include "engine/server/ObjectModel.h"

namespace qm {

// What the backends need to know beyond the server name.
struct TServerSettings {
    // The ODBC driver for real servers; empty means FreeTDS. The environment
    // variable QUILLMERE_ODBC_DRIVER wins over it.
    std::string OdbcDriver;
    // The TDS version FreeTDS is asked for; empty leaves it to freetds.conf.
    std::string OdbcTdsVersion;
};

class TObjectModelFactory : public IObjectModelFactory {
public:
    explicit TObjectModelFactory(TServerSettings Settings = {});
    // Takes effect at the next Connect of every server this factory made.
    void SetSettings(TServerSettings Settings);

    std::shared_ptr<IServer> CreateServer() override;
    std::shared_ptr<IApplication> CreateApplication() override;
    std::shared_ptr<IBackup> CreateBackup() override;

private:
    std::shared_ptr<TServerSettings> Settings_;
};

// A factory with the default settings, shared by the whole program.
IObjectModelFactory& DefaultObjectModelFactory();

}  // namespace qm

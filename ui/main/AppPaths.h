#pragma once
// Where the desktop program keeps its options and data: beside the program
// for a portable install, else in the XDG folders of the user.

#include <QString>

namespace qm::ui {

struct TAppPaths {
    QString OptionsFile;  // options.ini
    QString DataDir;      // holds "Backup" and "Snapshot"; ends with '/'
    bool Portable = false;
};

// ExeDir: the program's folder. OptionsOverride: --options FILE, or empty.
// XdgConfigHome / XdgDataHome / Home: the environment's values (may be empty).
TAppPaths ResolveAppPaths(const QString& ExeDir, const QString& OptionsOverride, const QString& XdgConfigHome,
                          const QString& XdgDataHome, const QString& Home);

// The same, from the running program and its environment.
TAppPaths ResolveAppPaths(const QString& OptionsOverride);

}  // namespace qm::ui

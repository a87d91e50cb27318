/*
 * Decides where the options file and data folder live. The program is portable when an options.ini
 * already sits beside it or its folder is writable, and then both live in that folder; otherwise
 * they go under "quillmere" in the XDG config and data folders. An options override replaces only
 * the options file, never the data folder.
 */
#include "ui/main/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace qm::ui {

namespace {

QString WithSlash(QString Dir) {
    if (!Dir.endsWith('/')) Dir += '/';
    return Dir;
}

}  // namespace

TAppPaths ResolveAppPaths(const QString& ExeDir, const QString& OptionsOverride, const QString& XdgConfigHome,
                          const QString& XdgDataHome, const QString& Home) {
    TAppPaths p;
    const QString exe = WithSlash(ExeDir);
    const QFileInfo beside(exe + "options.ini");
    // An existing options.ini keeps the install portable even when the folder is read-only.
    p.Portable = beside.exists() || QFileInfo(exe).isWritable();
    if (p.Portable) {
        p.OptionsFile = beside.filePath();
        p.DataDir = exe;
    } else {
        // Relative XDG values are invalid and fall back to the defaults.
        const QString config = QDir::isAbsolutePath(XdgConfigHome) ? XdgConfigHome : Home + "/.config";
        // With an empty XDG_DATA_HOME and Home "/home/u", the data folder becomes
        // "/home/u/.local/share/quillmere/".
        const QString data = QDir::isAbsolutePath(XdgDataHome) ? XdgDataHome : Home + "/.local/share";
        p.OptionsFile = WithSlash(config) + "quillmere/options.ini";
        p.DataDir = WithSlash(data) + "quillmere/";
    }
    // A relative override is made absolute against the current working directory.
    if (!OptionsOverride.isEmpty()) p.OptionsFile = QFileInfo(OptionsOverride).absoluteFilePath();
    return p;
}

TAppPaths ResolveAppPaths(const QString& OptionsOverride) {
    const auto env = QProcessEnvironment::systemEnvironment();
    return ResolveAppPaths(QCoreApplication::applicationDirPath(), OptionsOverride, env.value("XDG_CONFIG_HOME"),
                           env.value("XDG_DATA_HOME"), QDir::homePath());
}

}  // namespace qm::ui

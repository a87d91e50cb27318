// The desktop program's entry point. --version and --help are answered
// before any display is opened.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/server/ProgramInfo.h"
#include "engine/server/TextHelpers.h"
#include "ui/main/MainWindow.h"

namespace {

// Printed on stdout for --help, and on stderr after the error text when the command line does not
// parse.
const char* Usage =
    "Usage: quillmere [--options FILE] [--source CONN --dest CONN]\n"
    "\n"
    "Keeps two SQL Server databases in step: compare, side-by-side diff, sync script, sync run, snapshots.\n"
    "\n"
    "  --options FILE   the options.ini to read and write (default: beside the program when that\n"
    "                   folder is writable, else $XDG_CONFIG_HOME/quillmere/options.ini)\n"
    "  --source CONN    connect the source at start and compare by name\n"
    "  --dest CONN      connect the destination at start\n"
    "  --version        print the version and exit\n"
    "  --help           print this text and exit\n"
    "\n"
    "CONN: server=NAME;database=DB[;user=U][;password=P][;timeout=S][;ntauth=1], or snapshot=FILE for the\n"
    "source. A value may be braced, {like;this}. server=sandbox:FOLDER is the embedded sandbox server.\n";

}  // namespace

int main(int argc, char** argv) {
    // Argv is scanned before QApplication exists, so these answers need no display; the first
    // match wins, e.g. "--help --version" prints the usage and exits 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("quillmere %s\n", qm::VersionText().c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("quillmere");
    QApplication::setApplicationVersion(QString::fromStdString(qm::VersionText()));
    QApplication::setDesktopFileName("quillmere");
    QCommandLineParser parser;
    QCommandLineOption options("options", "options.ini to use", "FILE");
    QCommandLineOption source("source", "source connection", "CONN");
    QCommandLineOption dest("dest", "destination connection", "CONN");
    parser.addOptions({options, source, dest});
    // An unknown option or an option without its value ends the program with exit code 2 and the
    // usage text.
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "quillmere: %s\n%s", qPrintable(parser.errorText()), Usage);
        return 2;
    }
    qm::ui::TStartOptions start;
    // An absent --options reaches ResolveAppPaths as an empty string.
    start.Paths = qm::ui::ResolveAppPaths(parser.value(options));
    // Source and Dest stay empty when the options are not given.
    start.Source = parser.value(source);
    start.Dest = parser.value(dest);
    qm::ui::TfrmMain window(start);
    window.show();
    // The program's exit code is the one the event loop returns.
    return app.exec();
}

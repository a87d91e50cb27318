// quillmere-cli: the engine from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "QuillmereVersion.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "engine/server/ProgramInfo.h"

int main(int argc, char** argv) {
    CLI::App app{"Quillmere: compare and synchronise SQL Server databases", "quillmere-cli"};
    app.set_version_flag("--version", std::string("quillmere-cli ") + QUILLMERE_VERSION_STRING);
    app.require_subcommand(1);
    app.footer(
        "CONN is server=NAME;database=DB[;user=U][;password=P][;timeout=S][;ntauth=1],\n"
        "or for a source snapshot=FILE. NAME is sandbox:FOLDER for the embedded server,\n"
        "or a SQL Server reached through ODBC (host, host\\instance, host,port).\n"
        "Passwords: QUILLMERE_SOURCE_PASSWORD / QUILLMERE_DEST_PASSWORD, or a prompt.\n"
        "sync and exec change nothing without --yes unless answered on a terminal.\n"
        "Exit status: 0 done (and equal), 1 differences, or objects failed or left out,\n"
        "2 errors, 130/143 stopped by Ctrl+C/SIGTERM (the entry in\n"
        "progress rolled back).");
    qm::cli::InstallInterruptHandlers();
    AddSessionCommands(app);
    AddDiffCommand(app);
    int status = 0;
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        // A subcommand's own outcome: it has printed what it had to say.
        status = e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        // Bad input on the command line is status 2, like every other failure.
        status = app.exit(e) == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        std::cerr << "quillmere-cli: " << e.what() << "\n";
        status = 2;
    }
    // Whatever was printed must have reached its destination, help text included.
    std::cout.flush();
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cerr << "quillmere-cli: cannot write to standard output: " << std::strerror(errno ? errno : EIO) << "\n";
        return 2;
    }
    return status;
}

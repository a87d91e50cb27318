// quillmere-cli: the engine from the command line.
#include <iostream>

#include "cli/Commands.h"
#include "engine/server/TextHelpers.h"
#include "QuillmereVersion.h"

int main(int argc, char** argv) {
    CLI::App app{"Quillmere: compare and synchronise SQL Server databases", "quillmere-cli"};
    app.set_version_flag("--version", std::string("quillmere-cli ") + qm::VersionText());
    app.require_subcommand(1);
    AddSessionCommands(app);
    AddDiffCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        // A subcommand's own outcome: it has printed what it had to say.
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        // Bad input on the command line is status 2, like every other failure.
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        std::cerr << "quillmere-cli: " << e.what() << "\n";
        return 2;
    }
    return 0;
}

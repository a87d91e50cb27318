#pragma once
// Each subcommand of quillmere-cli registers itself on the application.
#include <CLI/CLI.hpp>

void AddDiffCommand(CLI::App& app);
void AddSessionCommands(CLI::App& app);

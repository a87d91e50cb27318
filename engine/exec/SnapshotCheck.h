#pragma once
// What a snapshot file may make a server run. A file is outside input: its
// database creation script is accepted only in the shape the creation
// template gives and is rebuilt from the values taken out of it, and each
// object script only as the statements a snapshot entry holds, naming nothing
// outside the scratch database. Both are checked before anything runs, with
// the same check for every backend.

#include <array>
#include <string>

#include "engine/server/ObjectModel.h"
#include "engine/server/Records.h"

namespace qm {

// The values a creation template carries.
struct TCreationValues {
    std::string Collation;
    std::array<bool, DBOptionCount> Options{};
};

// The creation template for these values, with "%database_name%" and
// "%database_filepath%" in place of the name and the folder.
std::string CreationTemplateText(const TCreationValues& Values);
// The same without its first statement (the existence test and drop of the
// placeholder database): what the program runs, since it creates a scratch
// database only under a name that does not exist yet.
std::string CreationScriptText(const TCreationValues& Values);

// Takes the values out of a stored template. False, with the reason, when the
// text is anything but a template of that shape (CR LF or LF line ends).
bool ParseCreationTemplate(const std::string& Template, TCreationValues& Values, std::string& Reason);

// A collation name as the server writes one: letters, digits and "_".
bool ValidCollationName(const std::string& Name);

// Empty when the object's script holds only what a snapshot entry may run;
// otherwise the reason it is refused.
std::string CheckObjectScript(const TExecScript& Entry);

}  // namespace qm

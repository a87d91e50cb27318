#pragma once
// The simple dialogs a macro can show are questions to the user of the run:
// the driver's TUserQuestions answers them (the desktop program with real
// dialogs, the command line from its terminal).

#include <stdexcept>
#include <string>

#include "engine/session/UserQuestions.h"

namespace qm {

using TMacroDialogs = TUserQuestions;

// Raised by an implementation that cannot get an answer; the macro sees a
// run-time error with this message.
class TMacroDialogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qm

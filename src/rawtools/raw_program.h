// The set-up a raw tool runs in: the real tick clock, the idle wait, the keyboard on the
// user's terminal, and the presence check of the resident driver.
#pragma once

#include "rawtools/raw_tools.h"

namespace quorin::rawtools {

using RawTool = int (*)(int argc, char** argv, RawContext& ctx);

int run_raw_program(int argc, char** argv, RawTool tool);

}  // namespace quorin::rawtools

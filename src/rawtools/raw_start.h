// The opening steps both raw tools share, in their order: banner, driver check, file name,
// opening the file.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/unique_file.h"
#include "rawtools/raw_tools.h"

namespace quorin::rawtools {

struct RawStart {
  std::unique_ptr<driver::Driver> drv;
  platform::UniqueFile file;
  const char* name = nullptr;
  // The exit status when the tool cannot go on (drv or file is then null).
  int status = kExitDone;
};

// `tool` is the name in the usage line ("rawtake"); `mode` the fopen mode of the file.
RawStart start_raw_tool(int argc, char** argv, RawContext& ctx, const char* banner, const char* tool,
                        const char* mode);

}  // namespace quorin::rawtools

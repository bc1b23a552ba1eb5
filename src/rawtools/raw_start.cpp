#include "rawtools/raw_start.h"

#include "platform/dos_files.h"

namespace quorin::rawtools {

RawStart start_raw_tool(int argc, char** argv, RawContext& ctx, const char* banner, const char* tool,
                        const char* mode) {
  RawStart start;
  std::fputs(banner, ctx.out);
  // The driver comes before the argument: without it nothing else is looked at.
  start.drv = ctx.connect();
  if (!start.drv) {
    std::fputs("\r\nNot a standalone program: run QUORIN.COM!\r\n", ctx.out);
    start.status = kExitUsage;
    return start;
  }
  // Only the first argument counts.
  if (argc < 2 || argv[1][0] == '\0') {
    std::fprintf(ctx.out, "USAGE: %s <filename>\n", tool);
    start.status = kExitUsage;
    return start;
  }
  start.name = argv[1];
  start.file.reset(platform::dos_fopen(start.name, mode));
  if (!start.file) {
    std::fprintf(ctx.out, "Cannot open file %s.\n", start.name);
    start.status = kExitCannotOpen;
  }
  return start;
}

}  // namespace quorin::rawtools

/*
 * Copies bytes from the resident driver into a file, one a turn, until silence, ESC, a failed
 * write or a lost driver ends the loop. start_raw_tool has to succeed first, as it supplies both
 * driver and file. Flags set on the way then choose the closing messages and the exit status.
 */
#include <cerrno>
#include <cstring>

#include "rawtools/raw_start.h"
#include "serial/timers.h"

namespace quorin::rawtools {

namespace {

constexpr const char* kDriverGone = "\nThe resident driver went away: reception ended.\n";

}  // namespace

int rawtake(int argc, char** argv, RawContext& ctx) {
  RawStart start = start_raw_tool(argc, argv, ctx, "RAWTAKE - raw binary receive through QUORIN.COM\n", "rawtake", "wb");
  if (!start.file) return start.status;
  driver::Driver* drv = start.drv.get();
  std::FILE* file = start.file.get();
  const char* name = start.name;
  std::fprintf(ctx.out, "\nReceiving file: %s\n", name);
  std::fputs("Program ends in either a timeout (10 secs.) or if you type an ESC.\n", ctx.out);
  std::fputs("Timeout on initial character is 40 seconds.\n", ctx.out);
  std::fflush(ctx.out);

  bool write_failed = false;
  int write_errno = 0;
  bool driver_gone = false;
  serial::set_deadline(kFirstByteUnits);
  for (;;) {
    if (serial::deadline_passed()) break;
    if (drv->receive_ready()) {
      const uint8_t byte = drv->receive_byte();
      if (std::fputc(byte, file) == EOF) {
        // A full disk: stop here and say so rather than drop the rest in silence.
        write_failed = true;
        // Saved at once, since later library calls may change errno before the message is printed.
        write_errno = errno;
        break;
      }
      serial::set_deadline(kNextByteUnits);
    }
    if (ctx.poll_key() == kEsc) break;
    if (ctx.lost && ctx.lost()) {
      driver_gone = true;
      break;
    }
  }
  // fputc may only fill the buffer, so a full disk can first show here. Skipped after an earlier
  // failure, which keeps that errno.
  if (!write_failed && std::fflush(file) != 0) {
    write_failed = true;
    write_errno = errno;
  }
  if (write_failed) std::fprintf(ctx.out, "\nWrite error on file %s: %s\n", name, std::strerror(write_errno));
  const bool closed = platform::close_checked(start.file);
  if (!closed) std::fputs("\nCannot close file!\n", ctx.out);
  if (driver_gone) std::fputs(kDriverGone, ctx.out);
  if (closed && !write_failed && !driver_gone) std::fputs("\nAll done!\n", ctx.out);
  std::fflush(ctx.out);
  // A write error outranks a lost driver: with both, the status is 3, not 2.
  if (!closed || write_failed) return kExitWriteError;
  if (driver_gone) return kExitUsage;
  return kExitDone;
}

}  // namespace quorin::rawtools

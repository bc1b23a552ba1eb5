// Rawtake: what arrives on the line goes into a file, byte for byte.
#include "platform/standard_options.h"
#include "rawtools/raw_program.h"

namespace {

constexpr const char* kHelp =
    "Usage: rawtake FILE\n"
    "Writes every byte that arrives on QUORIN's serial line into FILE (emptied first), as it is,\n"
    "until the line is silent for 10 seconds (40 before the first byte) or ESC is typed.\n"
    "It needs the resident driver quorincom and leaves the line's settings as they are.\n"
    "\n"
    "  --help     show this help;  --version  show the version\n"
    "\n"
    "Exit status: 0 done, 1 FILE cannot be made, 2 no FILE or no driver, 3 a write error\n"
    "(a full disk): the bytes written before it stay in FILE.\n";

}  // namespace

int main(int argc, char** argv) {
  // Tested before run_raw_program, so the help needs neither driver nor terminal. Only the first
  // argument is looked at: in `rawtake data.bin --help` the second word is ignored and data.bin is
  // opened for writing once the driver is found.
  if (argc > 1 && quorin::platform::answer_standard_option(argv[1], "rawtake", kHelp)) return 0;
  // The tool's status comes back unchanged as the exit status.
  return quorin::rawtools::run_raw_program(argc, argv, quorin::rawtools::rawtake);
}

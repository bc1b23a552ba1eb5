// Rawgive: a file's bytes go out on the line as they are.
#include "platform/standard_options.h"
#include "rawtools/raw_program.h"

namespace {

constexpr const char* kHelp =
    "Usage: rawgive FILE\n"
    "Sends FILE's bytes on QUORIN's serial line as they are. XOFF from either side pauses the\n"
    "sending and XON resumes it; ESC or Ctrl-C stops it.\n"
    "It needs the resident driver quorincom and leaves the line's settings as they are.\n"
    "\n"
    "  --help     show this help;  --version  show the version\n"
    "\n"
    "Exit status: 0 done, 1 FILE cannot be opened, 2 no FILE or no driver.\n";

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument can be a standard option: "rawgive data.bin --help" goes on to the
  // tool. argv is passed on unshifted, because start_raw_tool takes the file name from argv[1] and
  // ignores later words.
  if (argc > 1 && quorin::platform::answer_standard_option(argv[1], "rawgive", kHelp)) return 0;
  return quorin::rawtools::run_raw_program(argc, argv, quorin::rawtools::rawgive);
}

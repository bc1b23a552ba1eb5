// default_config [--ansi] FILE: writes the QUORIN.CNF that QUORIN itself saves when the user keeps
// the built-in settings on a colour display; with --ansi the default settings use the ANSI
// emulation, which is what the run script puts into a new home folder, so that a first start
// finds a configuration that suits today's hosts and only a missing or damaged file is reported.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/caret_notation.h"
#include "core/config_record.h"
#include "platform/dos_files.h"
#include "platform/video_memory.h"
#include "terminal/emulation.h"

int main(int argc, char** argv) {
  using namespace quorin;
  const bool ansi = argc == 3 && std::strcmp(argv[1], "--ansi") == 0;
  if (argc != 2 && !ansi) {
    std::fputs("Usage: default_config [--ansi] FILE\n", stderr);
    return 2;
  }
  const char* file = argv[argc - 1];
  core::ConfigRecord record = core::default_config_record();
  if (ansi) record.default_settings.emulation = terminal::kEmulationAnsi;
  // As the start-up leaves the record: the screen check stores the display's mode, and the
  // modem set-up keeps its string in caret notation once it has been sent.
  record.video_mode = static_cast<uint8_t>(platform::VideoMode::Colour);
  core::encode_caret_notation(record.modem_init);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  if (!platform::write_file_atomically(file, std::span(bytes, sizeof record))) {
    std::fprintf(stderr, "default_config: cannot write %s: %s\n", file, std::strerror(errno));
    return 1;
  }
  return 0;
}

// default_config FILE: writes the QUORIN.CNF that QUORIN itself saves when the user keeps the
// built-in settings on a colour display. The run script puts it into a new home folder, so that
// a first start finds a configuration and only a missing or damaged file is reported.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/caret_notation.h"
#include "core/config_record.h"
#include "platform/dos_files.h"
#include "platform/video_memory.h"

int main(int argc, char** argv) {
  using namespace quorin;
  if (argc != 2) {
    std::fputs("Usage: default_config FILE\n", stderr);
    return 2;
  }
  core::ConfigRecord record = core::default_config_record();
  // As the start-up leaves the record: the screen check stores the display's mode, and the
  // modem set-up keeps its string in caret notation once it has been sent.
  record.video_mode = static_cast<uint8_t>(platform::VideoMode::Colour);
  core::encode_caret_notation(record.modem_init);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  if (!platform::write_file_atomically(argv[1], std::span(bytes, sizeof record))) {
    std::fprintf(stderr, "default_config: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}

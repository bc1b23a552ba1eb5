// QUOHELP.HLP: its index read as at start-up, then HELP shown for MAIN and the first topics, with
// keys that page on or stop (the first input byte picks which). Every topic's name fits its field
// and is one word, its offset is the 16-bit sum the file gives; the viewer always comes back, and
// leaves the screen exactly as it found it.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "commands/help_index.h"
#include "commands/help_viewer.h"
#include "core/command_words.h"
#include "fuzz_world.h"
#include "platform/video_memory.h"

namespace {

using namespace quorin;

constexpr size_t kTopicsShown = 4;

void check_index(const commands::HelpIndex& index) {
  FUZZ_CHECK(index.loaded);
  for (const commands::HelpTopic& t : index.topics) {
    // A NUL read into a name ends it early, as it would have in the original's C string.
    const size_t n = strnlen(t.name, commands::kHelpNameSize);
    FUZZ_CHECK(n < commands::kHelpNameSize);
    for (size_t i = 0; i < n; ++i) FUZZ_CHECK(t.name[i] != ' ' && (t.name[i] < '\t' || t.name[i] > '\r'));
    if (n > 0) FUZZ_CHECK(commands::help_topic_offset(t.name).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t keys = in.take();
  const auto file = in.rest();

  fuzz::World world;
  fuzz::write_file(commands::kHelpFileName, file);
  FUZZ_CHECK(commands::load_help_index() == 0);
  const commands::HelpIndex& index = commands::help_index();
  check_index(index);

  std::vector<std::string> topics = {"MAIN"};
  for (size_t i = 0; i < index.topics.size() && i < kTopicsShown; ++i) topics.emplace_back(index.topics[i].name);

  platform::VideoMemory& vm = world.vm;
  for (int r = 0; r < platform::kScreenRows; ++r) {
    for (int c = 0; c < platform::kScreenCols; ++c) vm.cells[r][c] = platform::Cell{static_cast<uint8_t>('a' + c % 26), 0x17};
  }
  vm.set_cursor(3, 7);
  platform::Cell screen[platform::kScreenRows][platform::kScreenCols];
  std::memcpy(screen, vm.cells, sizeof screen);

  // A key for every page a topic can have (a page ends at a line), and one for its end: the
  // viewer never waits for a key that does not come.
  size_t pages = 2;
  for (uint8_t b : file) pages += b == '\n' || b == 0xFF;
  for (std::string& topic : topics) {
    uint64_t at = world.clock.monotonic_ns();
    for (size_t k = 0; k < pages; ++k) {
      const uint16_t word = (keys & 1) && k == keys / 2 ? platform::kKeyEscape : 0x3920;
      world.keyboard.push_at(at += 1000, platform::KeyEvent{platform::KeyEvent::Kind::Word, word});
    }
    char help[] = "HELP";
    core::CommandWords words;
    words.count = 2;
    words.words[0] = help;
    words.words[1] = topic.data();
    FUZZ_CHECK(commands::help_command(words) == core::kStatusDone);
    FUZZ_CHECK(std::memcmp(screen, vm.cells, sizeof screen) == 0);
  }
  return 0;
}

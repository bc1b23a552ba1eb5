// What the transfer targets share: the far end's bytes read from the input as timed chunks, a
// line that remembers every byte the program really read (flushed bytes are not read), the
// receive folder inside the scratch folder, and a listing of everything the scratch folder holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/config_record.h"
#include "core/program_state.h"
#include "fuzz_support.h"
#include "fuzz_world.h"
#include "platform/keyboard.h"
#include "screen/dialogs.h"
#include "support/fake_driver.h"

namespace quorin::fuzz {

// One chunk's delay byte counts this many ticks: 255 of them are about 56 s, past every wait.
inline constexpr uint64_t kTicksPerDelayStep = 4;

// The fake line, keeping what the program read from it.
class ObservedLine : public test::FakeDriver {
 public:
  uint8_t receive_byte() override {
    const uint8_t b = FakeDriver::receive_byte();
    read.push_back(b);
    return b;
  }
  std::vector<uint8_t> read;
};

// The user at the keyboard: answers every question box with one key at once (a box waits for a
// key without limit, as the program waits for its user) and otherwise types what the script has.
class AnsweringKeyboard final : public platform::BiosKeyboard {
 public:
  AnsweringKeyboard(platform::ScriptedKeyboard& script, char answer) : script_(script), answer_(answer) {}
  bool key_ready_beyond(size_t seen) override { return asking() || script_.key_ready_beyond(seen); }
  uint16_t read_key() override { return asking() ? static_cast<uint8_t>(answer_) : script_.read_key(); }

 private:
  static bool asking() { return screen::dialog_state().ask_box.is_open != 0; }
  platform::ScriptedKeyboard& script_;
  char answer_;
};

// The rest of the input as chunks: a delay byte (after the chunk before, in steps of
// kTicksPerDelayStep), a length byte (1..256 bytes), the bytes. Returns the tick of the last
// arrival, counted from now.
inline uint64_t schedule_chunks(Bytes& in, test::FakeDriver& line) {
  uint64_t at = 0;
  while (!in.rest().empty()) {
    at += in.take() * kTicksPerDelayStep;
    const size_t length = static_cast<size_t>(in.take()) + 1;
    const auto chunk = in.take(length);
    if (chunk.empty()) break;
    line.arrive(std::vector<uint8_t>(chunk.begin(), chunk.end()), at);
  }
  return at;
}

// A line target's program: the observed line as its driver (declared before the world, so that it
// outlives the world's last reset), the program's hooks, and, with an answer given, the user
// answering every question with it; the world's own keyboard is back when the program goes.
class LineProgram {
 public:
  explicit LineProgram(std::optional<char> answer = std::nullopt) {
    app::install_program_hooks();
    core::program_state().driver = &line;
    if (answer) {
      user_.emplace(world.keyboard, *answer);
      platform::pc().keyboard = &*user_;
    }
  }
  ~LineProgram() { platform::pc().keyboard = &world.keyboard; }
  LineProgram(const LineProgram&) = delete;
  LineProgram& operator=(const LineProgram&) = delete;

  ObservedLine line;
  World world;

 private:
  std::optional<AnsweringKeyboard> user_;
};

inline uint64_t ticks_now() {
  const platform::TickTime t = platform::pc().clock->now();
  return static_cast<uint64_t>(t.day) * platform::kTicksPerDay + t.ticks;
}

// The folder received files go to, emptied, as the receive path.
inline std::string fresh_receive_folder() {
  const std::string folder = scratch_folder() + "IN/";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directory(folder);
  char* path = core::config().receive_path;
  if (folder.size() >= sizeof core::config().receive_path) fail(__FILE__, __LINE__, "scratch folder too long");
  folder.copy(path, folder.size());
  path[folder.size()] = '\0';
  return folder;
}

// Every entry below the scratch folder, as paths relative to it, sorted.
inline std::vector<std::string> scratch_listing() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_folder())) {
    names.push_back(std::filesystem::relative(entry.path(), scratch_folder()).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline size_t count_of(const std::vector<uint8_t>& bytes, uint8_t b) {
  return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), b));
}

}  // namespace quorin::fuzz

// The MODEM7 name receiver, alone or inside the whole batch receive (RM, RMC, RT, RTC), against a
// far end whose bytes come from the input: a mode byte (bit 0 the batch command, bit 1 CRC, bit 2
// TELINK, bit 3 a command file runs so that a taken name is renamed, bit 4 ESC at the time the
// next byte gives, bit 5 a carrier that drops at the time the byte after gives, bit 6 the user
// answers yes to erasing a file that is there), then timed chunks. Afterwards: it came back
// within a bounded virtual time; a name made for the disk is a DOS 8.3 name of allowed characters
// that names no device; the batch wrote only such names, each directly in the receive folder; the
// files that were there keep their bytes unless the user let one be erased; the transfer and
// batch flags are clear and the line has the session's word length and parity again.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_words.h"
#include "fuzz_world.h"
#include "line_script.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "serial/line.h"
#include "transfer/modem7.h"
#include "transfer/receive_names.h"
#include "transfer/transfer_commands.h"
#include "transfer/transfer_state.h"

namespace {

using namespace quorin;

constexpr uint8_t kModeBatch = 0x01;
constexpr uint8_t kModeCrc = 0x02;
constexpr uint8_t kModeTelink = 0x04;
constexpr uint8_t kModeCommandFile = 0x08;
constexpr uint8_t kModeEsc = 0x10;
constexpr uint8_t kModeCarrierDrop = 0x20;
constexpr uint8_t kModeAnswerYes = 0x40;
constexpr uint64_t kTicksPerEventStep = 16;
// Once the sender is silent: ten name tries of at most 170 units, one file's receive of at most
// 2000, and the pauses on the way out, at two ticks a unit, with room; and a pause between files.
constexpr uint64_t kQuietEndTicks = 16000;
constexpr uint64_t kTicksPerFile = 40;

// Files in the receive folder before the batch, which it must leave as they are. The long name
// shows as an alias (KEEP-T~1.TXT) that a sender could send.
struct KeptFile {
  const char* name;
  const char* bytes;
};
constexpr KeptFile kKept[] = {{"A.TXT", "kept as it was\r\n"}, {"keep-this-long-name.txt", "long name kept\r\n"}};

constexpr const char* kDevices[] = {"CON", "NUL", "PRN", "AUX", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};

bool dos_name_character(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x80 && std::isalnum(u) != 0) || (c != '\0' && std::strchr("!#$%&'()-@^_{}~`", c) != nullptr);
}

// A base of 1..8 and an extension of 0..3 allowed characters, one dot between them only when there
// is an extension, and no device for a base.
bool is_safe_dos_name(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  if (!std::all_of(base.begin(), base.end(), dos_name_character)) return false;
  if (!std::all_of(ext.begin(), ext.end(), dos_name_character)) return false;
  std::string upper(base);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::none_of(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return upper == d; });
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_name_alone() {
  char buffer[transfer::kNameBufferSize + 1];
  buffer[transfer::kNameBufferSize] = '\x7F';
  if (!transfer::receive_name(buffer)) return;
  FUZZ_CHECK(buffer[transfer::kModem7NameSize] == '\0');
  FUZZ_CHECK(buffer[transfer::kNameBufferSize] == '\x7F');
  char name[13];
  if (transfer::batch_file_name(buffer, name)) FUZZ_CHECK(is_safe_dos_name(name));
}

void check_batch(uint8_t mode, const std::string& folder) {
  char command[] = "R\0\0";
  command[1] = (mode & kModeTelink) ? 'T' : 'M';
  if (mode & kModeCrc) command[2] = 'C';
  core::CommandWords words;
  words.count = 1;
  words.words[0] = command;
  const core::CommandStatus status = transfer::receive_command(words);
  FUZZ_CHECK(status == core::kStatusDone || status == core::kStatusFailed);
  FUZZ_CHECK(!transfer::transfer_state().batch_mode);

  // Only a user who answered yes to erasing it may lose a file; a command file renames instead.
  if (!(mode & kModeAnswerYes) || (mode & kModeCommandFile)) {
    for (const KeptFile& kept : kKept) FUZZ_CHECK(contents(folder + kept.name) == kept.bytes);
  }
  for (const std::string& entry : fuzz::scratch_listing()) {
    if (entry == "IN") continue;
    FUZZ_CHECK(entry.starts_with("IN/"));
    const std::string name = entry.substr(3);
    if (std::any_of(std::begin(kKept), std::end(kKept), [&](const KeptFile& k) { return name == k.name; })) continue;
    FUZZ_CHECK(std::filesystem::is_regular_file(folder + name));
    FUZZ_CHECK(is_safe_dos_name(name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t mode = in.take();
  const uint64_t esc_at = in.take() * kTicksPerEventStep;
  const uint64_t drop_at = in.take() * kTicksPerEventStep;

  fuzz::LineProgram program((mode & kModeAnswerYes) ? 'Y' : 'N');
  fuzz::ObservedLine& line = program.line;
  fuzz::World& world = program.world;
  const std::string folder = fuzz::fresh_receive_folder();
  for (const KeptFile& kept : kKept) std::ofstream(folder + kept.name, std::ios::binary) << kept.bytes;
  core::program_state().command_file_active = (mode & kModeCommandFile) != 0;

  if (mode & kModeEsc) {
    world.keyboard.push_at(world.clock.ns_at(platform::TickTime{0, static_cast<uint32_t>(esc_at)}),
                           platform::KeyEvent{platform::KeyEvent::Kind::Word, platform::kKeyEscape});
  }
  if (mode & kModeCarrierDrop) {
    line.carrier = 1;
    serial::line_state().carrier_state = 1;
    line.carrier_at(0, drop_at);
  }
  const uint64_t last_arrival = fuzz::schedule_chunks(in, line);

  if (mode & kModeBatch) {
    check_batch(mode, folder);
  } else {
    check_name_alone();
  }
  const size_t files = fuzz::scratch_listing().size();
  FUZZ_CHECK(fuzz::ticks_now() <= last_arrival + kQuietEndTicks + kTicksPerFile * files);
  FUZZ_CHECK(!core::program_state().transfer_active || !(mode & kModeBatch));
  const core::CommSettings& session = core::active_settings();
  FUZZ_CHECK(line.word_length == session.word_length && line.parity == session.parity);
  std::filesystem::remove_all(folder);
  return 0;
}

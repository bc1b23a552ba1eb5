// RA against a far end whose bytes come from the input: a mode byte (bit 0 received CRs shown as
// CR/LF, bit 1 the input filter on, bit 2 ESC typed at the time the next byte gives, bit 3 a
// carrier that drops at the time the byte after gives, bit 4 the N word, bit 5 a remote caller's
// session), then timed chunks of the far end's bytes. Afterwards: status 2, or 8 only after ESC,
// within a bounded virtual time; the file holds exactly what the bytes read give (up to the
// first SUB, without NULs and filtered bytes, CR followed by LF when asked; after a dropped
// carrier the start of that) and one SUB; the
// transfer flag and the text rule are off; nothing was sent but what a dropped carrier or a
// caller's session sends, and nothing written but the one file.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/command_words.h"
#include "core/config_record.h"
#include "fuzz_world.h"
#include "line_script.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "serial/line.h"
#include "transfer/ascii_receive.h"

namespace {

using namespace quorin;
namespace ascii = platform::ascii;

constexpr uint8_t kModeCrLf = 0x01;
constexpr uint8_t kModeFilter = 0x02;
constexpr uint8_t kModeEsc = 0x04;
constexpr uint8_t kModeCarrierDrop = 0x08;
constexpr uint8_t kModeQuiet = 0x10;
constexpr uint8_t kModeRemote = 0x20;
constexpr uint64_t kTicksPerEventStep = 16;
// 200 units of silence after the last byte are 401 ticks; room for the closing steps.
constexpr uint64_t kQuietEndTicks = 420;
// A dropped carrier sets the modem up again, with its pauses and drains, inside the receive.
constexpr uint64_t kModemSetUpTicks = 1000;
constexpr const char kFilter[] = "\x07\x7f#";
constexpr const char kFinished[] = "\r\nRA: finished.\r\n";

// What RA must have written, from the bytes it read.
std::vector<uint8_t> expected_file(const std::vector<uint8_t>& read, bool cr_lf, bool filter) {
  const std::string filtered(kFilter);
  std::vector<uint8_t> file;
  for (const uint8_t b : read) {
    if (b == ascii::kSub) break;
    if (b == ascii::kNul || (filter && filtered.find(static_cast<char>(b)) != std::string::npos)) continue;
    file.push_back(b);
    if (b == ascii::kCr && cr_lf) file.push_back(ascii::kLf);
  }
  file.push_back(ascii::kSub);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t mode = in.take();
  const uint64_t esc_at = in.take() * kTicksPerEventStep;
  const uint64_t drop_at = in.take() * kTicksPerEventStep;

  fuzz::LineProgram program;
  fuzz::ObservedLine& line = program.line;
  fuzz::World& world = program.world;
  const std::string folder = fuzz::fresh_receive_folder();
  const std::string target = folder + "FUZZ.TXT";

  const bool cr_lf = (mode & kModeCrLf) != 0;
  const bool remote = (mode & kModeRemote) != 0;
  core::active_settings().display_cr = cr_lf ? 1 : 0;
  core::active_settings().in_filter = (mode & kModeFilter) != 0 ? 1 : 0;
  std::snprintf(core::config().filter_string, sizeof core::config().filter_string, "%s", kFilter);
  if (remote) {
    core::ProgramState& p = core::program_state();
    p.remote_active = true;
    p.direct_connect = true;
    p.output_mask = p.input_mask = core::kChannelLocal | core::kChannelRemote;
  }
  if (mode & kModeEsc) {
    world.keyboard.push_at(world.clock.ns_at(platform::TickTime{0, static_cast<uint32_t>(esc_at)}),
                           platform::KeyEvent{platform::KeyEvent::Kind::Word, platform::kKeyEscape});
  }
  const bool carrier = (mode & kModeCarrierDrop) != 0;
  if (carrier) {
    line.carrier = 1;
    serial::line_state().carrier_state = 1;
    line.carrier_at(0, drop_at);
  }
  const uint64_t last_arrival = fuzz::schedule_chunks(in, line);

  char command[] = "RA";
  char name[] = "FUZZ.TXT";
  char quiet[] = "N";
  core::CommandWords words;
  words.count = (mode & kModeQuiet) != 0 ? 3 : 2;
  words.words[0] = command;
  words.words[1] = name;
  words.words[2] = quiet;
  const core::CommandStatus status = transfer::ra_command(words);

  FUZZ_CHECK(status == core::kStatusDone || (status == core::kStatusFailed && (mode & kModeEsc) != 0));
  const uint64_t ends_by = std::max(last_arrival, esc_at) + kQuietEndTicks + (carrier ? kModemSetUpTicks : 0);
  FUZZ_CHECK(fuzz::ticks_now() <= ends_by);
  FUZZ_CHECK(!core::program_state().transfer_active);
  FUZZ_CHECK(!serial::line_state().text_mode);

  std::ifstream file(target, std::ios::binary);
  const std::vector<uint8_t> written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // A caller's bytes do not pass the filter: the text rule is the local user's.
  const std::vector<uint8_t> expected = expected_file(line.read, cr_lf, (mode & kModeFilter) != 0 && !remote);
  if (!carrier) {
    FUZZ_CHECK(written == expected);
  } else {
    // The modem set-up after the drop reads the line too, after RA has stopped.
    FUZZ_CHECK(!written.empty() && written.back() == ascii::kSub && written.size() <= expected.size());
    FUZZ_CHECK(std::equal(written.begin(), written.end() - 1, expected.begin()));
  }
  FUZZ_CHECK((fuzz::scratch_listing() == std::vector<std::string>{"IN", "IN/FUZZ.TXT"}));
  if (!carrier) {
    const std::string sent(line.sent.begin(), line.sent.end());
    FUZZ_CHECK(sent.empty() || (remote && status == core::kStatusDone && sent == kFinished));
  }
  std::filesystem::remove_all(folder);
  return 0;
}

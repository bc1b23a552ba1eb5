// The XMODEM receiver (RX, RXC) against a far end whose bytes come from the input: a mode byte
// (bit 0 CRC, bit 1 ESC typed at the time the next byte gives, bit 2 a carrier that drops at the
// time the byte after gives), then timed chunks of the sender's bytes. Afterwards: the command
// came back within a bounded virtual time with status 2 or 8; a failed receive left no file; a
// good one holds whole 128-byte blocks, no more than were acknowledged, and after an accepted
// TELINK header no more than the header announced; the transfer flag is clear, the line has the
// session's word length and parity again, the receiver sent only its protocol bytes, and nothing
// was written but the one file in the receive folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/command_words.h"
#include "fuzz_world.h"
#include "line_script.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "serial/line.h"
#include "transfer/transfer_commands.h"
#include "transfer/transfer_state.h"

namespace {

using namespace quorin;
namespace ascii = platform::ascii;

constexpr uint8_t kModeCrc = 0x01;
constexpr uint8_t kModeEsc = 0x02;
constexpr uint8_t kModeCarrierDrop = 0x04;
constexpr uint64_t kTicksPerEventStep = 16;
// Once the sender is silent the receiver may still ask six times and try a block ten times, each
// try 110 units (2 ticks each) at most, and drain and pause on the way out: 2000 units with room.
constexpr uint64_t kQuietEndTicks = 8000;
constexpr size_t kHeaderBlock = 132;  // SYN, 0, 255, 128 bytes, the 8-bit sum

// The length of the TELINK header block the receiver has just read, when the last bytes it read
// are one.
std::optional<uint32_t> header_just_read(const std::vector<uint8_t>& read) {
  if (read.size() < kHeaderBlock) return std::nullopt;
  const uint8_t* b = read.data() + read.size() - kHeaderBlock;
  if (b[0] != ascii::kSyn || b[1] != 0x00 || b[2] != 0xFF) return std::nullopt;
  uint8_t sum = 0;
  for (size_t i = 3; i < 3 + transfer::kBlockSize; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  if (sum != b[kHeaderBlock - 1]) return std::nullopt;
  return static_cast<uint32_t>(b[3]) | static_cast<uint32_t>(b[4]) << 8 | static_cast<uint32_t>(b[5]) << 16 |
         static_cast<uint32_t>(b[6]) << 24;
}

// The last header: it alone limits what follows it.
struct AcceptedHeader {
  long at = 0;  // file position when it was acknowledged
  uint32_t length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const uint8_t mode = in.take();
  const uint64_t esc_at = in.take() * kTicksPerEventStep;
  const uint64_t drop_at = in.take() * kTicksPerEventStep;

  fuzz::LineProgram program('N');
  fuzz::ObservedLine& line = program.line;
  fuzz::World& world = program.world;
  const std::string folder = fuzz::fresh_receive_folder();
  const std::string target = folder + "FUZZ.BIN";

  std::optional<AcceptedHeader> header;
  line.responder = [&](test::FakeDriver&, uint8_t byte) {
    const transfer::TransferState& s = transfer::transfer_state();
    if (byte != ascii::kAck || s.file == nullptr) return;
    const std::optional<uint32_t> length = header_just_read(line.read);
    // The engine's own view must agree, so that a header-shaped run of drained bytes is no header.
    if (length && s.header_mode && s.remaining_length == *length) header = AcceptedHeader{std::ftell(s.file.get()), *length};
  };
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

  char command[] = "RXC";
  if (!(mode & kModeCrc)) command[2] = '\0';
  char name[] = "FUZZ.BIN";
  core::CommandWords words;
  words.count = 2;
  words.words[0] = command;
  words.words[1] = name;
  const core::CommandStatus status = transfer::receive_command(words);

  FUZZ_CHECK(status == core::kStatusDone || status == core::kStatusFailed);
  FUZZ_CHECK(fuzz::ticks_now() <= last_arrival + kQuietEndTicks);
  FUZZ_CHECK(!core::program_state().transfer_active);
  const core::CommSettings& session = core::active_settings();
  FUZZ_CHECK(line.word_length == session.word_length && line.parity == session.parity);

  const std::vector<std::string> listing = fuzz::scratch_listing();
  if (status == core::kStatusFailed) {
    FUZZ_CHECK(!std::filesystem::exists(target));
    FUZZ_CHECK(listing == std::vector<std::string>{"IN"});
  } else {
    FUZZ_CHECK((listing == std::vector<std::string>{"IN", "IN/FUZZ.BIN"}));
    const uintmax_t length = std::filesystem::file_size(target);
    const size_t acks = fuzz::count_of(line.sent, ascii::kAck);
    FUZZ_CHECK(length <= transfer::kBlockSize * acks);
    if (header) {
      const uintmax_t after = length - static_cast<uintmax_t>(header->at);
      FUZZ_CHECK(after <= header->length);
      FUZZ_CHECK(after % transfer::kBlockSize == 0 || after == header->length);
    } else if (!transfer::transfer_state().header_mode) {
      FUZZ_CHECK(length % transfer::kBlockSize == 0);
    }
  }
  // A dropped carrier makes the modem set-up go out; otherwise the receiver speaks only XMODEM.
  if (!carrier) {
    for (uint8_t b : line.sent) {
      FUZZ_CHECK(b == ascii::kNak || b == transfer::kCrcRequest || b == ascii::kAck || b == ascii::kCan);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}

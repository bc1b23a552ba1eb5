// QUORIN.CNF as the program reads it at start-up, then its default settings applied to the line.
// Every setting is inside its value table, every text ends inside its field, the colours are
// colours; a short file leaves the rest of the record as it was; the bytes the file gives stand
// as given except where a value had to be made safe; and the driver is given a port it has and
// line settings it knows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/config_file.h"
#include "core/config_record.h"
#include "core/settings_tables.h"
#include "fuzz_world.h"

namespace {

using namespace quorin;
using core::CommSettings;
using core::ConfigRecord;

void check_settings(const CommSettings& s) {
  FUZZ_CHECK(s.bit_rate < core::kBitRateTexts.size());
  FUZZ_CHECK(s.parity < core::kParityTexts.size());
  FUZZ_CHECK(s.word_length < core::kWordLengthTexts.size());
  FUZZ_CHECK(s.stop_bits < core::kStopBitTexts.size());
  FUZZ_CHECK(s.comm_port < core::kPortTexts.size());
  FUZZ_CHECK(s.emulation < core::kEmulationTexts.size());
  FUZZ_CHECK(s.dial_type < core::kDialTypeTexts.size());
  FUZZ_CHECK(s.enter_key < core::kLineEndTexts.size() && s.display_cr < core::kLineEndTexts.size());
  FUZZ_CHECK(s.dial_wait < core::kWaitTexts.size() && s.wait_cd < core::kWaitTexts.size());
  for (uint16_t v : {uint16_t(s.in_filter), uint16_t(s.auto_wrap), uint16_t(s.local_echo), uint16_t(s.save_file),
                     uint16_t(s.printer), uint16_t(s.bell)}) {
    FUZZ_CHECK(v < core::kOffOnTexts.size());
  }
  FUZZ_CHECK(s.show_more < core::kNoYesTexts.size() && s.redial < core::kNoYesTexts.size());
}

// Where sanitising may change what the file said: the colours, the settings, the key-help word,
// and the last byte of each text.
bool may_change(size_t at) {
  const auto in = [at](size_t offset, size_t size) { return at >= offset && at < offset + size; };
  const auto last = [at](size_t offset, size_t size) { return at == offset + size - 1; };
  if (in(offsetof(ConfigRecord, colors), core::kColorCount)) return true;
  if (in(offsetof(ConfigRecord, default_settings), sizeof(CommSettings))) return true;
  if (in(offsetof(ConfigRecord, key_help), 2)) return true;
  if (last(offsetof(ConfigRecord, prompt_string), sizeof(ConfigRecord::prompt_string))) return true;
  if (last(offsetof(ConfigRecord, filter_string), sizeof(ConfigRecord::filter_string))) return true;
  for (size_t k = 0; k < core::kAltKeyCount; ++k) {
    if (last(offsetof(ConfigRecord, alt_keys) + k * core::kAltKeySize, core::kAltKeySize)) return true;
  }
  if (last(offsetof(ConfigRecord, modem_init), sizeof(ConfigRecord::modem_init))) return true;
  return last(offsetof(ConfigRecord, receive_path), sizeof(ConfigRecord::receive_path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World world;
  fuzz::write_file(core::kConfigFileName, std::span(data, size));
  const ConfigRecord before = core::config();
  FUZZ_CHECK(core::read_config() == (size >= sizeof(ConfigRecord) ? core::ConfigRead::Whole : core::ConfigRead::Short));

  const ConfigRecord& record = core::config();
  for (uint8_t c : record.colors) FUZZ_CHECK(c <= 15);
  check_settings(record.default_settings);
  FUZZ_CHECK(fuzz::ends_inside(record.prompt_string) && fuzz::ends_inside(record.filter_string));
  for (const auto& key : record.alt_keys) FUZZ_CHECK(fuzz::ends_inside(key));
  FUZZ_CHECK(fuzz::ends_inside(record.modem_init) && fuzz::ends_inside(record.receive_path));
  FUZZ_CHECK(record.key_help <= 1);

  const auto* now = reinterpret_cast<const uint8_t*>(&record);
  const auto* was = reinterpret_cast<const uint8_t*>(&before);
  for (size_t i = 0; i < sizeof(ConfigRecord); ++i) {
    if (i >= size) {
      FUZZ_CHECK(now[i] == was[i]);
    } else if (!may_change(i)) {
      FUZZ_CHECK(now[i] == data[i]);
    }
  }

  core::load_default_settings();
  check_settings(core::active_settings());
  const auto& line = world.fake_line;
  FUZZ_CHECK(line.selected_port < core::kChoosablePortCount);
  FUZZ_CHECK(line.bit_rate < core::kBitRateTexts.size() && line.parity < core::kParityTexts.size());
  FUZZ_CHECK(line.word_length < core::kWordLengthTexts.size() && line.stop_bits < core::kStopBitTexts.size());
  return 0;
}

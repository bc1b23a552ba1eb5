// A phone directory's NAME.DIR and NAME.LGN as the program opens them and reads each entry's logon.
// The input is the .DIR's length (two bytes), the .DIR, then the .LGN. Every entry's texts end
// inside their fields and its settings are inside their tables (the port may be the default port);
// a short .DIR leaves free entries after what it held; every logon record read has a row indicator
// of -1..9 and texts that end inside their fields.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "core/settings_tables.h"
#include "directory/directory_file.h"
#include "fuzz_world.h"

namespace {

using namespace quorin;
using namespace quorin::directory;

void check_entry(const DirectoryEntry& e) {
  FUZZ_CHECK(fuzz::ends_inside(e.name) && fuzz::ends_inside(e.number));
  const core::CommSettings& s = e.settings;
  FUZZ_CHECK(s.bit_rate < core::kBitRateTexts.size() && s.parity < core::kParityTexts.size());
  FUZZ_CHECK(s.word_length < core::kWordLengthTexts.size() && s.stop_bits < core::kStopBitTexts.size());
  FUZZ_CHECK(s.comm_port < core::kPortTexts.size() && s.emulation < core::kEmulationTexts.size());
  FUZZ_CHECK(s.dial_type < core::kDialTypeTexts.size());
  FUZZ_CHECK(s.dial_wait < core::kWaitTexts.size() && s.wait_cd < core::kWaitTexts.size());
  FUZZ_CHECK(s.auto_wrap < 2 && s.local_echo < 2 && s.save_file < 2 && s.printer < 2 && s.bell < 2);
}

void check_logon(const LogonRecord& r) {
  const int16_t row = last_row(r);
  FUZZ_CHECK(row >= kNoRows && row < static_cast<int16_t>(kLogonRows));
  for (const auto& m : r.remote_message) FUZZ_CHECK(fuzz::ends_inside(m));
  for (const auto& l : r.local_response) FUZZ_CHECK(fuzz::ends_inside(l));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  const size_t dir_size = in.take() | static_cast<size_t>(in.take()) << 8;
  const auto dir = in.take(dir_size);
  const auto lgn = in.rest();

  fuzz::World world;
  fuzz::write_file("FUZZ.DIR", dir);
  fuzz::write_file("FUZZ.LGN", lgn);
  const DirectoryState& s = directory_state();
  if (open_directory("FUZZ") != -1) return 0;
  FUZZ_CHECK(std::strcmp(s.name, "FUZZ") == 0);
  FUZZ_CHECK(s.selection >= 1 && s.selection <= static_cast<int>(kEntryCount));

  for (size_t i = 0; i < kEntryCount; ++i) {
    check_entry(s.entries[i]);
    if (i * sizeof(DirectoryEntry) >= dir.size()) FUZZ_CHECK(s.entries[i].name[0] == '\0');
  }
  for (int i = 0; i < static_cast<int>(kEntryCount); ++i) {
    const int got = read_logon(i);
    FUZZ_CHECK(got == -1 || got == 0);
    check_logon(s.logon);
    if (got == 0) FUZZ_CHECK(last_row(s.logon) == kNoRows);
  }
  return 0;
}

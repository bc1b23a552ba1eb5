// QUORIN.INI as the program reads it. Afterwards: every key is a lower-case settings name found
// once, every value one line without control characters, and what the record writes reads back
// as the same entries.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/own_settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorin::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const OwnSettingsState state = parse_own_settings(text);

  std::set<std::string> keys;
  for (const OwnSetting& entry : state.entries) {
    FUZZ_CHECK(!entry.key.empty() && keys.insert(entry.key).second);
    for (char c : entry.key) FUZZ_CHECK(!(c >= 'A' && c <= 'Z') && c != '=' && c != ' ');
    for (char c : entry.value) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  const OwnSettingsState again = parse_own_settings(format_own_settings(state));
  FUZZ_CHECK(again.bad_lines.empty() && again.entries.size() == state.entries.size());
  for (size_t i = 0; i < state.entries.size(); ++i) {
    FUZZ_CHECK(again.entries[i].key == state.entries[i].key && again.entries[i].value == state.entries[i].value);
  }
  return 0;
}

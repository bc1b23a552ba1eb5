// One compiled terminfo entry, as the display choice reads it from the user's terminfo database.
// The colour count is nothing (no valid entry), -1 (none given) or a count the entry's number
// format can hold; an entry without one of the two magic numbers is never valid; the same bytes
// always give the same answer.
#include <cstdint>
#include <limits>
#include <string_view>

#include "fuzz_support.h"
#include "platform/display_choice.h"

namespace {

constexpr uint16_t kLegacyMagic = 0432;    // 16-bit numbers
constexpr uint16_t kExtendedMagic = 01036;  // 32-bit numbers

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view entry(reinterpret_cast<const char*>(data), size);
  const std::optional<int> colours = quorin::platform::terminfo_colours(entry);
  FUZZ_CHECK(quorin::platform::terminfo_colours(entry) == colours);
  if (!colours) return 0;
  FUZZ_CHECK(size >= 2);
  const uint16_t magic = static_cast<uint16_t>(data[0] | (data[1] << 8));
  FUZZ_CHECK(magic == kLegacyMagic || magic == kExtendedMagic);
  FUZZ_CHECK(*colours >= -1);
  if (magic == kLegacyMagic) FUZZ_CHECK(*colours <= std::numeric_limits<int16_t>::max());
  return 0;
}

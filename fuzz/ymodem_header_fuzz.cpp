// A YMODEM block 0 as the receiver reads it, and the DOS name it makes of the name sent.
// Afterwards: an end of batch only for a block opening with NUL; a file has a name without NUL,
// a length of -1 or more, and a DOS name of at most 8.3 DOS characters that is no device, or
// none at all; a header written for that name and length reads back the same.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_support.h"
#include "transfer/batch_receive.h"
#include "transfer/ymodem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorin::transfer;
  ZmodemFileInfo info;
  const Block0 kind = parse_ymodem_header(std::span<const uint8_t>(data, size), info);
  if (size > 0 && data[0] == 0) FUZZ_CHECK(kind == Block0::EndOfBatch);
  if (kind != Block0::File) return 0;
  FUZZ_CHECK(!info.name.empty() && info.name.find('\0') == std::string::npos);
  FUZZ_CHECK(info.length >= -1);

  char dos[13];
  if (dos_name_for(info.name.c_str(), dos)) {
    const size_t n = std::strlen(dos);
    FUZZ_CHECK(n > 0 && n <= 12);
    const char* dot = std::strchr(dos, '.');
    FUZZ_CHECK(dot == nullptr || (dot != dos && dot - dos <= 8 && std::strlen(dot + 1) <= 3));
    for (const char* c = dos; *c != '\0'; ++c) {
      FUZZ_CHECK(*c == '.' || std::isalnum(static_cast<unsigned char>(*c)) != 0 ||
                 std::strchr("!#$%&'()-@^_{}~`", *c) != nullptr);
      FUZZ_CHECK(std::islower(static_cast<unsigned char>(*c)) == 0);
    }
    for (const char* device : {"CON", "NUL", "PRN", "AUX", "COM1", "LPT1"}) {
      const size_t d = std::strlen(device);
      FUZZ_CHECK(!(std::strncmp(dos, device, d) == 0 && (dos[d] == '\0' || dos[d] == '.')));
    }
  }

  if (info.length >= 0 && info.length <= 0xFFFFFFFF && info.name.size() < 990) {
    const std::vector<uint8_t> block = ymodem_header_block(info.name.c_str(), static_cast<uint32_t>(info.length), 0);
    ZmodemFileInfo again;
    FUZZ_CHECK(parse_ymodem_header(block, again) == Block0::File);
    FUZZ_CHECK(again.name == info.name && again.length == info.length);
  }
  return 0;
}

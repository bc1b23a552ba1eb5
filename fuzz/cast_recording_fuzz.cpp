// A host's bytes as the recording writes them, in bursts (first byte: burst length). Afterwards:
// every event is one line `[seconds, "o", "text"]` whose text is valid JSON string content and
// valid UTF-8; nothing is left over after the last event; and when the host sent valid UTF-8
// throughout, the texts read back as exactly the bytes it sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "terminal/recording.h"

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The event's text with its JSON escapes undone; false when the line is no well-formed event.
bool event_text(const std::string& event, std::string& text) {
  const std::string head = ", \"o\", \"";
  const size_t start = event.find(head);
  if (event.empty() || event[0] != '[' || start == std::string::npos) return false;
  if (event.size() < 4 || event.compare(event.size() - 3, 3, "\"]\n") != 0) return false;
  const std::string body = event.substr(start + head.size(), event.size() - 3 - start - head.size());
  for (size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<uint8_t>(body[i]);
    if (c < 0x20 || c == '"') return false;
    if (c != '\\') {
      text += body[i];
      continue;
    }
    if (++i >= body.size()) return false;
    switch (body[i]) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'u': {
        if (i + 4 >= body.size() || body.compare(i + 1, 2, "00") != 0) return false;
        const int high = hex(body[i + 3]);
        const int low = hex(body[i + 4]);
        if (high < 0 || low < 0 || high * 16 + low >= 0x20) return false;
        text += static_cast<char>(high * 16 + low);
        i += 4;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Strict UTF-8 as the encoder judges it: no overlong forms, surrogates or code points past U+10FFFF.
bool strict_utf8(const std::string& s) {
  if (!quorin::fuzz::valid_utf8(s)) return false;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    const auto n = static_cast<uint8_t>(s[i + 1]);
    if ((b == 0xE0 && n < 0xA0) || (b == 0xED && n > 0x9F) || (b == 0xF0 && n < 0x90) || (b == 0xF4 && n > 0x8F))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t burst = data[0] % 16 + 1;
  const std::string sent(reinterpret_cast<const char*>(data + 1), size - 1);
  quorin::terminal::CastEncoder encoder;
  std::string read_back;
  for (size_t at = 0; at < sent.size(); at += burst) {
    for (size_t i = at; i < sent.size() && i < at + burst; ++i) encoder.add(static_cast<uint8_t>(sent[i]));
    const bool last = at + burst >= sent.size();
    const std::string event = encoder.take_event(static_cast<double>(at), last);
    if (event.empty()) continue;
    FUZZ_CHECK(quorin::fuzz::valid_utf8(event));
    std::string text;
    FUZZ_CHECK(event_text(event, text));
    read_back += text;
  }
  FUZZ_CHECK(!encoder.busy());
  if (strict_utf8(sent)) FUZZ_CHECK(read_back == sent);
  return 0;
}

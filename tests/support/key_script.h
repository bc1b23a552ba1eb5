// Keys for tests written as text: "<name>" stands for a key's BIOS word, any other character is
// typed as itself (scan code 0x10 for want of the real one; the readers look at the ASCII byte).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorin::test {

inline std::vector<uint16_t> key_words(const std::string& script) {
  static const std::map<std::string, uint16_t> named = {
      {"enter", 0x1C0D}, {"esc", 0x011B},    {"bs", 0x0E08},     {"altx", 0x2D00},  {"up", 0x4800},
      {"down", 0x5000},  {"left", 0x4B00},   {"right", 0x4D00},  {"home", 0x4700},  {"end", 0x4F00},
      {"pgup", 0x4900},  {"pgdn", 0x5100},   {"ins", 0x5200},    {"del", 0x5300},   {"^left", 0x7300},
      {"^right", 0x7400}, {"^end", 0x7500},  {"^home", 0x7700},  {"^A", 0x1E01},    {"^H", 0x2308},
      {"^M", 0x320D},    {"^[", 0x1A1B},     {"f1", 0x3B00},     {"f5", 0x3F00},    {"ctrl@", 0x0300},
      {"altc", 0x2E00},  {"altr", 0x1300},   {"altd", 0x2000},   {"alte", 0x1200},  {"altp", 0x1900},
      {"alts", 0x1F00},  {"alth", 0x2300},   {"altz", 0x2C00},   {"altl", 0x2600},  {"alt1", 0x7800},
      {"alt0", 0x8100},  {"altq", 0x1000}};
  std::vector<uint16_t> words;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<') {
      const size_t end = script.find('>', i);
      words.push_back(named.at(script.substr(i + 1, end - i - 1)));
      i = end;
    } else {
      words.push_back(static_cast<uint16_t>(0x1000 | static_cast<uint8_t>(script[i])));
    }
  }
  return words;
}

}  // namespace quorin::test

// The mixed terminal corpus the display benchmarks share: plain words, CR LF, VT100 cursor
// positioning and movement, erases and SGR, from a fixed seed so every run reads the same bytes.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace quorin::bench {

inline std::string terminal_corpus(size_t size) {
  std::mt19937 rng(3);
  std::string out;
  const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dogs ", "1234 ", "BBS "};
  while (out.size() < size) {
    switch (rng() % 10) {
      case 0:
        out += "\r\n";
        break;
      case 1:
        out += "\x1b[" + std::to_string(rng() % 24 + 1) + ";" + std::to_string(rng() % 80 + 1) + "H";
        break;
      case 2:
        out += (rng() % 2) ? "\x1b[K" : "\x1b[2J";
        break;
      case 3:
        out += "\x1b[" + std::to_string(rng() % 8) + "m";
        break;
      case 4:
        out += "\x1b[" + std::to_string(rng() % 5 + 1) + "ABCD"[rng() % 4];
        break;
      default:
        for (int i = 0; i < 6; ++i) out += words[rng() % 10];
    }
  }
  return out;
}

// What a Linux host sends in UTF-8: the mixed corpus's sequences with colour, and text with
// accented letters, box drawing, block elements, typographic quotes and CJK (one glyph each).
inline std::string utf8_corpus(size_t size) {
  std::mt19937 rng(5);
  std::string out;
  const char* words[] = {"caf\u00e9 ", "na\u00efve ", "\u250c\u2500\u2500\u2510 ", "\u2502 ", "\u2514\u2500\u2518 ",
                         "\u2588\u2593\u2592\u2591 ", "\u201cquoted\u201d ", "\u4e2d\u6587 ", "plain ", "\u00c5ngstr\u00f6m "};
  while (out.size() < size) {
    switch (rng() % 10) {
      case 0:
        out += "\r\n";
        break;
      case 1:
        out += "\x1b[" + std::to_string(rng() % 24 + 1) + ";" + std::to_string(rng() % 80 + 1) + "H";
        break;
      case 2:
        out += (rng() % 2) ? "\x1b[K" : "\x1b[2J";
        break;
      case 3:
        out += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) + "m";
        break;
      default:
        for (int i = 0; i < 6; ++i) out += words[rng() % 10];
    }
  }
  return out;
}

}  // namespace quorin::bench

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

}  // namespace quorin::bench

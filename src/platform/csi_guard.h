// Terminal input on its way into libtermkey. libtermkey 0.22 takes everything up to a byte in
// 0x40..0x7F as one CSI sequence and, for one that holds more than digits and semicolons (a
// private marker, an intermediate, a control or a UTF-8 byte), looks its key up by the whole
// command and reads past its tables, or hands back a key it never filled in ("ESC [ ? Z",
// "ESC [ # A", "ESC [ \xd1 u", an empty parameter ("ESC [ 27 ; ; 80 ~"), a key by its code without
// the code, or a parameter past the last Unicode code point that overflows: a terminal's reply,
// or line noise on the user's own terminal). No
// PC key arrives in that form, and the program asks the terminal for no report: the guard gives
// such a sequence a final byte libtermkey has no key for, so it comes out as an unknown sequence
// and is ignored. It works byte by byte across reads and changes nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorin::platform {

class CsiGuard {
 public:
  void filter(char* bytes, size_t count);

 private:
  void end_parameter();
  void end_sequence(char& final_byte);

  enum class State : uint8_t { Ground, Escape, Csi };
  State state_ = State::Ground;
  bool marked_ = false;           // the sequence holds something libtermkey misreads
  int parameters_ = 0;            // the parameters begun so far
  uint32_t value_ = 0;            // the parameter being read, held at one past the largest
  uint32_t first_value_ = 0;
  bool digits_ = false;           // the parameter being read has digits
  bool first_has_digits_ = false;
  uint8_t continuations_ = 0;     // UTF-8 bytes still to come of a character: 0x9B among them is no CSI
};

}  // namespace quorin::platform

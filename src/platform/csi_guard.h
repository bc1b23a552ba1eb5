// Terminal input on its way into libtermkey. libtermkey 0.22 looks a cursor-key CSI up in its key
// table by the whole command, private marker and intermediates included, and so reads far past
// the table for sequences such as "ESC [ ? Z" or "ESC [ # A" (a terminal's reply, or line noise
// on the user's own terminal). No PC key arrives in that form: the guard gives such a sequence a
// final byte libtermkey has no key for, so it comes out as an unknown sequence and is ignored.
// It works byte by byte across reads and changes nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorin::platform {

class CsiGuard {
 public:
  void filter(char* bytes, size_t count);

 private:
  enum class State : uint8_t { Ground, Escape, Csi };
  State state_ = State::Ground;
  bool marked_ = false;        // a private marker or an intermediate byte in the sequence so far
  uint8_t continuations_ = 0;  // UTF-8 bytes still to come of a character: 0x9B among them is no CSI
};

}  // namespace quorin::platform

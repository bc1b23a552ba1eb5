// The writer of show_file when no pacing is asked for: the file goes to the line in runs as long
// as the driver takes at once (the keys and the other side's Ctrl-S looked at between runs, a CR
// on its own so that it gains its LF in text mode), and into the window a piece at a time,
// drawing only what can still be seen once the piece is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "screen/window.h"

namespace quorin::transfer {

enum class StreamEnd : uint8_t { Finished, Stopped, CarrierLost };

// From the file's position to a SUB or its end, to the channels of `out`.
StreamEnd stream_text(FILE* file, uint8_t out, screen::Window& w);

// Of `count` bytes about to go into a window of `rows` rows, where those that can still be seen
// afterwards begin: after the LF that begins the last `rows` lines, else 0 (all of them).
size_t visible_start(const uint8_t* bytes, size_t count, int rows);

}  // namespace quorin::transfer

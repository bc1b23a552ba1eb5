// Which PC display the user's terminal stands for: the colour display (video mode 3) or the
// monochrome one (mode 7, drawn with underline, bold and reverse). Monochrome when the program
// was given --mono, when NO_COLOR is set to anything but the empty text, or when the terminal's
// terminfo entry reports fewer than 8 colours; a terminal with no entry found keeps colour.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/video_memory.h"

namespace quorin::platform {

inline constexpr const char* kMonoOption = "--mono";
inline constexpr int kMinimumColours = 8;

// The choice for this process: NO_COLOR and TERM from the environment.
VideoMode choose_video_mode(bool mono_option);
// The same rule on given values (`no_color` null when unset, `colours` nullopt when unknown).
VideoMode choose_video_mode(bool mono_option, const char* no_color, std::optional<int> colours);

// The colour count ("colors", as tput reports it) of terminal `term` from the terminfo database:
// -1 when its entry has none, nullopt when no usable entry is found. It searches as ncurses does:
// $TERMINFO, ~/.terminfo, $TERMINFO_DIRS (an empty part meaning the system folders), then
// /etc/terminfo, /lib/terminfo and /usr/share/terminfo, in the folder named by the first letter
// or by its two hex digits. A name with a slash or one
// that starts with a dot names no entry, so TERM cannot point the search at another file.
std::optional<int> terminal_colours(std::string_view term);
// The colour count held in one compiled terminfo entry (the legacy 16-bit or the 32-bit number
// format): -1 when the entry has none, nullopt when the bytes are no valid entry.
std::optional<int> terminfo_colours(std::string_view entry);

}  // namespace quorin::platform

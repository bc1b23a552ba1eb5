// The program's start-up: HomeDirectory, the configuration, the screen mode and its colours, the
// phone directory, the help index, the banner, the screen layout, the modem reset and the command
// given on the program's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorin::app {

// HomeDirectory from `variable` (the value of QUORIN, if set) or else `current_directory`, with a
// backslash appended unless it already ends in one (or in "/"). nullopt when the result would not
// fit its buffer.
std::optional<std::string> home_directory_from(const char* variable, const std::string& current_directory);
// Fills HomeDirectory for the configuration, the line layer and every file opened there. On a
// value too long it prints why and ends the program with code 3.
void find_home_directory();

// Reads the video mode, resets the colours when the configuration was written under another
// mode, warns about 40 columns and derives the attributes of the terminal, the menu bar and the
// pick lists.
void check_screen_mode();

// Builds the start-up command from the program's command words into core::command_line:
// "/NAME" calls NAME, "-CMD" runs CMD, "!" runs nothing, any other word runs EXEC with all of
// them. False when there is no command to run.
bool build_startup_command(const std::vector<std::string>& words);

// The whole start-up sequence, `words` being the program's command line.
void start_up(const std::vector<std::string>& words);

}  // namespace quorin::app

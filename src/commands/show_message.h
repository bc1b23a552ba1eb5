// How a command reports to whoever runs it: a remote caller reads the text on the line (and the
// operator sees it in the terminal window), the local operator gets it in a message box.
#pragma once

namespace quorin::commands {

// The text is complete and written exactly as given: a per cent sign stays a per cent sign.
void show_message(const char* text);

}  // namespace quorin::commands

// Where the daemon's socket lives: a private folder (mode 0700, owned by the user) so that no
// other user can reach the line. QUORINCOM_DIR names the folder; else $XDG_RUNTIME_DIR/quorincom,
// else /tmp/quorincom-UID.
#pragma once

#include <string>

namespace quorin::driver {

std::string socket_folder();
std::string socket_path();
// Makes the folder if needed and checks that it is a real folder of ours that nobody else can
// enter; on failure returns false with a message.
bool prepare_socket_folder(std::string& error);
// Checks the folder without making it (the client side).
bool socket_folder_is_private(std::string& error);

}  // namespace quorin::driver

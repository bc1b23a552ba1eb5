// The flags that several subsystems read and a later one owns: file transfers, the remote host,
// command files, the console channels and the caller's security level. One record, with the start values.
#pragma once

#include <cstdint>
#include <vector>

namespace quorin::driver {
class Driver;
}

namespace quorin::core {

// Console channels: the local screen and keyboard, the remote caller.
inline constexpr uint8_t kChannelLocal = 0x10;
inline constexpr uint8_t kChannelRemote = 0x20;

// Security levels; 2 while no remote user is logged in.
inline constexpr uint8_t kSecurityNoRemoteUser = 2;

struct ProgramState {
  // The resident driver: every layer reaches the line through it; null until start-up connects
  // (nothing is sent while it is null).
  driver::Driver* driver = nullptr;
  bool transfer_active = false;     // a file transfer is exchanging data
  bool host_running = false;        // REMOTE is waiting for or serving callers
  bool direct_connect = false;      // the host runs without a modem
  bool remote_active = false;       // a remote caller's session runs
  bool command_file_active = false; // a command file runs
  uint8_t output_mask = kChannelLocal;
  uint8_t input_mask = kChannelLocal;
  uint8_t security_level = kSecurityNoRemoteUser;
  // Bytes a transfer the terminal ran took from the line past its end (the host's text after the
  // session): the terminal shows them before it reads the line again.
  std::vector<uint8_t> returned_to_terminal;
};

ProgramState& program_state();
void reset_program_state();

}  // namespace quorin::core

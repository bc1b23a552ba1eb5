// The home folder a bench's QUORIN dials its host from (the built-in QUORIN.CNF without key help,
// an empty phone directory, the help file and a command file that dials the host), and the CPU
// seconds a process has used, for the benches that drive quorin in a tmux window.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/config_record.h"
#include "directory/directory_file.h"

namespace quorin::bench {

// `emulation` for the terminal, the built-in one when none is given.
inline void write_dial_home(const std::filesystem::path& home, const std::string& command_file, int port,
                            std::optional<uint16_t> emulation = std::nullopt) {
  std::filesystem::create_directories(home);
  core::ConfigRecord config = core::default_config_record();
  config.key_help = 0;
  if (emulation) config.default_settings.emulation = *emulation;
  std::ofstream(home / "QUORIN.CNF", std::ios::binary).write(reinterpret_cast<const char*>(&config), sizeof config);
  std::filesystem::copy_file(std::filesystem::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home / "QUOHELP.HLP",
                             std::filesystem::copy_options::overwrite_existing);
  directory::DirectoryEntry entries[directory::kEntryCount] = {};
  for (auto& e : entries) {
    e.settings = config.default_settings;
    e.settings.comm_port = directory::kDefaultPort;
  }
  std::ofstream(home / "PHONE.DIR", std::ios::binary).write(reinterpret_cast<const char*>(entries), sizeof entries);
  std::ofstream(home / command_file) << "DIAL \"127.0.0.1:" << port << "\"\n";
}

// User and system CPU seconds of a process so far, from /proc.
inline double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream rest(text.substr(close_paren + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The shell line that runs quorin in `home` on the daemon the environment names, with `args`.
inline std::string quorin_line(const std::filesystem::path& home, const std::string& args) {
  return "cd " + home.string() + " && QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) + " QUORIN=" +
         home.string() + "/ TERM=xterm exec " + QUORIN_BIN_DIR + "/quorin " + args;
}

}  // namespace quorin::bench

// A home folder that QUORIN starts in without a question: the built-in QUORIN.CNF (key help off),
// an empty phone directory and the help file; the shell line that runs quorin in it, and a test
// fixture around both and a tmux window.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/config_record.h"
#include "directory/directory_file.h"
#include "support/daemon_fixture.h"
#include "support/tmux_fixture.h"

namespace quorin::test {

inline void write_ready_home(const std::filesystem::path& home) {
  core::ConfigRecord config = core::default_config_record();
  config.key_help = 0;
  std::ofstream(home / "QUORIN.CNF", std::ios::binary).write(reinterpret_cast<const char*>(&config), sizeof config);
  directory::DirectoryEntry entries[directory::kEntryCount] = {};
  for (auto& e : entries) e.settings = core::default_comm_settings();
  std::ofstream(home / "PHONE.DIR", std::ios::binary).write(reinterpret_cast<const char*>(entries), sizeof entries);
  std::filesystem::copy_file(std::filesystem::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home / "QUOHELP.HLP");
}

// quorin with `args`, in `home` as its folder and current directory, on the daemon the
// environment names; then how it ended, and a pause that keeps the window open.
inline std::string quorin_in(const std::filesystem::path& home, const std::string& args) {
  return "cd " + home.string() + " && QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) + " QUORIN=" +
         home.string() + "/ TERM=xterm " + QUORIN_BIN_DIR + "/quorin " + args + "; echo EXITED=$?; sleep 30";
}

// A test that runs quorin in a tmux window, in a ready home folder of its own named `name`.
class ReadyHomeTest : public TmuxHomeTest {
 protected:
  explicit ReadyHomeTest(const std::string& name) : TmuxHomeTest(name) {}
  void SetUp() override { write_ready_home(home_); }
  void start(const std::string& args) { open(quorin_in(home_, args)); }
};

}  // namespace quorin::test

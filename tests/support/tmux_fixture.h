// The fixture of a test that runs a program in a tmux window: a home folder of its own (new for
// each test, removed after it), a daemon the test starts when it needs one, and the window, closed
// when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/daemon_fixture.h"
#include "support/temp_folder.h"
#include "support/tmux_window.h"

namespace quorin::test {

class TmuxHomeTest : public ::testing::Test, protected TmuxWindow {
 protected:
  // `name` names the window's socket and the home folder.
  explicit TmuxHomeTest(const std::string& name) : TmuxWindow(name), home_(name) {}
  void TearDown() override { close(); }

  TempFolder home_;
  DaemonProcess daemon_;
};

}  // namespace quorin::test

// A program on a pseudo-terminal whose output goes to two terminals at once: the ANSI emulation
// (whose replies go back to the program) and libvterm. Both get the same bytes, so their
// screens can be compared cell for cell at any moment; the comparison is on the monochrome
// display, where bold, underline, blink and reverse each have their own attribute bit.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/video_memory.h"
#include "support/fake_driver.h"
#include "terminal/ansi_emulation.h"
#include "terminal/emulation.h"

namespace quorin::terminal {

struct ScreenDifference {
  int cells = 0;
  int first_row = 0;  // 1-based, 0 when alike
  std::string ours, theirs;  // the first differing row
};

class TwinTerminal {
 public:
  TwinTerminal(platform::VideoMemory& vm, test::FakeDriver& line) : vm_(vm), line_(line) {
    vt_ = vterm_new(24, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~TwinTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
  }
  TwinTerminal(const TwinTerminal&) = delete;
  TwinTerminal& operator=(const TwinTerminal&) = delete;

  // Starts `argv` on an 80x24 pseudo-terminal with TERM set to `term`.
  bool start(const std::vector<std::string>& argv, const char* term) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setenv("TERM", term, 1);
      setenv("LANG", "C.UTF-8", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return true;
  }

  // Output until `done` holds for what came since the last key and `quiet_ms` pass without
  // more, or `silence_ms` pass without any output at all, or 20 s.
  void run_until(const std::function<bool(const std::string&)>& done, int quiet_ms, int silence_ms) {
    since_key_.clear();
    using Clock = std::chrono::steady_clock;
    auto quiet_since = Clock::now();
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      const auto wait = std::chrono::milliseconds(done(since_key_) ? quiet_ms : silence_ms);
      if (poll(&p, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        feed(std::string(buf, static_cast<size_t>(n)));
        quiet_since = Clock::now();
      } else if (Clock::now() - quiet_since > wait || Clock::now() > give_up) {
        return;
      }
    }
  }

  void type(const std::string& keys) {
    since_key_.clear();
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  const std::string& since_key() const { return since_key_; }

  ScreenDifference compare() const {
    ScreenDifference d;
    for (int r = 0; r < 24; ++r) {
      std::string ours, theirs;
      int differing = 0;
      for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        // What this terminal draws for the character libvterm holds.
        uint8_t glyph = cell.chars[0] == 0 ? ' ' : platform::unicode_to_cp437(cell.chars[0]);
        if (glyph == 0) glyph = kReplacementGlyph;
        const platform::Cell mine = vm_.cells[r + 1][c];
        // A blank shows the same whatever its attribute, unless reversed.
        const bool blank_alike = glyph == ' ' && mine.ch == ' ' && (mine.attr & 0x70) == (mono_attr(cell) & 0x70);
        if (mine.ch != glyph || (mine.attr != mono_attr(cell) && !blank_alike)) ++differing;
        ours += static_cast<char>(mine.ch);
        theirs += static_cast<char>(glyph);
      }
      if (differing != 0 && d.first_row == 0) {
        d.first_row = r + 1;
        d.ours = ours;
        d.theirs = theirs;
      }
      d.cells += differing;
    }
    return d;
  }

 private:
  static uint8_t mono_attr(const VTermScreenCell& cell) {
    uint8_t a = cell.attrs.reverse ? 0x70 : (cell.attrs.underline ? 0x01 : 0x07);
    if (cell.attrs.bold) a |= 0x08;
    if (cell.attrs.blink) a |= 0x80;
    return a;
  }

  void feed(const std::string& bytes) {
    since_key_ += bytes;
    const size_t sent_before = line_.sent.size();
    for (char c : bytes) display_char(static_cast<uint8_t>(c));
    vterm_input_write(vt_, bytes.data(), bytes.size());
    if (line_.sent.size() > sent_before) {
      const std::string reply(line_.sent.begin() + static_cast<std::ptrdiff_t>(sent_before), line_.sent.end());
      ASSERT_EQ(write(master_, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    }
  }

  platform::VideoMemory& vm_;
  test::FakeDriver& line_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string since_key_;
};

}  // namespace quorin::terminal

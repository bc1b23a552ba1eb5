// The remote host against a scripted line on the virtual clock: a Hayes modem in numeric mode
// that answers OK while off line, a caller who answers what the host sends, and QUORIN.SEC built
// and read back by its own byte table.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/dos_clock.h"
#include "remote/host_state.h"
#include "support/security_bytes.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::remote {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

using test::Caller;
using test::kSecAccesses;
using test::kSecId;
using test::kSecMissed;
using test::kSecTotalTime;
using test::kSecValid;
using test::number_at;
using test::SecField;
using test::security_file;
using test::text_at;

inline constexpr uint8_t kCarrier = 0x80;
inline constexpr uint64_t kTicksPerSecond = 18;  // near enough for the waits told apart here

// The fake line with a modem in front of it: off line every command line gets OK ("0" CR);
// on line what the host sends is the caller's screen. Dropping DTR ends the call.
class ModemLine : public test::FakeDriver {
 public:
  void set_dtr(bool raise) override {
    FakeDriver::set_dtr(raise);
    if (!raise && carrier != 0 && !hung_up) {
      hung_up = true;
      carrier_at(0, 0);
      ++hang_ups;
      if (on_hang_up) on_hang_up();
    }
  }
  uint8_t carrier_detect() override {
    const uint8_t value = FakeDriver::carrier_detect();
    if (value != 0) hung_up = false;
    return value;
  }
  bool hung_up = false;
  int hang_ups = 0;
  std::function<void()> on_hang_up;
};

class HostTest : public test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    core::program_state().driver = &line_;
    folder_ = quorin::test::TempFolder("remote-host");
    dir_ = folder_.string();
    core::config_file_state().home_directory = dir_ + "/";
    std::snprintf(core::config().modem_init, sizeof core::config().modem_init, "ATZ^M");
    // The wall clock follows the virtual one, so that a call's length is the time the test let pass.
    platform::set_wall_clock_source([this] {
      const uint64_t ns = clock.monotonic_ns();
      return timespec{static_cast<time_t>(kEpoch + ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
    });
    line_.responder = [this](test::FakeDriver&, uint8_t b) { sent_byte(b); };
  }
  void TearDown() override {
    platform::reset_wall_clock_source();
    PcWorld::TearDown();
  }

  // --- files ---
  void write_file(const std::string& name, const Bytes& content) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  void users(const std::vector<Caller>& list) { write_file("quorin.sec", security_file(list)); }
  Bytes security_bytes() const {
    std::ifstream in(dir_ + "/quorin.sec", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  uint32_t user_number(size_t i, SecField f) const { return number_at(security_bytes(), test::sec_user_at(i), f); }
  std::string user_text(size_t i, SecField f) const { return text_at(security_bytes(), test::sec_user_at(i), f); }

  // --- the modem and the caller ---
  // Once the host waits for its next call (the modem told when to answer): `after` ticks later
  // a call comes in: RING, the carrier, then the CONNECT code.
  // `first` runs as the host starts to wait (a file changed between calls).
  void call_in(uint64_t after, const std::string& code = "5", std::function<void()> first = {}) {
    on_waiting([this, after, code, first] {
      if (first) first();
      line_.arrive(bytes("2\r"), after);
      line_.carrier_at(kCarrier, after + 10);
      line_.arrive(bytes(code + "\r"), after + 12);
    });
  }
  // Bytes from the modem once the host waits for a call.
  void modem_says(uint64_t after, const std::string& text) {
    on_waiting([this, after, text] { line_.arrive(bytes(text), after); });
  }
  // Runs when the host next waits for a call; one action for each wait, in order.
  void on_waiting(std::function<void()> action) { waits_.push_back(std::move(action)); }
  // When the caller's screen shows `text`, the caller types `reply` (bytes, in a burst).
  void when(const std::string& text, const std::string& reply) { script_.push_back({text, reply, false}); }
  // When the caller's screen shows `text`, the caller hangs up.
  void hang_up_on(const std::string& text) { script_.push_back({text, "", true}); }
  void log_in(const std::string& id, const std::string& password) {
    when("User ID:  ", id + "\r");
    when("Password: ", password + "\r");
  }
  // The operator presses a key `after` ticks from now.
  void key_at(uint64_t after, uint16_t word) {
    const platform::TickTime now = clock.now();
    keyboard.push_at(clock.ns_at({now.day, static_cast<uint32_t>(now.ticks + after)}),
                     platform::KeyEvent{platform::KeyEvent::Kind::Word, word});
  }
  // ESC long after the scripted calls have ended, so that REMOTE returns.
  void leave_later(uint64_t after = 4 * 3600 * kTicksPerSecond) { key_at(after, kRawEsc); }

  core::CommandStatus remote(const char* line) {
    core::set_command(line);
    return commands::run_command_line();
  }
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = caller_screen_.find(text); at != std::string::npos; at = caller_screen_.find(text, at + 1)) ++n;
    return n;
  }

  static constexpr time_t kEpoch = 1767258000;  // a morning, so that no call crosses midnight
  static constexpr uint16_t kRawEsc = 0x011B;
  static constexpr uint16_t kRawCtrlC = 0x2E03;

  ModemLine line_;
  quorin::test::TempFolder folder_;
  std::string dir_;
  std::string commands_;       // what the modem was told while off line
  std::string caller_screen_;  // what the caller received
  std::vector<std::string> dials_;
  std::function<void(ModemLine&)> dial_answer;
  std::function<void()> after_send;  // after each byte the caller received

 private:
  struct Step {
    std::string text, reply;
    bool hang_up;
  };
  void sent_byte(uint8_t b) {
    // On line while the carrier is up, or always for a direct connection.
    if (direct_caller || (line_.carrier != 0 && !line_.hung_up)) {
      caller_screen_ += static_cast<char>(b);
      if (after_send) after_send();
      if (next_ < script_.size() && caller_screen_.find(script_[next_].text, step_from_) != std::string::npos) {
        const Step& s = script_[next_++];
        step_from_ = caller_screen_.size();
        if (s.hang_up) {
          line_.carrier_at(0, 1);
        } else {
          line_.arrive(bytes(s.reply), 1);
        }
      }
      return;
    }
    if (b != '\r') {
      command_ += static_cast<char>(b);
      return;
    }
    const std::string cmd = command_;
    command_.clear();
    commands_ += cmd + "\n";
    if (cmd.rfind("ATD", 0) == 0) {
      dials_.push_back(cmd);
      if (dial_answer) dial_answer(line_);
      return;
    }
    if (cmd.rfind("AT", 0) == 0 && !modem_silent) line_.arrive(bytes("0\r"), 2);
    if (cmd.rfind("ATS0=", 0) == 0 && cmd != "ATS0=000" && next_wait_ < waits_.size()) waits_[next_wait_++]();
  }
  std::vector<Step> script_;
  size_t next_ = 0, step_from_ = 0;
  std::vector<std::function<void()>> waits_;
  size_t next_wait_ = 0;
  std::string command_;

 public:
  bool modem_silent = false;
  bool direct_caller = false;  // no modem: whatever the host sends reaches the caller
};

}  // namespace quorin::remote

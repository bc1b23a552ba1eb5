// A scripted line for tests: bytes arrive at set virtual times, what the program sends is
// recorded, and a responder may answer it. Time is the virtual clock the test installed.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/pc.h"

namespace quorin::test {

class FakeDriver : public driver::Driver {
 public:
  struct Arrival {
    platform::TickTime at;
    uint8_t byte;
  };

  // Queues `bytes` to arrive `after_ticks` from now, one per tick from then on unless `burst`.
  void arrive(const std::vector<uint8_t>& bytes, uint64_t after_ticks = 0, bool burst = true) {
    platform::TickTime t = platform::pc().clock->now();
    uint64_t total = static_cast<uint64_t>(t.day) * platform::kTicksPerDay + t.ticks + after_ticks;
    for (uint8_t b : bytes) {
      arrivals.push_back({{static_cast<uint32_t>(total / platform::kTicksPerDay),
                           static_cast<uint32_t>(total % platform::kTicksPerDay)},
                          b});
      if (!burst) ++total;
    }
    arm();
  }

  void remote_shell_mode(bool on) override { remote_shell = on; }
  uint8_t receive_ready() override {
    if (!arrivals.empty() && platform::pc().clock->now() >= arrivals.front().at) {
      platform::pc().idle->activity();
      return 1;
    }
    arm();
    platform::pc().idle->empty_poll(platform::PollSite::Receive);
    return 0;
  }
  uint8_t transmit_ready() override {
    if (transmit_ready_hook && !transmit_ready_hook()) {
      platform::pc().idle->empty_poll(platform::PollSite::Transmit);
      return 0;
    }
    return 1;
  }
  uint8_t receive_byte() override {
    if (arrivals.empty()) return 0;
    const uint8_t b = arrivals.front().byte;
    arrivals.pop_front();
    return b;
  }
  void send_byte(uint8_t byte) override {
    sent.push_back(byte);
    if (responder) responder(*this, byte);
  }
  uint8_t select_port(uint16_t port) override {
    selected_port = port;
    return 1;
  }
  void set_bit_rate(uint8_t i) override { bit_rate = i; }
  void set_parity(uint8_t i) override { parity = i; }
  void set_word_length(uint8_t i) override { word_length = i; }
  void send_break() override { ++breaks; }
  // What has arrived is discarded; what the far end sends later still comes.
  void flush_receive() override {
    const platform::TickTime now = platform::pc().clock->now();
    while (!arrivals.empty() && now >= arrivals.front().at) arrivals.pop_front();
  }
  void set_stop_bits(uint8_t i) override { stop_bits = i; }
  // Applies the carrier changes that are due.
  uint8_t carrier_detect() override {
    const platform::TickTime now = platform::pc().clock->now();
    while (!carrier_changes.empty() && now >= carrier_changes.front().at) {
      carrier = carrier_changes.front().byte;
      carrier_changes.pop_front();
    }
    ++carrier_reads;
    return carrier;
  }
  // The carrier reads `value` from `after_ticks` from now on.
  void carrier_at(uint8_t value, uint64_t after_ticks) {
    const platform::TickTime t = platform::pc().clock->now();
    const uint64_t total = static_cast<uint64_t>(t.day) * platform::kTicksPerDay + t.ticks + after_ticks;
    carrier_changes.push_back({{static_cast<uint32_t>(total / platform::kTicksPerDay),
                                static_cast<uint32_t>(total % platform::kTicksPerDay)},
                               value});
    arm();
  }
  // The idle gate wakes for the next byte or carrier change, whichever comes first.
  void arm() {
    const platform::TickTime now = platform::pc().clock->now();
    const platform::TickTime* next = nullptr;
    if (!arrivals.empty()) next = &arrivals.front().at;
    // A change already due waits for the next carrier_detect; only a later one is worth a wake.
    for (const Arrival& change : carrier_changes) {
      if (change.at <= now) continue;
      if (next == nullptr || change.at < *next) next = &change.at;
      break;
    }
    if (next != nullptr) platform::pc().idle->wake_at(platform::WakeSlot::Driver, platform::pc().clock->ns_at(*next));
  }
  void set_dtr(bool raise) override {
    dtr = raise;
    dtr_history.push_back(raise);
  }
  // Function 1 answers with `call_length` and clears it, as the driver's call clock stops.
  driver::CallLength call_clock(uint8_t function) override {
    call_clock_calls.push_back(function);
    if (function != driver::kCallEnd) return {};
    const driver::CallLength length = call_length;
    call_length = {};
    return length;
  }
  uint8_t printer_byte(uint8_t b) override {
    printed.push_back(b);
    return 0x90;
  }
  uint8_t printer_ready() override { return 0x90; }
  uint8_t modem_check_status() override { return 1; }
  std::string notice() const override { return {}; }

  std::deque<Arrival> arrivals;
  std::deque<Arrival> carrier_changes;  // `byte` is the carrier value from then on
  std::vector<uint8_t> call_clock_calls;
  driver::CallLength call_length{};
  int carrier_reads = 0;
  std::vector<bool> dtr_history;
  std::vector<uint8_t> sent;
  std::vector<uint8_t> printed;
  std::function<void(FakeDriver&, uint8_t)> responder;
  std::function<bool()> transmit_ready_hook;
  bool remote_shell = false, dtr = false;
  uint8_t carrier = 0, bit_rate = 5, parity = 4, word_length = 3, stop_bits = 0;
  uint16_t selected_port = 0;
  int breaks = 0;
};

}  // namespace quorin::test

namespace quorin::test {

// Hands a FakeDriver the test keeps to code that takes ownership of its driver.
class DriverRef final : public driver::Driver {
 public:
  explicit DriverRef(driver::Driver& d) : d_(d) {}
  void remote_shell_mode(bool on) override { d_.remote_shell_mode(on); }
  uint8_t receive_ready() override { return d_.receive_ready(); }
  uint8_t transmit_ready() override { return d_.transmit_ready(); }
  uint8_t receive_byte() override { return d_.receive_byte(); }
  size_t receive_bytes(std::span<uint8_t> out) override { return d_.receive_bytes(out); }
  void send_byte(uint8_t b) override { d_.send_byte(b); }
  size_t transmit_room() override { return d_.transmit_room(); }
  void send_bytes(std::span<const uint8_t> bytes) override { d_.send_bytes(bytes); }
  uint8_t select_port(uint16_t p) override { return d_.select_port(p); }
  void set_bit_rate(uint8_t i) override { d_.set_bit_rate(i); }
  void set_parity(uint8_t i) override { d_.set_parity(i); }
  void set_word_length(uint8_t i) override { d_.set_word_length(i); }
  void send_break() override { d_.send_break(); }
  void flush_receive() override { d_.flush_receive(); }
  void set_stop_bits(uint8_t i) override { d_.set_stop_bits(i); }
  uint8_t carrier_detect() override { return d_.carrier_detect(); }
  void set_dtr(bool r) override { d_.set_dtr(r); }
  driver::CallLength call_clock(uint8_t f) override { return d_.call_clock(f); }
  uint8_t printer_byte(uint8_t b) override { return d_.printer_byte(b); }
  uint8_t printer_ready() override { return d_.printer_ready(); }
  uint8_t modem_check_status() override { return d_.modem_check_status(); }
  std::string notice() const override { return d_.notice(); }

 private:
  driver::Driver& d_;
};

// Keys typed at set virtual times, read one per poll as KeyCodes (0 for none).
class ScriptedKeys {
 public:
  void type(int16_t key, uint64_t after_ticks) {
    const platform::TickTime now = platform::pc().clock->now();
    const uint64_t total = static_cast<uint64_t>(now.day) * platform::kTicksPerDay + now.ticks + after_ticks;
    keys_.push_back({{static_cast<uint32_t>(total / platform::kTicksPerDay),
                      static_cast<uint32_t>(total % platform::kTicksPerDay)},
                     key});
  }
  int16_t poll() {
    auto& pc = platform::pc();
    if (!keys_.empty() && pc.clock->now() >= keys_.front().at) {
      const int16_t k = keys_.front().key;
      keys_.pop_front();
      pc.idle->activity();
      return k;
    }
    if (!keys_.empty()) pc.idle->wake_at(platform::WakeSlot::Keyboard, pc.clock->ns_at(keys_.front().at));
    pc.idle->empty_poll(platform::PollSite::Keyboard);
    return 0;
  }

 private:
  struct Key {
    platform::TickTime at;
    int16_t key;
  };
  std::deque<Key> keys_;
};

}  // namespace quorin::test

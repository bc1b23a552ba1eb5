// The ASCII transfers, FILES and SHOW on the emulated PC: what went out on the line as text, keys
// typed at virtual moments, and a remote caller's session.
#pragma once

#include <string>

#include "core/config_record.h"
#include "platform/key_decoder.h"
#include "scripted_peers.h"
#include "transfer_fixture.h"

namespace quorin::transfer::test {

class AsciiTest : public TransferTest {
 protected:
  static constexpr uint16_t kEscWord = 0x011B;

  std::string sent() const { return {fake_line.sent.begin(), fake_line.sent.end()}; }
  void write_text(const std::string& name, const std::string& text) const {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string read_text(const std::string& name) const {
    const auto v = read(name);
    return {v.begin(), v.end()};
  }
  void arrive(const std::string& text, uint64_t after_ticks = 0, bool burst = true) {
    fake_line.arrive(std::vector<uint8_t>(text.begin(), text.end()), after_ticks, burst);
  }
  // A key word typed `after_ticks` from now.
  void type_at(uint64_t after_ticks, uint16_t word) {
    const uint64_t at = ticks() + after_ticks;
    keyboard.push_at(clock.ns_at(platform::TickTime{static_cast<uint32_t>(at / platform::kTicksPerDay),
                                                    static_cast<uint32_t>(at % platform::kTicksPerDay)}),
                     platform::KeyEvent{platform::KeyEvent::Kind::Word, word});
  }
  // A caller's session on a call that is up.
  void become_remote_session() {
    fake_line.carrier = 1;
    serial::line_state().carrier_state = 1;
    core::ProgramState& p = core::program_state();
    p.remote_active = true;
    p.output_mask = core::kChannelLocal | core::kChannelRemote;
    p.input_mask = core::kChannelLocal | core::kChannelRemote;
  }
  // A call that is up now and drops `after_ticks` from now.
  void carrier_drops_after(uint64_t after_ticks) {
    fake_line.carrier = 1;
    serial::line_state().carrier_state = 1;
    fake_line.carrier_at(0, after_ticks);
  }
};

}  // namespace quorin::transfer::test

#include "serial/modem.h"

#include <cstdio>

#include "core/caret_notation.h"
#include "core/config_record.h"
#include "core/hooks.h"
#include "core/program_state.h"
#include "platform/ascii.h"
#include "serial/carrier_watch.h"
#include "serial/line.h"

namespace quorin::serial {
namespace {

constexpr int kModemTries = 5;
constexpr char kResultOk = '0';

int send_until_ok(const char* text) {
  for (int i = 0; i < kModemTries; ++i) {
    send_string(text);
    if (expect_ok() == -1) return -1;
  }
  return 0;
}

// "ATS%1d=%03d\r"; the buffer has room for any int pair.
struct SRegisterCommand {
  char text[32];
  // Register 7 with value 30 becomes ATS7=030.
  SRegisterCommand(int reg, int value) { std::snprintf(text, sizeof text, "ATS%1d=%03d\r", reg, value); }
};

}  // namespace

int hang_up() {
  driver::Driver& d = *core::program_state().driver;
  core::show_status_word(kWordHangup);
  send_char(platform::ascii::kCr);
  d.set_dtr(false);
  pause(2);
  d.set_dtr(true);
  drain_line();
  if (carrier_watch() != 0) {
    core::show_status_word(kWordHangup);
    // The modem takes +++ as an escape rather than data only with silence around it, hence 1.5 s
    // on both sides.
    pause(15);
    send_string("+++");
    pause(15);
    send_string("ATH0\r");
    drain_line();
  }
  pause(1);
  carrier_watch();
  core::draw_status_line();
  return 2;
}

void init_modem() {
  line_state().modem_reinitialised = true;
  core::show_status_word(kWordSetup);
  char* setup = core::config().modem_init;
  // A record read from a damaged file may lack its terminator.
  setup[sizeof core::config().modem_init - 1] = '\0';
  // Decoding happens inside the config record itself, so it must be encoded again before returning
  // or the record would keep raw control characters.
  core::decode_caret_notation(setup);
  for (const char* p = setup; *p != '\0'; ++p) {
    send_char(static_cast<uint8_t>(*p));
    // Give the modem time to act on each command before the next one.
    if (*p == '\r' && p[1] != '\0') pause_and_flush(4);
  }
  drain_line();
  core::encode_caret_notation(core::config().modem_init);
  core::draw_status_line();
}

int expect_ok() {
  if (wait_char(5).is(kResultOk) && wait_char(4).is(platform::ascii::kCr)) return -1;
  pause_and_flush(4);
  return 0;
}

int modem_command(const char* text) {
  if (send_until_ok(text) == -1) return -1;
  if (!core::program_state().remote_active) {
    core::ask("\nMODEM not responding!");
  }
  return 0;
}

int set_s_register(int reg, int value) { return send_until_ok(SRegisterCommand(reg, value).text); }

int set_s_register_once(int reg, int value) {
  send_string(SRegisterCommand(reg, value).text);
  return drain_line() ? -1 : 0;
}

}  // namespace quorin::serial

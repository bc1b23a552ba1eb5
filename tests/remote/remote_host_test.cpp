// REMOTE from the operator's side: its options, the security-file and modem checks, the wait for
// a call with its result codes, and leaving.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "serial/line.h"
#include "support/param_names.h"

namespace quorin::remote {
namespace {

using HostOptionsTest = HostTest;

// One REMOTE command line and what it should lead to. PrintTo makes a failing case show its
// command line instead of raw bytes.
struct OptionCase {
  friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.line; }
  const char* line;
  core::CommandStatus status;
  const char* rings_command;  // empty: no modem commands at all; null: REMOTE refused
  bool local, direct;
};

class HostOptionsTableTest : public HostTest, public ::testing::WithParamInterface<OptionCase> {};

// No call comes in; ESC after 20 ticks makes REMOTE return, and the test reads what the options
// left behind in the state and in the modem's command log.
TEST_P(HostOptionsTableTest, TheWordsChooseRingsLocalAndDirect) {
  const OptionCase& c = GetParam();
  users({{"ANN", "SECRET"}});
  leave_later(20);
  EXPECT_EQ(remote(c.line), c.status);
  EXPECT_FALSE(core::program_state().host_running);
  if (c.rings_command == nullptr) {
    EXPECT_EQ(commands_, "") << "a bad word stops REMOTE before the modem is touched";
    return;
  }
  EXPECT_EQ(host_state().local_allowed, c.local);
  EXPECT_EQ(core::program_state().direct_connect, c.direct);
  if (c.rings_command[0] == '\0') {
    EXPECT_EQ(commands_.find("ATV0E0Q0X1S2=255"), std::string::npos);
  } else {
    // The rings command has to follow the set-up command directly, so both are searched for as one
    // string.
    EXPECT_NE(commands_.find(std::string("ATV0E0Q0X1S2=255\n") + c.rings_command + "\n"), std::string::npos)
        << commands_;
  }
  // Leaving: the escape character back and the modem set up again, the channels local.
  EXPECT_NE(commands_.find("ATS2=043\nATZ\n"), std::string::npos) << commands_;
  EXPECT_EQ(core::program_state().output_mask, core::kChannelLocal);
  EXPECT_FALSE(core::program_state().remote_active);
}

// S0 is the number of rings before the modem answers, sent as three digits. From 1 to 255 the
// number is used as given; 0 and 300 fall outside and give 001. `12x` counts as 12, and words may
// be written out, as with `local` and `DIRECT`.
INSTANTIATE_TEST_SUITE_P(Words, HostOptionsTableTest,
                         ::testing::Values(OptionCase{"REMOTE 3 L", core::kStatusDone, "ATS0=003", true, false},
                                           OptionCase{"REMOTE 0", core::kStatusDone, "ATS0=001", false, false},
                                           OptionCase{"REMOTE 300", core::kStatusDone, "ATS0=001", false, false},
                                           OptionCase{"REMOTE 255", core::kStatusDone, "ATS0=255", false, false},
                                           OptionCase{"REMOTE local 12x", core::kStatusDone, "ATS0=012", true, false},
                                           OptionCase{"REMOTE DIRECT", core::kStatusDone, "", false, true},
                                           OptionCase{"REMOTE X", core::kStatusBadParameter, nullptr, false, false}),
                         [](const auto& row) { return ::quorin::test::text_name(row.index, row.param.line); });

TEST_F(HostOptionsTest, AMissingOrForeignSecurityFileKeepsTheHostShut) {
  // Each refusal shows a text box that waits for a key, so a new key is scheduled before each
  // REMOTE. The first run finds no file at all, since users() was not called.
  key_at(5, 0x1C0D);  // the text box's key
  EXPECT_EQ(remote("REMOTE"), core::kStatusFailed);
  write_file("quorin.sec", security_file({{"ANN", "SECRET"}}, 300));
  key_at(5, 0x1C0D);
  EXPECT_EQ(remote("REMOTE"), core::kStatusFailed);
  // Both refusals come before the modem is set up.
  EXPECT_EQ(commands_.find("ATV0E0Q0X1S2=255"), std::string::npos);
}

// No ESC is scheduled: REMOTE has to give up by itself when its commands get no OK, and must put
// the channels back to local as on a normal exit.
TEST_F(HostOptionsTest, ASilentModemEndsRemoteWithStatus8) {
  users({{"ANN", "SECRET"}});
  modem_silent = true;
  EXPECT_EQ(remote("REMOTE"), core::kStatusFailed);
  EXPECT_FALSE(core::program_state().remote_active);
  EXPECT_EQ(core::program_state().output_mask, core::kChannelLocal);
}

TEST_F(HostOptionsTest, RingAndZeroAreIgnoredAndFivePlusCrStartsALoginAt1200) {
  users({{"ANN", "SECRET"}});
  on_waiting([this] {
    // RING, OK and an empty line, all before the carrier is up; none of them may start a login.
    line_.arrive(bytes("2\r0\r\r"), 20);
    line_.carrier_at(kCarrier, 50);
    line_.arrive(bytes("5\r"), 60);
  });
  hang_up_on("User ID:  ");
  leave_later(2000);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_EQ(count("User ID:  "), 1u) << "one login, for the CONNECT 1200 only";
  EXPECT_EQ(line_.bit_rate, 5) << "the rate REMOTE started with";
}

TEST_F(HostOptionsTest, TheConnectCodeSetsTheRateForTheCall) {
  users({{"ANN", "SECRET"}});
  // Starts from a rate other than the call's, so that both the change to 6 and the return to 8 can
  // be seen.
  core::active_settings().bit_rate = 8;
  call_in(20, "10");  // CONNECT 2400
  uint8_t rate_at_login = 0;
  // The empty reply uses up the first prompt, so the hang-up step waits for another one and the
  // caller stays on the line, silent, while the rate is read.
  when("User ID:  ", "");
  hang_up_on("User ID:  ");
  // Takes the line's rate at the first transmit check after the whole prompt has arrived; the test
  // for 0 keeps later checks from overwriting it.
  line_.transmit_ready_hook = [&] {
    if (rate_at_login == 0 && count("User ID:  ") == 1) rate_at_login = line_.bit_rate;
    return true;
  };
  leave_later(2000);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_EQ(rate_at_login, 6);
  EXPECT_EQ(line_.bit_rate, 8) << "the call's end restores the rate REMOTE started with";
  EXPECT_EQ(core::active_settings().bit_rate, 8);
}

}  // namespace
}  // namespace quorin::remote

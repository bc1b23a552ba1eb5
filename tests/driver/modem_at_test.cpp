/*
 * Types AT command lines into an emulated modem and compares the bytes that come back, then checks
 * how single results are framed. The first table drives a whole line through ModemPump, which
 * discards the setup's answer and returns the reply to the command under test. The second needs no
 * line: it applies the setup to a ModemState and frames one result with the settings that leaves.
 * Rows share nothing, since each test builds its own line or state.
 */
#include <gtest/gtest.h>

#include "modem_test_util.h"
#include "support/param_names.h"

namespace quorin::driver {
namespace {

using test::ModemPump;

struct AtCase {
  const char* name;
  const char* setup;  // sent first, its answer not checked
  std::string input;
  const char* reply;
  int reg = -1;  // a register to check afterwards, and its value
  int value = 0;
};
using ::quorin::test::PrintTo;

// 303 characters with the CR. E is a command letter that other rows use with success, so the ERROR
// expected here comes from the length. It stands above kCases because that table copies it during
// initialization, which runs in order of definition.
const std::string kLongLine = "AT" + std::string(300, 'E') + "\r";

// An ATE0 setup keeps the echo out of the reply; in dialer_setup echo is still on while the line
// is typed, so the reply is the line itself and then 0 and CR. Where ERROR comes with a register,
// the register must keep its old value: ATS7=40Y S8=9 stops at Y and S8 stays 2. The noise literal
// is split because \x01 followed by A would be read as one longer hex escape.
const AtCase kCases[] = {
    {"ok", "ATE0\r", "AT\r", "\r\nOK\r\n"},
    {"lower_case", "ATE0\r", "at\r", "\r\nOK\r\n"},
    {"echo_on_by_default", "", "AT\r", "AT\r\r\nOK\r\n"},
    {"lone_cr_gets_no_reply", "ATE0\r", "\r", ""},
    {"default_setup_string", "ATE0\r", "\rATS0=0E1V1Q0X1\r", "\r\nOK\r\n", 0, 0},
    {"numeric_result_is_code_and_cr", "ATE0\r", "ATV0\r", "0\r"},
    {"dialer_setup", "", "ATE0V0Q0\r", "ATE0V0Q0\r0\r"},
    {"set_register_with_leading_zeros", "ATE0V0\r", "ATS7=030\r", "0\r", 7, 30},
    {"host_setup", "ATE0\r", "ATV0E0Q0X1S2=255\r", "0\r", 2, 255},
    {"spaces_are_ignored", "ATE0\r", "AT S 7 = 45\r", "\r\nOK\r\n", 7, 45},
    {"query_register", "ATE0\r", "ATS12?\r", "\r\n050\r\n\r\nOK\r\n"},
    {"query_numeric", "ATE0V0\r", "ATS7?\r", "030\r\n0\r"},
    {"register_beyond_table_set", "ATE0\r", "ATS32=1\r", "\r\nERROR\r\n"},
    {"register_beyond_table_query", "ATE0\r", "ATS99?\r", "\r\nERROR\r\n"},
    {"value_beyond_byte", "ATE0\r", "ATS7=256\r", "\r\nERROR\r\n", 7, 30},
    {"unknown_command", "ATE0\r", "ATJ\r", "\r\nERROR\r\n"},
    {"error_stops_the_line", "ATE0\r", "ATS7=40Y S8=9\r", "\r\nERROR\r\n", 8, 2},
    {"x_beyond_range", "ATE0\r", "ATX5\r", "\r\nERROR\r\n"},
    {"amp_d_beyond_range", "ATE0\r", "AT&D4\r", "\r\nERROR\r\n"},
    {"unknown_amp_command", "ATE0\r", "AT&Q\r", "\r\nERROR\r\n"},
    {"quiet_says_nothing", "ATE0\r", "ATQ1\r", ""},
    {"quiet_hides_errors_too", "ATE0Q1\r", "ATJ\r", ""},
    {"backspace_edits", "ATE0\r", "ATJ\x08S7=9\r", "\r\nOK\r\n", 7, 9},
    {"repeat_last_line", "ATE0S7=33\r", "A/", "\r\nOK\r\n", 7, 33},
    {"line_noise_is_ignored", "ATE0\r", "\x80\xff\x01" "AT\x90\r", "\r\nOK\r\n"},
    {"endless_line_is_refused", "ATE0\r", kLongLine, "\r\nERROR\r\n"},
    {"reset_restores_profile", "ATE0S7=99\r", "ATZ\r", "\r\nOK\r\n", 7, 30},
    {"factory_and_store", "ATE0S7=77&W&F\r", "ATZ\r", "ATZ\r\r\nOK\r\n", 7, 77},
    {"identify", "ATE0\r", "ATI\r", "\r\nQUORIN Hayes-compatible modem emulator\r\n\r\nOK\r\n"},
    {"hang_up_on_hook", "ATE0\r", "ATH0\r", "\r\nOK\r\n"},
    {"online_without_call", "ATE0\r", "ATO\r", "\r\nNO CARRIER\r\n"},
    {"answer_without_listening", "ATE0\r", "ATA\r", "\r\nNO CARRIER\r\n"},
    {"dial_nothing", "ATE0\r", "ATDT\r", "\r\nERROR\r\n"},
    {"dial_bad_port", "ATE0\r", "ATDTbbs.example.org:99999\r", "\r\nERROR\r\n"},
    {"harmless_settings", "ATE0\r", "ATM0L1B0&K3T P\r", "\r\nOK\r\n"},
};

class ModemAt : public testing::TestWithParam<AtCase> {};

TEST_P(ModemAt, ReplyAndRegisters) {
  const AtCase& c = GetParam();
  auto resolver = std::make_shared<test::TableResolver>();
  auto line = test::make_modem({}, resolver);
  // make_modem records a failure but still returns the null pointer, so the test has to stop
  // before the pump binds a reference to it.
  ASSERT_TRUE(line);
  ModemPump pump(*line);
  pump.command(c.setup);
  EXPECT_EQ(pump.command(c.input), c.reply);
  if (c.reg >= 0) {
    EXPECT_EQ(line->config().s[static_cast<size_t>(c.reg)], c.value);
  }
  // Holds for the dial rows too: an empty target or port 99999 is refused before a name is looked
  // up.
  EXPECT_EQ(resolver->lookups, 0);
  EXPECT_FALSE(line->carrier());
}

INSTANTIATE_TEST_SUITE_P(Lines, ModemAt, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AtCase>& row) { return std::string(row.param.name); });

// The setup goes in without AT and CR. bit_rate is a code, not a speed: 5 stands for 1200 and 2
// for 300. An empty framed text means nothing is sent.
struct ResultCase {
  const char* name;
  const char* setup;
  modem::Result result;
  uint8_t bit_rate;
  const char* framed;
};

// The CONNECT codes the dialer reads, and the result sets of X0..X4.
const ResultCase kResults[] = {
    {"connect_300", "V0", modem::Result::Connect, 2, "1\r"},
    {"connect_600", "V0", modem::Result::Connect, 4, "9\r"},
    {"connect_1200", "V0", modem::Result::Connect, 5, "5\r"},
    {"connect_2400", "V0", modem::Result::Connect, 6, "10\r"},
    {"connect_4800", "V0", modem::Result::Connect, 7, "13\r"},
    {"connect_9600", "V0", modem::Result::Connect, 8, "14\r"},
    {"connect_19200", "V0", modem::Result::Connect, 9, "15\r"},
    {"connect_38400_has_no_code", "V0", modem::Result::Connect, 10, ""},
    {"connect_110_has_no_code", "V0", modem::Result::Connect, 0, ""},
    {"connect_x0_is_plain", "V0X0", modem::Result::Connect, 5, "1\r"},
    {"connect_verbal", "", modem::Result::Connect, 5, "\r\nCONNECT 1200\r\n"},
    {"connect_verbal_300", "", modem::Result::Connect, 2, "\r\nCONNECT\r\n"},
    {"busy_x4", "V0X4", modem::Result::Busy, 5, "7\r"},
    {"busy_x3", "V0X3", modem::Result::Busy, 5, "7\r"},
    {"busy_x1_is_no_carrier", "V0X1", modem::Result::Busy, 5, "3\r"},
    {"no_answer_x4", "X4", modem::Result::NoAnswer, 5, "\r\nNO ANSWER\r\n"},
    {"no_dialtone_x2", "V0X2", modem::Result::NoDialtone, 5, "6\r"},
    {"no_dialtone_x3_is_no_carrier", "V0X3", modem::Result::NoDialtone, 5, "3\r"},
    {"ring", "V0", modem::Result::Ring, 5, "2\r"},
    {"quiet", "Q1", modem::Result::Ok, 5, ""},
};

class ModemResult : public testing::TestWithParam<ResultCase> {};

TEST_P(ModemResult, Framing) {
  const ResultCase& c = GetParam();
  modem::ModemState state;
  // A setup that was refused would leave the row testing other settings than it names, so the test
  // stops here. An empty setup must also give Ok and keeps the defaults.
  ASSERT_EQ(modem::execute_command_line(c.setup, state, "").kind, modem::AtOutcome::Kind::Ok);
  // The X setting decides which results are told apart: Busy gives code 7 under X3 but falls back
  // to 3, no carrier, under X1.
  EXPECT_EQ(modem::frame_result(state.active, c.result, c.bit_rate), c.framed);
}

INSTANTIATE_TEST_SUITE_P(Codes, ModemResult, testing::ValuesIn(kResults),
                         [](const testing::TestParamInfo<ResultCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quorin::driver

#include "serial/modem.h"

#include <cstring>

#include "core/program_state.h"
#include "line_fixture.h"

namespace quorin::serial {
namespace {

class ModemTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    core::hooks().show_status_word = [&](int i) { words_.push_back(i); };
    core::hooks().ask = [&](const char* text) {
      asked_.emplace_back(text);
      return 0;
    };
    // When each byte went out, in ticks from the start of the test.
    start_ = now_ticks();
    fake_.responder = [&](test::FakeDriver&, uint8_t) { sent_at_.push_back(now_ticks() - start_); };
  }
  // The modem answers each CR it is sent with `answer`, `delay` ticks later, from the n-th CR on.
  void answer_each_cr(std::string answer, uint64_t delay = 2, int from = 1) {
    fake_.responder = [answer, delay, from, crs = 0](test::FakeDriver& f, uint8_t b) mutable {
      if (b == '\r' && ++crs >= from) f.arrive(bytes(answer), delay);
    };
  }

  uint64_t start_ = 0;
  std::vector<uint64_t> sent_at_;
  std::vector<int> words_;
  std::vector<std::string> asked_;
};

TEST_F(ModemTest, InitModemSendsTheDecodedStringAndKeepsItInCaretForm) {
  int draws = 0;
  core::hooks().draw_status_line = [&] { ++draws; };
  init_modem();
  EXPECT_EQ(sent(), "\rATS0=0E1V1Q0X1\r");
  EXPECT_STREQ(core::config().modem_init, "^MATS0=0E1V1Q0X1^M");
  // A pause of 4 units (9 ticks) after the leading CR, none after the last; then 21 silent ticks.
  ASSERT_EQ(sent_at_.size(), 16u);
  EXPECT_EQ(sent_at_[0], 0u);
  EXPECT_EQ(sent_at_[1], 9u);
  EXPECT_EQ(sent_at_[15], 9u);
  EXPECT_EQ(now_ticks() - start_, 9u + 21u);
  EXPECT_TRUE(line_state().modem_reinitialised);
  EXPECT_EQ(words_, std::vector<int>{kWordSetup});
  EXPECT_EQ(draws, 1);

  // The caret form sends the same bytes the next time.
  fake_.sent.clear();
  init_modem();
  EXPECT_EQ(sent(), "\rATS0=0E1V1Q0X1\r");
  EXPECT_STREQ(core::config().modem_init, "^MATS0=0E1V1Q0X1^M");
}

TEST_F(ModemTest, InitModemFlushesTheEchoBetweenCommands) {
  std::strcpy(core::config().modem_init, "ATZ^MATE0^m");
  answer_each_cr("0\r", 3);
  init_modem();
  EXPECT_EQ(sent(), "ATZ\rATE0\r");
  EXPECT_STREQ(core::config().modem_init, "ATZ^MATE0^M");
  EXPECT_TRUE(fake_.arrivals.empty());  // the last answer went to drain_line
}

TEST_F(ModemTest, ExpectOkWantsZeroThenCr) {
  struct Case {
    const char* name;
    std::string answer;
    uint64_t after;
    int expected;
  } cases[] = {
      {"ok", "0\r", 2, -1},
      {"error", "4\r", 2, 0},
      {"connect", "1\r", 2, 0},
      {"verbose", "OK\r", 2, 0},
      {"zero alone", "0", 2, 0},
      {"silence", "", 0, 0},
      {"too late", "0\r", 12, 0},  // 5 units are 11 ticks
  };
  for (const Case& c : cases) {
    fake_.arrivals.clear();
    if (!c.answer.empty()) fake_.arrive(bytes(c.answer), c.after);
    EXPECT_EQ(expect_ok(), c.expected) << c.name;
  }
}

TEST_F(ModemTest, ModemCommandTriesFiveTimes) {
  answer_each_cr("0\r", 2, 3);
  EXPECT_EQ(modem_command("ATE0V0Q0\r"), -1);
  EXPECT_EQ(sent(), "ATE0V0Q0\rATE0V0Q0\rATE0V0Q0\r");
  EXPECT_TRUE(asked_.empty());

  fake_.sent.clear();
  fake_.responder = nullptr;
  EXPECT_EQ(modem_command("AT\r"), 0);
  EXPECT_EQ(sent(), "AT\rAT\rAT\rAT\rAT\r");
  EXPECT_EQ(asked_, std::vector<std::string>{"\nMODEM not responding!"});

  // While the remote host runs nobody sits at the screen to read it.
  core::program_state().remote_active = true;
  EXPECT_EQ(modem_command("AT\r"), 0);
  EXPECT_EQ(asked_.size(), 1u);
}

TEST_F(ModemTest, SRegisterCommands) {
  answer_each_cr("0\r");
  EXPECT_EQ(set_s_register(7, 30), -1);
  EXPECT_EQ(sent(), "ATS7=030\r");

  fake_.sent.clear();
  fake_.responder = nullptr;
  EXPECT_EQ(set_s_register(0, 1), 0);
  EXPECT_EQ(sent(), "ATS0=001\rATS0=001\rATS0=001\rATS0=001\rATS0=001\r");
  EXPECT_TRUE(asked_.empty());

  fake_.sent.clear();
  EXPECT_EQ(set_s_register_once(2, 43), 0);
  EXPECT_EQ(sent(), "ATS2=043\r");
  answer_each_cr("4\r");
  EXPECT_EQ(set_s_register_once(2, 43), -1);  // any answer counts
}

TEST_F(ModemTest, HangUpOffLineSendsOneCrAndPulsesDtr) {
  EXPECT_EQ(hang_up(), 2);
  EXPECT_EQ(sent(), "\r");
  EXPECT_EQ(fake_.dtr_history, (std::vector<bool>{false, true}));
  EXPECT_EQ(words_, std::vector<int>{kWordHangup});
}

TEST_F(ModemTest, HangUpEscapesToCommandModeWhenTheCarrierStays) {
  fake_.carrier = 0x80;
  line_state().carrier_state = 0x80;
  EXPECT_EQ(hang_up(), 2);
  EXPECT_EQ(sent(), "\r+++ATH0\r");
  EXPECT_EQ(words_, (std::vector<int>{kWordHangup, kWordHangup}));
}

TEST_F(ModemTest, HangUpThatDropsTheCarrierEndsTheCall) {
  fake_.carrier = 0x80;
  line_state().carrier_state = 0x80;
  fake_.carrier_at(0, 3);  // DTR low for 5 ticks is enough
  fake_.call_length = {0, 0, 0};
  EXPECT_EQ(hang_up(), 2);
  EXPECT_EQ(line_state().carrier_state, 0);
  // The watch set the modem up again; no escape sequence was needed.
  EXPECT_EQ(sent(), "\r\rATS0=0E1V1Q0X1\r");
  EXPECT_EQ(fake_.call_clock_calls, std::vector<uint8_t>{driver::kCallEnd});
}

}  // namespace
}  // namespace quorin::serial

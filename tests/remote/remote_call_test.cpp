// A caller's whole call against the host: the login with its three attempts, the greetings, the
// command prompt, BYE, LOCAL, CHAT, the callback, the time limits, and callers who misbehave.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/system_command.h"
#include "host_fixture.h"
#include "security/login.h"
#include "serial/line.h"
#include "support/param_names.h"

namespace quorin::remote {
namespace {

using CallTest = HostTest;

// Counted in clock ticks: 60 * 18 = 1080. leave_later counts from the moment it is called, before
// REMOTE runs, so its delay has to outlast the scripted calls and the waits the host makes between
// them.
constexpr uint64_t kMinute = 60 * kTicksPerSecond;

// One call uses up all three attempts. No second call is scripted, so the host then waits alone
// until the ESC a minute on. The misses are read back from the security file, because the count
// has to outlive the call.
TEST_F(CallTest, ThreeWrongPasswordsAreDeniedAndHungUp) {
  users({{"ANN", "SECRET"}});
  call_in(20);
  log_in("ann", "wrong1");
  log_in("ann", "wrong2");
  log_in("ann", "wrong3");
  leave_later(kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_EQ(count("\r\nInvalid ID/PASSWORD!\r\n"), 3u);
  EXPECT_EQ(count("\r\nAccess Denied!\r\n"), 1u);
  EXPECT_EQ(count("Remote command: "), 0u);
  EXPECT_NE(caller_screen_.find("Password: ......\r\n"), std::string::npos) << "the password shows as full stops";
  EXPECT_GE(line_.hang_ups, 1);
  EXPECT_EQ(user_number(0, kSecMissed), 3u);
}

// WELCOME.MSG has to come before the login and HELLO.MSG after it, in place of the built-in
// greeting. The lower-case ID and password match the upper-case ones in the file.
TEST_F(CallTest, ALevel0CallerSeesBothGreetingsAndByeAddsTheCallsLength) {
  users({{"ANN", "SECRET"}});
  write_file("WELCOME.MSG", bytes("Welcome, stranger\r\n"));
  write_file("HELLO.MSG", bytes("Hello, member\r\n"));
  call_in(20);
  log_in("ann", "secret");
  when("Remote command: ", "bye\r");
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  const size_t welcome = caller_screen_.find("Welcome, stranger");
  const size_t prompt = caller_screen_.find("User ID:  ");
  const size_t hello = caller_screen_.find("Hello, member");
  ASSERT_NE(welcome, std::string::npos);
  ASSERT_NE(hello, std::string::npos) << "HELLO.MSG is shown to a level-0 caller";
  EXPECT_LT(welcome, prompt);
  EXPECT_LT(prompt, hello);
  EXPECT_EQ(caller_screen_.find("Welcome to Brintavel"), std::string::npos);
  EXPECT_NE(caller_screen_.find("bye\r\n\r\nGoodbye...\r\n"), std::string::npos);
  EXPECT_EQ(user_number(0, kSecAccesses), 1u);
  // The fixture ties the wall clock to the virtual one, so a length taken only when REMOTE returns
  // would come to about 1800 seconds and break the upper bound.
  const uint32_t seconds = user_number(0, kSecTotalTime);
  EXPECT_GE(seconds, 1u);
  EXPECT_LE(seconds, 10u) << "the call lasted a few seconds, not the half hour the host waited after";
  // Level and current user have to be cleared by the time REMOTE returns, so that nothing of ANN's
  // login carries over, while the call record keeps her name.
  EXPECT_EQ(core::program_state().security_level, core::kSecurityNoRemoteUser);
  EXPECT_TRUE(security::security_state().current_user.user_id[0] == '\0');
  EXPECT_STREQ(serial::line_state().call_record.name, "(REMOTE) ANN");
}

TEST_F(CallTest, WithoutHelloMsgTheBuiltInGreetingAndTheLevelRules) {
  users({{"ANN", "SECRET"}});
  call_in(20);
  log_in("ann", "secret");
  // Three steps may wait for the same prompt because the fixture searches only the text received
  // since the last matched step. Each reply therefore needs a fresh prompt, and reaching `bye`
  // proves that neither refusal ended the call.
  when("Remote command: ", "sys ls\r");
  when("Remote command: ", "remote\r");
  when("Remote command: ", "bye\r");
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_NE(caller_screen_.find("\r\nWelcome to Brintavel' QUORIN III.\r\nType HELP to see command list.\r\n"),
            std::string::npos);
  // The two refusals differ: SYS is denied to this level-0 caller, while REMOTE is turned down
  // with a message for remote users.
  EXPECT_NE(caller_screen_.find("sys ls\r\n\r\nAccess Denied!\r\n"), std::string::npos);
  EXPECT_NE(caller_screen_.find("remote\r\nCommand not available to remote users!\r\n"), std::string::npos);
}

class LocalTest : public CallTest {
 protected:
  // Both tests play the same script and differ only in REMOTE's option. If LOCAL ends the call,
  // the `bye` step is never reached; if LOCAL is refused, the prompt returns and `bye` ends the
  // call. The login counts as one access either way.
  void call_and_type_local(const char* remote_line) {
    users({{"BOB", "PW", "1"}});
    call_in(20);
    log_in("bob", "pw");
    when("Remote command: ", "local\r");
    when("Remote command: ", "bye\r");
    leave_later(30 * kMinute);
    EXPECT_EQ(remote(remote_line), core::kStatusDone);
    EXPECT_EQ(user_number(0, kSecAccesses), 1u);
  }
};

TEST_F(LocalTest, WithOptionLItEndsTheCallAndTheHost) {
  call_and_type_local("REMOTE L");
  EXPECT_NE(caller_screen_.find("\r\nExiting remote mode to local mode.\r\n"), std::string::npos);
  // A single prompt means that LOCAL did not return to the command loop, so the scripted `bye`
  // stayed unused.
  EXPECT_EQ(count("Remote command: "), 1u);
  EXPECT_NE(commands_.find("ATS2=043\nATZ\n"), std::string::npos) << "the host left at once";
}

TEST_F(LocalTest, WithoutOptionLItIsRefused) {
  call_and_type_local("REMOTE");
  EXPECT_NE(caller_screen_.find("\r\nERROR: Cannot execute LOCAL command.\r\n Must be in Remote (answer) mode "
                                "with 'L' option set.\r\n"),
            std::string::npos);
  EXPECT_NE(caller_screen_.find("bye\r\n\r\nGoodbye..."), std::string::npos);
}

// The caller's CR comes back as CR LF, which is why the ESC step waits for `hi` followed by both.
// The two BELs stand between the heading and the first echoed character. A second prompt shows
// that ESC left CHAT and not the call.
TEST_F(CallTest, ChatEchoesBothSidesAndEndsOnTheCallersEsc) {
  users({{"ANN", "SECRET"}});
  call_in(20);
  log_in("ann", "secret");
  when("Remote command: ", "chat\r");
  when("Entering Chat! (ESC exits)\r\n", "hi\r");
  when("hi\r\n", "\x1b");
  when("Remote command: ", "bye\r");
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_NE(caller_screen_.find("Entering Chat! (ESC exits)\r\n\a\ahi\r\n"), std::string::npos) << caller_screen_;
  EXPECT_EQ(caller_screen_.find('\x1b'), std::string::npos) << "the ESC is not echoed";
  EXPECT_EQ(count("Remote command: "), 2u);
}

// With no modem there is no RING, carrier or CONNECT code, so the operator's Ctrl-C at tick 20
// takes their place and starts the login. direct_caller makes the fixture pass every byte to the
// caller although the carrier is down.
TEST_F(CallTest, ADirectConnectionTakesCtrlCAndItsChatEndsAfterOnePass) {
  users({{"ANN", "SECRET"}});
  direct_caller = true;
  key_at(20, kRawCtrlC);
  log_in("ann", "secret");
  when("Remote command: ", "chat\r");
  when("Remote command: ", "bye\r");
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE D"), core::kStatusDone);
  EXPECT_EQ(caller_screen_.find("Welcome to Brintavel"), std::string::npos) << "no greeting after Ctrl-C";
  // The prompt follows the two BELs directly, with nothing typed in between: CHAT ended by itself.
  EXPECT_NE(caller_screen_.find("Entering Chat! (ESC exits)\r\n\a\a\r\nRemote command: "), std::string::npos);
  EXPECT_EQ(commands_.find("ATV0E0Q0X1S2=255"), std::string::npos) << "no modem in direct mode";
  EXPECT_EQ(user_number(0, kSecAccesses), 1u);
  EXPECT_GE(user_number(0, kSecTotalTime), 1u) << "a direct call's length counts from its answer";
}

// Only the first connection comes through call_in. The second is made by dial_answer, which raises
// the carrier and sends the CONNECT code once the host dials, so one scripted call needs two
// logins.
TEST_F(CallTest, TheCallbackHangsUpWaitsDialsAndLogsInAgainOnce) {
  users({{"CAL", "PW", "1", "Y", "5551234"}});
  call_in(20);
  log_in("cal", "pw");
  log_in("cal", "pw");  // the second login, after the callback
  when("Remote command: ", "bye\r");
  uint64_t hung_up_at = 0, dialled_at = 0;
  dial_answer = [&](ModemLine& l) {
    dialled_at = clock.monotonic_ns();
    l.carrier_at(kCarrier, 38);
    l.arrive(bytes("5\r"), 40);
  };
  leave_later(30 * kMinute);
  // Notes the time at the first transmit check after the hang-up, not at the drop of DTR itself.
  // Returning true keeps the line ready to send.
  line_.transmit_ready_hook = [&] {
    if (hung_up_at == 0 && line_.hang_ups == 1) hung_up_at = clock.monotonic_ns();
    return true;
  };
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_EQ(count("\r\nI'll call you back in 1 minute\r\n\nGoodbye\r\n\n"), 1u);
  ASSERT_EQ(dials_.size(), 1u);
  EXPECT_NE(dials_[0].find("5551234"), std::string::npos);
  // A time that was never noted fails the bounds too: with both at 0 the wait is 0, and with only
  // dialled_at at 0 the unsigned difference wraps to a huge number.
  const double waited = static_cast<double>(dialled_at - hung_up_at) / 1e9;
  EXPECT_GT(waited, 50.0);
  EXPECT_LT(waited, 60.0);
  EXPECT_EQ(count("User ID:  "), 2u);
  EXPECT_NE(caller_screen_.find("Welcome to Brintavel"), std::string::npos) << "the greeting after the second login";
  // Each successful login counts as an access, the one before the callback included.
  EXPECT_EQ(user_number(0, kSecAccesses), 2u);
}

// The line takes its time to send, so the host waits before it drops DTR: the caller must get a
// call's last words whole. Timed from their last byte at 1200 bit/s, 120 characters a second.
struct LastWordsCase {
  // Also the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  Caller user;
  // One login attempt for each entry; the three wrong ones of `Denied` use up the call's attempts.
  std::vector<std::string> passwords;
  const char* last_words;
};
using ::quorin::test::PrintTo;
class LastWordsTest : public HostTest, public ::testing::WithParamInterface<LastWordsCase> {};

// Measures from the last byte of the final message to the first hang-up and compares that with the
// time the message needs on the line. Where the call ends before a prompt, the `bye` step simply
// stays unused.
TEST_P(LastWordsTest, HaveTheTimeToGoOutBeforeTheHangUp) {
  const LastWordsCase& c = GetParam();
  users({c.user});
  call_in(20);
  for (const std::string& password : c.passwords) log_in(c.user.id, password);
  when("Remote command: ", "bye\r");
  // Without redialling, the callback case makes one failed attempt, answered with code 3 (NO
  // CARRIER), and the host goes back to waiting.
  core::active_settings().redial = 0;
  dial_answer = [](ModemLine& l) { l.arrive(bytes("3\r"), 40); };
  const std::string words = c.last_words;
  uint64_t words_sent_ns = 0, hung_up_ns = 0;
  // Runs for every byte the caller receives, so the time is taken at the byte that completes the
  // words. Once the first hang-up is noted both times are frozen, and later calls or dialling
  // can't move them.
  after_send = [&] {
    if (hung_up_ns == 0 && caller_screen_.ends_with(words)) words_sent_ns = clock.monotonic_ns();
  };
  line_.on_hang_up = [&] {
    if (hung_up_ns == 0) hung_up_ns = clock.monotonic_ns();
  };
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  ASSERT_NE(words_sent_ns, 0u) << caller_screen_;
  ASSERT_NE(hung_up_ns, 0u);
  const double gap = static_cast<double>(hung_up_ns - words_sent_ns) / 1e9;
  // `\r\nGoodbye...\r\n` is 14 characters, so the gap must be at least 14 / 120 = 0.117 seconds;
  // the 18 of `\r\nAccess Denied!\r\n` need 0.15. The upper bound keeps the host from simply
  // waiting for long.
  EXPECT_GE(gap, static_cast<double>(words.size()) / 120.0);
  EXPECT_LT(gap, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LastWordsTest,
    ::testing::Values(LastWordsCase{"Bye", {"ANN", "SECRET"}, {"secret"}, "\r\nGoodbye...\r\n"},
                      LastWordsCase{"Denied", {"ANN", "SECRET"}, {"x", "y", "z"}, "\r\nAccess Denied!\r\n"},
                      LastWordsCase{"Callback", {"CAL", "PW", "1", "Y", "5551234"}, {"pw"}, "\r\n\nGoodbye\r\n\n"}),
    [](const ::testing::TestParamInfo<LastWordsCase>& p) { return std::string(p.param.name); });

class CallbackLevelTest : public CallTest, public ::testing::WithParamInterface<const char*> {};

// The number to call back is a host and port instead of digits, and it must reach the dial command
// unchanged at each level. A single prompt also shows that the first login led to the hang-up and
// not to the command loop.
TEST_P(CallbackLevelTest, TheHostCallsBackAHostAndPortWhateverTheCallersLevel) {
  users({{"CAL", "PW", GetParam(), "Y", "127.0.0.1:2323"}});
  call_in(20);
  log_in("cal", "pw");
  log_in("cal", "pw");
  when("Remote command: ", "bye\r");
  dial_answer = [&](ModemLine& l) {
    l.carrier_at(kCarrier, 38);
    l.arrive(bytes("5\r"), 40);
  };
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  ASSERT_EQ(dials_.size(), 1u);
  EXPECT_NE(dials_[0].find("127.0.0.1:2323"), std::string::npos) << dials_[0];
  EXPECT_EQ(count("Remote command: "), 1u) << "the caller logs in again and is at the prompt";
}

INSTANTIATE_TEST_SUITE_P(Levels, CallbackLevelTest, ::testing::Values("0", "1", "2"));

// The dialled line answers with code 3 (NO CARRIER) and redialling is off, so there is one dial
// and no second login. in_callback has to be cleared on this path too, although the callback never
// connected.
TEST_F(CallTest, AFailedCallbackEndsTheCall) {
  users({{"CAL", "PW", "1", "Y", "5551234"}});
  call_in(20);
  log_in("cal", "pw");
  core::active_settings().redial = 0;
  dial_answer = [](ModemLine& l) { l.arrive(bytes("3\r"), 40); };
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_EQ(dials_.size(), 1u);
  EXPECT_EQ(count("User ID:  "), 1u);
  EXPECT_EQ(count("Remote command: "), 0u);
  EXPECT_FALSE(host_state().in_callback);
}

TEST_F(CallTest, SilentCallersAreTimedOut) {
  struct Case {
    const char* name;
    bool log_in;
    double at_least, at_most;  // seconds from the last key to the time-out
  };
  // The login case has to run first. It adds no script steps, so the fixture's search position is
  // still 0 when the screen is cleared for the second case; a position left over from a longer
  // screen would keep the new steps from matching.
  for (const Case c : {Case{"login", false, 59.9, 60.5}, Case{"command prompt", true, 599.9, 600.5}}) {
    SCOPED_TRACE(c.name);
    caller_screen_.clear();
    // Writing the file again sets the access count back to 0 for each case.
    users({{"ANN", "SECRET"}});
    call_in(20);
    uint64_t last_key = 0, timed_out = 0;
    if (c.log_in) log_in("ann", "secret");
    // Despite its name, last_key is the moment the prompt has gone out completely; the caller
    // types nothing after it. The limits are 60 seconds at the login and 600 at the prompt.
    after_send = [&] {
      if (last_key == 0 && caller_screen_.ends_with(c.log_in ? "Remote command: " : "User ID:  "))
        last_key = clock.monotonic_ns();
      if (timed_out == 0 && caller_screen_.ends_with("\r\nTime limit exceeded.\r\n")) timed_out = clock.monotonic_ns();
    };
    leave_later(30 * kMinute);
    EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
    ASSERT_NE(timed_out, 0u);
    const double waited = static_cast<double>(timed_out - last_key) / 1e9;
    EXPECT_GE(waited, c.at_least);
    EXPECT_LE(waited, c.at_most);
    EXPECT_GE(line_.hang_ups, 1);
    EXPECT_EQ(user_number(0, kSecAccesses), c.log_in ? 1u : 0u);
    EXPECT_EQ(core::program_state().security_level, core::kSecurityNoRemoteUser);
  }
}

// `cat` without a file name reads its input until the end, and this caller sends nothing more. The
// 600 seconds run from the echo of the command line, and the call must then close with the usual
// goodbye. The flag that marks the time-out must be down again once REMOTE returns.
TEST_F(CallTest, ACallersProgramThatWaitsForEverEndsWithTheCallersTimeLimit) {
  users({{"ANN", "SECRET", "1"}});
  call_in(20);
  log_in("ann", "secret");
  when("Remote command: ", "SYS cat\r");
  uint64_t typed = 0, timed_out = 0;
  after_send = [&] {
    if (typed == 0 && caller_screen_.ends_with("SYS cat\r\n")) typed = clock.monotonic_ns();
    if (timed_out == 0 && caller_screen_.ends_with("\r\nTime limit exceeded.\r\n")) timed_out = clock.monotonic_ns();
  };
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  ASSERT_NE(typed, 0u) << caller_screen_;
  ASSERT_NE(timed_out, 0u) << caller_screen_;
  EXPECT_NEAR(static_cast<double>(timed_out - typed) / 1e9, 600.0, 0.5);
  EXPECT_NE(caller_screen_.find("Time limit exceeded.\r\n\r\nGoodbye...\r\n"), std::string::npos) << caller_screen_;
  EXPECT_GE(line_.hang_ups, 1);
  EXPECT_FALSE(commands::system_command_state().caller_timed_out);
}

TEST_F(CallTest, TheOperatorsEscEndsACallAtTheCommandPrompt) {
  users({{"ANN", "SECRET"}});
  call_in(20);
  log_in("ann", "secret");
  when("Remote command: ", "");
  // Five minutes lie well inside the ten-minute limit at the prompt, so it is the key that ends
  // the call. This ESC ends only the call; the one at half an hour makes REMOTE return.
  key_at(5 * kMinute, kRawEsc);
  leave_later(30 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_NE(caller_screen_.find("Remote command: \r\nGoodbye...\r\n"), std::string::npos);
  EXPECT_EQ(user_number(0, kSecAccesses), 1u);
}

// The four calls share one script and one list of waits, so each must use up exactly its own steps
// for the next to line up. Four ID prompts show that the host came back after every hang-up.
TEST_F(CallTest, JunkLongLinesAndHangUpsInEveryPhaseLeaveTheHostWaiting) {
  users({{"ANN", "SECRET"}});
  // Holds 251 bytes: 1 to 255 without 0x0A, 0x0D, 0x8A and 0x8D, any of which could end the ID
  // early and shift the steps that follow.
  std::string junk;
  // Every byte but those whose low 7 bits end a line.
  for (int i = 1; i < 256; ++i)
    if ((i & 0x7F) != '\r' && (i & 0x7F) != '\n') junk += static_cast<char>(i);
  // Call 1: junk for an ID, then a hang-up at the password.
  call_in(20);
  when("User ID:  ", junk + "\r");
  hang_up_on("Password: ");
  // Call 2: a 10 000-character command line, then a hang-up at the prompt.
  call_in(20);
  log_in("ann", "secret");
  when("Remote command: ", std::string(10000, 'x') + "\r");
  hang_up_on("Remote command: ");
  // Call 3: a hang-up in CHAT.
  call_in(20);
  log_in("ann", "secret");
  when("Remote command: ", "chat\r");
  hang_up_on("Entering Chat!");
  // Call 4: all is well again.
  call_in(20);
  log_in("ann", "secret");
  when("Remote command: ", "bye\r");
  leave_later(60 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_EQ(count("User ID:  "), 4u);
  // Of the 10 000 characters 69 are echoed and the rest are dropped without ending the line, so
  // the CR still closes it.
  EXPECT_NE(caller_screen_.find(std::string(69, 'x') + "\r\n"), std::string::npos);
  EXPECT_EQ(caller_screen_.find(std::string(70, 'x')), std::string::npos) << "at most 69 characters echoed";
  EXPECT_NE(caller_screen_.find("Goodbye..."), std::string::npos);
  // Calls 2, 3 and 4 logged in; the junk ID of call 1 adds nothing.
  EXPECT_EQ(user_number(0, kSecAccesses), 3u);
}

// The file has to be there when REMOTE starts, or the host would not open. The changes are made by
// call_in's `first` action, which runs when the host begins to wait and before the call's RING.
TEST_F(CallTest, ASecurityFileRemovedOrReplacedWhileTheHostRunsIsReadAgainAtEachCall) {
  users({{"ANN", "SECRET"}});
  // Call 1: the file is gone; nobody logs in, and the host goes on waiting.
  call_in(20, "5", [this] { std::filesystem::remove(dir_ + "/quorin.sec"); });
  for (int attempt = 0; attempt < 3; ++attempt) log_in("ann", "secret");
  // Call 2: another file with more users; the second of them logs in and the call is counted.
  call_in(20, "5", [this] { users({{"ZED", "OTHER"}, {"BOB", "BOBS"}}); });
  log_in("bob", "bobs");
  when("Remote command: ", "bye\r");
  leave_later(60 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_EQ(count("\r\nInvalid ID/PASSWORD!\r\n"), 3u);
  EXPECT_EQ(count("\r\nAccess Denied!\r\n"), 1u);
  EXPECT_EQ(count("Goodbye..."), 1u);
  EXPECT_EQ(user_text(1, kSecId), "BOB");
  EXPECT_EQ(user_number(1, kSecAccesses), 1u);
  EXPECT_GE(user_number(1, kSecTotalTime), 1u) << "the call's length goes to the user of the file as it is now";
  EXPECT_EQ(user_number(0, kSecAccesses), 0u);
}

TEST_F(CallTest, TheNinthMissLocksTheUserOverSeveralCalls) {
  users({{"ANN", "SECRET"}});
  for (int call = 0; call < 4; ++call) {
    call_in(20);
    // Calls 0 to 2 give 3 * 3 = 9 misses. Call 3 opens with one more wrong password and then tries
    // the right one twice, which must be refused as well. The count therefore has to be kept from
    // call to call.
    for (int attempt = 0; attempt < 3; ++attempt) log_in("ann", call == 3 && attempt > 0 ? "secret" : "bad");
  }
  leave_later(60 * kMinute);
  EXPECT_EQ(remote("REMOTE"), core::kStatusDone);
  EXPECT_EQ(user_text(0, kSecValid), "N");
  EXPECT_EQ(count("\r\nAccess Denied!\r\n"), 4u) << "the right password no longer opens a locked user";
  EXPECT_EQ(count("Remote command: "), 0u);
  EXPECT_EQ(user_number(0, kSecAccesses), 0u);
}

}  // namespace
}  // namespace quorin::remote

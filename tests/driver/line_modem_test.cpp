#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>

#include "line_test_util.h"
#include "modem_test_util.h"
#include "support/temp_folder.h"

namespace quorin::driver {
namespace {

using test::kSecond;
using test::Listener;
using test::ModemPump;

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kDm = 242, kTtype = 24, kNaws = 31, kIs = 0, kSend = 1;

std::vector<uint8_t> bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

std::vector<uint8_t> iac_doubled(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (uint8_t b : in) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  return out;
}

int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

class LineModem : public testing::Test {
 protected:
  void make(ModemLineOptions options = {}) {
    line_ = test::make_modem(options, resolver_);
    ASSERT_TRUE(line_);
    pump_ = std::make_unique<ModemPump>(*line_);
    pump_->command("ATE0\r");
  }
  // Dials `what` and accepts the call at `server`; returns the host's end.
  int dial_and_accept(const std::string& what, Listener& server, const std::string& connect = "\r\nCONNECT 1200\r\n") {
    pump_->fresh();
    pump_->type("ATD" + what + "\r");
    EXPECT_TRUE(pump_->until_text(connect)) << pump_->fresh();
    EXPECT_EQ(pump_->fresh(), connect);
    EXPECT_TRUE(line_->carrier());
    return server.accept_one();
  }
  // What the host reads while the line is served.
  std::vector<uint8_t> host_reads(int fd, size_t count) { return test::peer_read(fd, count, *pump_); }
  // Bytes the program receives after what it had seen.
  std::vector<uint8_t> program_gets(size_t count) {
    EXPECT_TRUE(pump_->until([&] { return pump_->got.size() - pump_->seen >= count; })) << pump_->got.size();
    return bytes(pump_->fresh());
  }

  std::shared_ptr<test::TableResolver> resolver_ = std::make_shared<test::TableResolver>();
  std::unique_ptr<ModemLine> line_;
  std::unique_ptr<ModemPump> pump_;
};

TEST_F(LineModem, RawHostGetsEveryByteBothWays) {
  make();
  Listener server;
  EXPECT_EQ(line_->status(), "modem (on hook)");
  const int host = dial_and_accept("T" + server.where(), server);
  ASSERT_GE(host, 0);
  EXPECT_EQ(line_->status(), "modem (connected to " + server.where() + ", tcp)");
  const auto all = test::every_byte();  // begins with NUL: not telnet
  test::peer_write(host, all);
  EXPECT_EQ(program_gets(all.size()), all);
  EXPECT_EQ(line_->status(), "modem (connected to " + server.where() + ", raw)");
  pump_->type(all);
  EXPECT_EQ(host_reads(host, all.size()), all);
  close(host);
  EXPECT_TRUE(pump_->until_text("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(line_->carrier());
  EXPECT_EQ(line_->status(), "modem (on hook: closed by the far end)");
}

TEST_F(LineModem, DialTypeLetterIsToldFromTheHostName) {
  make();
  Listener server;
  const std::string port = std::to_string(server.port);
  for (const char* host : {"telnet.test", "pine.test"}) resolver_->add(host, "127.0.0.1");
  const std::pair<std::string, std::string> dials[] = {
      {"ATDTtelnet.test:" + port, "telnet.test"}, {"ATDPpine.test:" + port, "pine.test"},
      {"ATDTpine.test:" + port, "pine.test"},     {"ATX4Dtelnet.test:" + port, "telnet.test"},
      {"ATX4Dpine.test:" + port, "pine.test"},    {"ATDT telnet.test:" + port, "telnet.test"},
  };
  for (const auto& [command, host] : dials) {
    SCOPED_TRACE(command);
    resolver_->asked.clear();
    pump_->fresh();
    pump_->type(command + "\r");
    ASSERT_TRUE(pump_->until_text("CONNECT")) << pump_->fresh();
    ASSERT_EQ(resolver_->asked, std::vector<std::string>{host});
    const int peer = server.accept_one();
    EXPECT_GE(peer, 0);
    EXPECT_EQ(pump_->command("ATH0\r"), "");  // on line: a command is data
    close(peer);
    ASSERT_TRUE(pump_->until_text("NO CARRIER"));
  }
}

TEST_F(LineModem, PhoneBookNumberReachesItsHost) {
  Listener server;
  const quorin::test::TempFolder dir("line_test");
  const std::string book = dir.string() + "/phones";
  std::ofstream(book) << "# test\n555-1234 127.0.0.1:" << server.port << " raw\n";
  ModemLineOptions options;
  options.phonebook = book;
  make(options);
  EXPECT_EQ(pump_->command("ATDT5551235\r"), "\r\nNO CARRIER\r\n");
  const int host = dial_and_accept("T555,1234", server);
  ASSERT_GE(host, 0);
  test::peer_write(host, bytes({kIac, kWill, kEcho}));  // marked raw: IAC is data
  EXPECT_EQ(program_gets(3), bytes({kIac, kWill, kEcho}));
  close(host);
}

TEST_F(LineModem, TelnetHostNegotiatesAndPassesEveryByte) {
  make();
  Listener server;
  resolver_->add("bbs.test", "127.0.0.1");
  const int host = dial_and_accept("Tbbs.test:" + std::to_string(server.port), server);
  ASSERT_GE(host, 0);
  // The host opens with a telnet command: the modem takes it as telnet and asks for its options.
  test::peer_write(host, bytes({kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kWill, kSga, kIac, kDo, kSga, kIac, kWill, kEcho}));
  const auto asked = bytes({kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kSga, kIac, kWill, kSga, kIac, kDo, kEcho});
  EXPECT_EQ(host_reads(host, asked.size()), asked);
  pump_->until([] { return false; }, 50);
  EXPECT_EQ(line_->status(), "modem (connected to bbs.test:" + std::to_string(server.port) + ", telnet)");

  // Asked again for what is already on: no answer, so no negotiation loop.
  for (int i = 0; i < 50; ++i) test::peer_write(host, bytes({kIac, kDo, kBinary, kIac, kWill, kSga}));
  const auto all = test::every_byte();
  test::peer_write(host, iac_doubled(all));
  EXPECT_EQ(program_gets(all.size()), all);
  pump_->type(all);
  const auto doubled = iac_doubled(all);
  EXPECT_EQ(host_reads(host, doubled.size()), doubled);  // nothing but the data came back
  close(host);
}

// A host that asks learns the terminal type (the line's ttype=; without it ANSI while the program
// uses its ANSI emulation, else VT100) and the window size, so full-screen programs work there.
TEST_F(LineModem, TelnetHostLearnsTerminalTypeAndWindowSize) {
  struct Case {
    std::string ttype;
    bool ansi, utf8;
    std::string told;
  };
  for (const Case& c : {Case{"", false, false, "VT100"}, Case{"", true, false, "ANSI"}, Case{"", true, true, "XTERM"},
                        Case{"", false, true, "VT100"}, Case{"ansi-bbs", false, false, "ansi-bbs"},
                        Case{"vt102", true, true, "vt102"}}) {
    SCOPED_TRACE(c.ttype + (c.ansi ? " ansi" : "") + (c.utf8 ? " utf-8" : ""));
    ModemLineOptions options;
    if (!c.ttype.empty()) options.terminal_type = c.ttype;
    make(options);
    line_->set_ansi_terminal(c.ansi, c.utf8);
    Listener server;
    const int host = dial_and_accept("T127.0.0.1:" + std::to_string(server.port), server);
    ASSERT_GE(host, 0);
    test::peer_write(host, bytes({kIac, kDo, kTtype, kIac, kDo, kNaws}));
    // After the modem's own 15 bytes of requests, its answers.
    const auto answered = host_reads(host, 30);
    ASSERT_EQ(answered.size(), 30u);
    EXPECT_EQ(std::vector<uint8_t>(answered.begin() + 15, answered.end()),
              bytes({kIac, kWill, kTtype, kIac, kWill, kNaws, kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe}));
    auto is = bytes({kIac, kSb, kTtype, kIs});
    const std::string& name = c.told;
    is.insert(is.end(), name.begin(), name.end());
    is.insert(is.end(), {kIac, kSe});
    // Asked twice, it says the same: its only type.
    for (int i = 0; i < 2; ++i) {
      test::peer_write(host, bytes({kIac, kSb, kTtype, kSend, kIac, kSe}));
      EXPECT_EQ(host_reads(host, is.size()), is);
    }
    test::peer_write(host, "ok");
    EXPECT_EQ(text(program_gets(2)), "ok");
    close(host);
  }
}

// A telnet call that has shown its first byte, and the host's Synch after Ctrl-C: IAC DM with
// the IAC as urgent data, then a byte after the mark.
class LineModemSynch : public LineModem {
 protected:
  void SetUp() override {
    make();
    host_ = dial_and_accept("T127.0.0.1:" + std::to_string(server_.port), server_);
    ASSERT_GE(host_, 0);
    test::peer_write(host_, bytes({kIac, kWill, kSga, 'a'}));
    EXPECT_EQ(text(program_gets(1)), "a");
  }
  void TearDown() override {
    if (host_ >= 0) close(host_);
  }
  void synch_then_b() {
    const uint8_t iac = kIac;
    ASSERT_EQ(send(host_, &iac, 1, MSG_OOB), 1);
    test::peer_write(host_, bytes({kDm, 'b'}));
  }

  Listener server_;
  int host_ = -1;
};

// The telnet layer sees the command whole and drops it; nothing shows.
TEST_F(LineModemSynch, ShowsNothingOfItself) {
  synch_then_b();
  EXPECT_EQ(text(program_gets(1)), "b");
  pump_->until([] { return false; }, 50);
  EXPECT_EQ(pump_->fresh(), "");
}

// What a host sent before its Synch and the program has not shown is dropped up to the Data Mark:
// the rest of a flood cut off by Ctrl-C does not show after it; what follows the mark does.
TEST_F(LineModemSynch, DropsTheDataBeforeItsMark) {
  test::peer_write(host_, std::vector<uint8_t>(20000, 'y'));
  synch_then_b();
  pump_->until([] { return false; }, 200);
  const std::string shown = pump_->fresh();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 'b') << "what follows the mark shows";
  EXPECT_LT(shown.size(), 20001u) << "some of the flood before the mark was dropped";
}

TEST_F(LineModem, TelnetSplitMalformedAndNotBinary) {
  Listener server;
  const quorin::test::TempFolder dir("line_test");
  const std::string book = dir.string() + "/phones";
  std::ofstream(book) << "23 127.0.0.1:" << server.port << " telnet\n";
  ModemLineOptions options;
  options.phonebook = book;
  make(options);
  const int host = dial_and_accept("T23", server);
  ASSERT_GE(host, 0);
  EXPECT_EQ(host_reads(host, 15).size(), 15u);  // the modem asks at once: the book says telnet
  // The host refuses binary and sends a command split across reads, an unknown command, and an
  // oversized subnegotiation; only the data reaches the program, CR NUL as CR.
  test::peer_write(host, bytes({kIac, kWont, kBinary, kIac, kDont, kBinary, kIac}));
  pump_->until([] { return false; }, 30);
  test::peer_write(host, bytes({kWill}));
  pump_->until([] { return false; }, 30);
  test::peer_write(host, bytes({kEcho, 'a', '\r', 0, 'b', kIac}));
  pump_->until([] { return false; }, 30);
  test::peer_write(host, bytes({kIac, '\r', '\n', kIac, 0x01, 'c'}));
  test::peer_write(host, bytes({kIac, kSb, 24, 1, kIac, kSe, kIac, kSb, 24, 'z', kIac, 'q', kIac, kSe, 'd'}));
  EXPECT_EQ(text(program_gets(8)), "a\rb\xff\r\ncd");
  // Nothing the host sent changed a state, so the modem answered none of it.
  pump_->type("x\ry\r\n");
  EXPECT_EQ(host_reads(host, 6), bytes({'x', '\r', 0, 'y', '\r', '\n'}));
  close(host);
}

TEST_F(LineModem, FailedDialsGiveTheirResults) {
  make();
  uint16_t closed_port = 0;
  {
    Listener gone;
    closed_port = gone.port;
  }
  const std::string refused = "ATDT127.0.0.1:" + std::to_string(closed_port) + "\r";
  pump_->type(refused);
  EXPECT_TRUE(pump_->until_text("\r\nBUSY\r\n")) << pump_->got;
  pump_->command("ATX1\r");
  pump_->type(refused);
  EXPECT_TRUE(pump_->until_text("\r\nNO CARRIER\r\n")) << pump_->got;  // X1 knows no BUSY
  pump_->command("ATX4\r");

  EXPECT_EQ(pump_->command("ATDTno-such-host.test\r"), "\r\nNO CARRIER\r\n");
  EXPECT_NE(line_->status().find("cannot resolve no-such-host.test:23"), std::string::npos) << line_->status();
  EXPECT_EQ(pump_->command("ATDT5551234\r"), "\r\nNO CARRIER\r\n");  // no phone book
  EXPECT_FALSE(line_->carrier());
}

TEST_F(LineModem, NoAnswerAfterS7) {
  make();
  resolver_->add_pending("slow.test");
  EXPECT_EQ(pump_->command("ATS7=5DTslow.test\r"), "");
  EXPECT_EQ(line_->status(), "modem (dialing slow.test:23)");
  pump_->advance(4 * kSecond);
  EXPECT_EQ(pump_->fresh(), "");
  pump_->advance(kSecond + kSecond / 10);
  EXPECT_EQ(pump_->fresh(), "\r\nNO ANSWER\r\n");
  EXPECT_FALSE(line_->carrier());
  EXPECT_EQ(line_->status(), "modem (on hook: no answer from slow.test:23)");
}

TEST_F(LineModem, KeyTypedWhileDialingCancels) {
  make();
  resolver_->add_pending("slow.test");
  for (const char* key : {"\x1b", "x"}) {
    EXPECT_EQ(pump_->command("ATDTslow.test\r"), "");
    EXPECT_EQ(pump_->command(key), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(line_->status(), "modem (on hook)");
    EXPECT_EQ(pump_->command("AT\r"), "\r\nOK\r\n");
  }
}

TEST_F(LineModem, EscapeNeedsTheGuardTimeBeforeAndAfter) {
  make();
  Listener server;
  const int host = dial_and_accept("T" + server.where(), server);
  ASSERT_GE(host, 0);
  // Straight after data: no guard before, so "+++" is data.
  pump_->type("data+++");
  pump_->advance(2 * kSecond);
  EXPECT_EQ(text(host_reads(host, 7)), "data+++");
  EXPECT_TRUE(line_->carrier());
  EXPECT_EQ(pump_->fresh(), "");

  // A byte within the guard after "+++" keeps the call on line.
  pump_->type("+++");
  pump_->advance(kSecond / 2);
  pump_->type("x");
  pump_->advance(2 * kSecond);
  EXPECT_EQ(pump_->fresh(), "");
  EXPECT_EQ(text(host_reads(host, 4)), "+++x");

  // Silence, "+++", silence: command mode, the call held.
  pump_->advance(2 * kSecond);
  pump_->type("+++");
  pump_->advance(kSecond / 2);
  EXPECT_EQ(pump_->fresh(), "");
  pump_->advance(kSecond / 2 + kSecond / 10);
  EXPECT_EQ(pump_->fresh(), "\r\nOK\r\n");
  EXPECT_TRUE(line_->carrier());
  test::peer_write(host, "held");  // waits while the modem is in command mode
  EXPECT_EQ(pump_->command("ATS7?\r"), "\r\n030\r\n\r\nOK\r\n");
  EXPECT_EQ(pump_->command("ATO\r"), "\r\nCONNECT 1200\r\nheld");

  // S2 above 127 disables the escape.
  pump_->advance(2 * kSecond);
  pump_->type("+++");
  pump_->advance(2 * kSecond);
  EXPECT_EQ(pump_->fresh(), "\r\nOK\r\n");
  EXPECT_EQ(pump_->command("ATS2=255O\r"), "\r\nCONNECT 1200\r\n");
  pump_->advance(2 * kSecond);
  pump_->type("+++");
  pump_->advance(2 * kSecond);
  EXPECT_EQ(pump_->fresh(), "");
  EXPECT_EQ(text(host_reads(host, 9)), "+++++++++");  // the escapes went on to the host as well
  close(host);
}

TEST_F(LineModem, HangUpByAth0AndByDtr) {
  make();
  Listener server;
  int host = dial_and_accept("T" + server.where(), server);
  pump_->advance(2 * kSecond);
  pump_->type("+++");
  pump_->advance(2 * kSecond);
  EXPECT_EQ(pump_->command("ATH0\r"), "\r\nOK\r\n");
  EXPECT_FALSE(line_->carrier());
  EXPECT_EQ(text(host_reads(host, 3)), "+++");
  pollfd p{host, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  uint8_t b;
  EXPECT_EQ(read(host, &b, 1), 0);  // the host sees the end of the call
  close(host);

  host = dial_and_accept("T" + server.where(), server);
  line_->set_dtr(false);  // &D2
  pump_->turn();
  EXPECT_EQ(pump_->fresh(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(line_->carrier());
  line_->set_dtr(true);
  close(host);

  EXPECT_EQ(pump_->command("AT&D1\r"), "\r\nOK\r\n");
  host = dial_and_accept("T" + server.where(), server);
  line_->set_dtr(false);  // &D1: command mode, the call held
  pump_->turn();
  EXPECT_EQ(pump_->fresh(), "\r\nOK\r\n");
  EXPECT_TRUE(line_->carrier());
  line_->set_dtr(true);
  EXPECT_EQ(pump_->command("ATH\r"), "\r\nOK\r\n");
  EXPECT_FALSE(line_->carrier());
  close(host);
}

TEST_F(LineModem, FarEndClosingMidTransferDeliversAllThenNoCarrier) {
  make();
  Listener server;
  const int host = dial_and_accept("T" + server.where(), server);
  std::vector<uint8_t> data(300 * 1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  std::thread writer([&] {
    test::peer_write(host, data);
    close(host);
  });
  // The program reads slowly: the queue fills and the modem must hold back, not drop.
  std::string got;
  ASSERT_TRUE(pump_->until(
      [&] {
        got += pump_->fresh();
        return got.size() >= data.size() + 14;
      },
      10000));
  writer.join();
  EXPECT_EQ(got.substr(0, data.size()), text(data));
  EXPECT_EQ(got.substr(data.size()), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(line_->carrier());
}

TEST_F(LineModem, NoWakeUpsOnHookOrWithASilentCall) {
  make();
  Listener server;
  std::vector<pollfd> fds;
  line_->collect(fds, pump_->rx, pump_->tx);
  EXPECT_FALSE(line_->next_wake_ns());
  const int host = dial_and_accept("T" + server.where(), server);
  for (int i = 0; i < 5; ++i) pump_->turn();
  fds.clear();
  line_->collect(fds, pump_->rx, pump_->tx);
  EXPECT_FALSE(line_->next_wake_ns());  // the host sends nothing: nothing to wake for
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLIN);
  close(host);
}

TEST_F(LineModem, IncomingCallAnsweredAfterS0Rings) {
  ModemLineOptions options;
  options.listen = modem::HostPort{"127.0.0.1", 0};
  make(options);
  ASSERT_NE(line_->listen_port(), 0);
  EXPECT_EQ(pump_->command("ATS0=2\r"), "\r\nOK\r\n");
  const int caller = test::call_in(line_->listen_port());
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(pump_->until_text("\r\nRING\r\n"));
  EXPECT_EQ(line_->config().s[1], 1);
  EXPECT_FALSE(line_->carrier());
  EXPECT_NE(line_->status().find("(ringing: 127.0.0.1:"), std::string::npos) << line_->status();
  pump_->advance(5 * kSecond);
  EXPECT_EQ(pump_->fresh(), "\r\nRING\r\n");
  pump_->advance(kSecond);
  EXPECT_EQ(pump_->fresh(), "\r\nRING\r\n\r\nCONNECT 1200\r\n");
  EXPECT_TRUE(line_->carrier());
  EXPECT_EQ(line_->config().s[1], 0);
  // A telnet client is told that the host echoes and suppresses go-ahead, and offered binary.
  const auto offered = bytes({kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kDo, kSga, kIac, kWill, kBinary, kIac, kDo, kBinary});
  EXPECT_EQ(host_reads(caller, offered.size()), offered);
  test::peer_write(caller, bytes({kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kSga, kIac, kDo, kBinary, kIac, kWill, kBinary}));
  test::peer_write(caller, iac_doubled(test::every_byte()));
  EXPECT_EQ(program_gets(256), test::every_byte());
  pump_->type(test::every_byte());
  EXPECT_EQ(host_reads(caller, 257), iac_doubled(test::every_byte()));

  // A second caller meanwhile is turned away with a short text.
  const int second = test::call_in(line_->listen_port());
  ASSERT_GE(second, 0);
  EXPECT_EQ(text(host_reads(second, 54)), "The line is busy with another call; try again later.\r\n");
  close(second);
  EXPECT_TRUE(line_->carrier());
  close(caller);
  EXPECT_TRUE(pump_->until_text("\r\nNO CARRIER\r\n"));
}

TEST_F(LineModem, IncomingCallAnsweredByAtaRaw) {
  ModemLineOptions options;
  options.listen = modem::HostPort{"127.0.0.1", 0};
  options.raw_answer = true;
  make(options);
  // A caller that hangs up while it rings leaves no trace.
  int caller = test::call_in(line_->listen_port());
  ASSERT_TRUE(pump_->until_text("\r\nRING\r\n"));
  close(caller);
  ASSERT_TRUE(pump_->until([&] { return line_->status().find("missed a call") != std::string::npos; }));
  EXPECT_EQ(line_->config().s[1], 0);
  EXPECT_EQ(pump_->fresh(), "\r\nRING\r\n");

  caller = test::call_in(line_->listen_port());
  ASSERT_TRUE(pump_->until_text("\r\nRING\r\n"));
  pump_->advance(6 * kSecond);
  EXPECT_EQ(line_->config().s[1], 2);  // S0=0: it rings on
  EXPECT_EQ(pump_->command("ATA\r"), "\r\nCONNECT 1200\r\n");
  EXPECT_TRUE(line_->carrier());
  test::peer_write(caller, test::every_byte());
  EXPECT_EQ(program_gets(256), test::every_byte());
  pump_->type(test::every_byte());
  EXPECT_EQ(host_reads(caller, 256), test::every_byte());
  close(caller);
  ASSERT_TRUE(pump_->until_text("NO CARRIER"));

  // ATA with nobody calling waits S7 for a caller.
  EXPECT_EQ(pump_->command("ATS7=10A\r"), "");
  caller = test::call_in(line_->listen_port());
  ASSERT_TRUE(pump_->until_text("CONNECT 1200"));
  close(caller);
  ASSERT_TRUE(pump_->until_text("NO CARRIER"));
  pump_->fresh();
  EXPECT_EQ(pump_->command("ATA\r"), "");
  pump_->advance(10 * kSecond + kSecond / 10);
  EXPECT_EQ(pump_->fresh(), "\r\nNO CARRIER\r\n");
}

TEST_F(LineModem, FiftyCallsLeaveNoDescriptorBehind) {
  ModemLineOptions options;
  options.listen = modem::HostPort{"127.0.0.1", 0};
  make(options);
  EXPECT_EQ(pump_->command("ATS0=1\r"), "\r\nOK\r\n");
  Listener server;
  const int before = open_fds();
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0) {
      const int host = dial_and_accept("T" + server.where(), server);
      test::peer_write(host, "hi");
      EXPECT_EQ(text(program_gets(2)), "hi");
      close(host);
    } else {
      const int caller = test::call_in(line_->listen_port());
      ASSERT_TRUE(pump_->until_text("CONNECT 1200"));
      pump_->advance(2 * kSecond);
      pump_->type("+++");
      pump_->advance(2 * kSecond);
      pump_->command("ATH0\r");
      close(caller);
    }
    ASSERT_TRUE(pump_->until([&] { return !line_->carrier(); }));
    pump_->got.clear();
    pump_->seen = 0;
  }
  EXPECT_EQ(open_fds(), before);
}

TEST_F(LineModem, PacedAtTheProgramsBitRate) {
  ModemLineOptions options;
  options.pace = true;
  make(options);
  EXPECT_EQ(line_->tx_window(LineSettings{}), 64u);
  Listener server;
  // Everything the modem says comes at the line's pace too: the clock must move for it.
  pump_->type("ATDT" + server.where() + "\r");
  for (int i = 0; i < 100 && pump_->got.find("CONNECT 1200\r\n", pump_->seen) == std::string::npos; ++i) {
    pump_->until([] { return false; }, 2);
    pump_->advance(kSecond / 10);
  }
  ASSERT_NE(pump_->fresh().find("CONNECT 1200\r\n"), std::string::npos);
  const int host = server.accept_one();
  ASSERT_GE(host, 0);

  // 1200 bit/s is 120 characters a second.
  test::peer_write(host, std::vector<uint8_t>(240, 'r'));
  pump_->until([] { return false; }, 50);
  pump_->advance(kSecond);
  const size_t first = pump_->fresh().size();
  EXPECT_GE(first, 110u);
  EXPECT_LE(first, 135u);
  pump_->advance(kSecond);
  EXPECT_EQ(first + pump_->fresh().size(), 240u);

  pump_->type(std::string(120, 's'));
  pump_->advance(kSecond / 2);
  const size_t half = test::peer_read(host, 1, *pump_, 20).size();
  EXPECT_GE(half, 50u);
  EXPECT_LE(half, 75u);
  pump_->advance(kSecond);
  EXPECT_EQ(half + test::peer_read(host, 120 - half, *pump_).size(), 120u);
  close(host);
}

}  // namespace
}  // namespace quorin::driver

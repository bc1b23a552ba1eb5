// The remote-access host with real callers: another quorin that dials it through its own daemon's
// modem and logs in with a command file, and lrzsz's rx behind a scripted login on the socket
// (the modem answering raw, since rx speaks no telnet).
// Files cross both ways with XMODEM and in a MODEM7 batch, and arrive byte for byte.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "support/security_bytes.h"
#include "support/socket_caller.h"
#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

constexpr double kCallSeconds = 100.0;

class RemoteHost : public TransferInterop {
 protected:
  // The host's station: a daemon whose modem answers on `port`, the user ANN in QUORIN.SEC, and
  // quorin awaiting calls.
  Station& start_host(int port, const std::string& modem_options = {},
                      const std::vector<Caller>& users = {{"ANN", "SECRET"}}) {
    Station& host = add_station("host");
    write_file(host.home / "QUORIN.SEC", security_file(users));
    EXPECT_TRUE(host.start_daemon({"--com1", "modem,listen=" + std::to_string(port) + modem_options}));
    EXPECT_TRUE(host.start_quorin({"!"}));
    EXPECT_TRUE(host.quorin.shows("Terminal Active", 20.0)) << host.quorin.screen();
    host.quorin.command("REMOTE");
    EXPECT_TRUE(host.quorin.shows("Awaiting Call", 20.0)) << host.quorin.screen();
    return host;
  }
  // The folder a caller below level 2 works in, made as the operator would fill it before a call.
  static fs::path callers_folder(const Station& host) {
    fs::create_directories(host.home / "callers");
    return host.home / "callers";
  }
  // A logged-in caller's own lrzsz on `caller`'s line: rz takes the host's SZ of HOST.BIN from the
  // callers' folder, then sz gives the host's RZ UP.BIN; the caller says BYE.
  static void move_files_with_lrzsz(Station& host, SocketCaller& caller, const Bytes& down, const Bytes& up) {
    write_file(callers_folder(host) / "HOST.BIN", down);
    write_file(host.far / "UP.BIN", up);
    caller.type("SZ HOST.BIN\r");
    ASSERT_TRUE(caller.wait_for("rz\r")) << caller.heard() << host.quorin.screen();
    ASSERT_TRUE(host.peer.start_on(caller.fd(), "rz", {}, host.far));
    EXPECT_EQ(host.peer.wait(seconds_for(down.size())), 0) << host.peer.log() << host.quorin.screen();
    // rz may have read the prompt that came after its session: an empty line asks again.
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Remote command: ")) << host.quorin.screen();
    caller.type("RZ\r");
    ASSERT_TRUE(caller.wait_for("waiting for the sender")) << caller.heard() << host.quorin.screen();
    ASSERT_TRUE(host.peer.start_on(caller.fd(), "sz", {"UP.BIN"}, host.far));
    EXPECT_EQ(host.peer.wait(seconds_for(up.size())), 0) << host.peer.log() << host.quorin.screen();
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Remote command: ")) << host.quorin.screen();
    caller.type("BYE\r");
    EXPECT_TRUE(caller.wait_for("Goodbye...")) << caller.heard();
    EXPECT_TRUE(read_file(host.far / "HOST.BIN") == down);
    const Bytes got = read_file(callers_folder(host) / "UP.BIN");
    EXPECT_TRUE(got == up) << difference(got, up);
  }
  // ESC leaves the host; then quorin ends.
  static void stop_host(Station& host) {
    EXPECT_TRUE(host.quorin.shows("Awaiting Call", 20.0)) << host.quorin.screen();
    host.quorin.type("\x1b");
    EXPECT_TRUE(host.quorin.gone("Awaiting Call", 20.0)) << host.quorin.screen();
    EXPECT_TRUE(host.quorin.quit()) << host.quorin.screen();
  }
};

// A command file's steps: wait for the host's prompt, then answer it. A wait that times out hangs
// up and leaves quorin running, which the test sees as no exit.
std::string wait_then(const std::string& text, const std::string& answer) {
  return "#IFNOT (WAIT \"" + text + "\" 5 60) #GOTO FAIL\n" + answer + "\n";
}

TEST_F(RemoteHost, AnotherQuorinLogsInWithACommandFileAndMovesFilesBothWays) {
  const int port = free_port();
  Station& host = start_host(port);
  Station& caller = add_station("caller");
  const Bytes from_host = random_bytes(2000, 1), from_caller = random_bytes(1000, 2);
  const Bytes batch_a = random_bytes(300, 3), batch_b = random_bytes(129, 4);
  const fs::path callers = callers_folder(host);
  write_file(callers / "HOST.BIN", from_host);
  write_file(caller.work / "CALLER.BIN", from_caller);
  write_file(callers / "A.BIN", batch_a);
  write_file(callers / "B.BIN", batch_b);
  std::ofstream(caller.work / "LOGIN.CMD")
      << "DIAL \"127.0.0.1:" << port << "\"\n"
      << wait_then("User ID:", "PRINT \"ann\"") << wait_then("Password:", "PRINT \"secret\"")
      << wait_then("Remote command:", "PRINT \"SX HOST.BIN\"") << wait_then("ready to send", "RXC HOST.BIN")
      << wait_then("Remote command:", "PRINT \"RXC CALLER.BIN\"") << "SX CALLER.BIN\n"
      << wait_then("Remote command:", "PRINT \"SM A.BIN B.BIN\"") << "RM\n"
      << wait_then("Remote command:", "PRINT \"BYE\"") << wait_then("Goodbye", "EXIT")
      << ":FAIL\n"
      << "HANGUP\n";
  ASSERT_TRUE(caller.start_daemon({"--com1", "modem"}));
  ASSERT_TRUE(caller.start_quorin({"LOGIN.CMD"}));
  EXPECT_EQ(caller.quorin.wait_exit(kCallSeconds), 0) << caller.quorin.screen() << host.quorin.screen();

  const struct {
    fs::path got;
    Bytes sent;
  } arrivals[] = {{caller.work / "HOST.BIN", from_host},
                  {callers / "CALLER.BIN", from_caller},
                  {caller.work / "A.BIN", batch_a},
                  {caller.work / "B.BIN", batch_b}};
  for (const auto& a : arrivals) {
    const Bytes got = read_file(a.got);
    EXPECT_TRUE(got == padded(a.sent)) << a.got << ": " << difference(got, padded(a.sent));
  }
  stop_host(host);
  const Bytes sec = read_file(host.home / "QUORIN.SEC");
  EXPECT_EQ(number_at(sec, sec_user_at(0), kSecAccesses), 1u);
}

TEST_F(RemoteHost, LrzszRxReceivesTheHostsSxAfterAScriptedLogin) {
  const int port = free_port();
  Station& host = start_host(port, ",raw");
  const Bytes data = random_bytes(20000, 5);
  write_file(callers_folder(host) / "HOST.BIN", data);
  SocketCaller caller;
  ASSERT_TRUE(caller.dial(port));
  ASSERT_TRUE(caller.log_in("ann", "secret")) << caller.heard() << host.quorin.screen();
  caller.type("SX HOST.BIN\r");
  ASSERT_TRUE(caller.wait_for("ready to send")) << caller.heard() << host.quorin.screen();
  ASSERT_TRUE(host.peer.start_on(caller.fd(), "rx", {"-c", "HOST.BIN"}, host.far));
  EXPECT_EQ(host.peer.wait(seconds_for(data.size())), 0) << host.peer.log() << host.quorin.screen();
  ASSERT_TRUE(caller.wait_for("Remote command: ")) << host.quorin.screen();
  caller.type("BYE\r");
  EXPECT_TRUE(caller.wait_for("Goodbye...")) << caller.heard();
  EXPECT_TRUE(caller.hung_up_by_host());
  const Bytes got = read_file(host.far / "HOST.BIN");
  EXPECT_TRUE(got == padded(data)) << difference(got, padded(data));
  stop_host(host);
}

// A caller's own lrzsz against the host's SZ and RZ, behind a scripted login on a raw socket.
TEST_F(RemoteHost, LrzszRzAndSzMoveFilesWithTheHostsSzAndRz) {
  const int port = free_port();
  Station& host = start_host(port, ",raw");
  SocketCaller caller;
  ASSERT_TRUE(caller.dial(port));
  ASSERT_TRUE(caller.log_in("ann", "secret")) << caller.heard() << host.quorin.screen();
  ASSERT_NO_FATAL_FAILURE(move_files_with_lrzsz(host, caller, random_bytes(300000, 11), random_bytes(200000, 12)));
  stop_host(host);
}

// Telnet negotiation in the middle of the login is the caller's modem's business: the host reads
// the ID around it. A second caller meanwhile hears that the line is busy, and the first goes on.
TEST_F(RemoteHost, TelnetNegotiationInTheMiddleOfTheLoginIsTakenByTheModemAndASecondCallerIsBusy) {
  const int port = free_port();
  Station& host = start_host(port);
  SocketCaller caller;
  ASSERT_TRUE(caller.dial(port));
  ASSERT_TRUE(caller.wait_for("User ID:  ")) << caller.heard() << host.quorin.screen();
  using namespace std::string_literals;  // the window size holds NULs
  const std::string will_naws = "\xFF\xFB\x1F", naws = "\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"s;
  caller.type("an" + will_naws + naws + "n\r");
  ASSERT_TRUE(caller.wait_for("Password: ")) << caller.heard();
  caller.type("sec\xFF\xFD\x03ret\r");
  ASSERT_TRUE(caller.wait_for("Remote command: ")) << caller.heard() << host.quorin.screen();
  SocketCaller second;
  ASSERT_TRUE(second.dial(port));
  EXPECT_TRUE(second.wait_for("The line is busy with another call; try again later.")) << second.heard();
  EXPECT_TRUE(second.hung_up_by_host());
  caller.type("BYE\r");
  EXPECT_TRUE(caller.wait_for("Goodbye...")) << caller.heard();
  EXPECT_TRUE(caller.hung_up_by_host());
  stop_host(host);
}

// A file the caller sends that the disk cannot take fails with the sender told (CAN), and the
// host goes on with the call. (A level-2 caller: below it, a link out of the callers' folder is
// refused before anything is received.)
TEST_F(RemoteHost, AFullDiskWhileTheCallerSendsEndsTheReceiveAndTheCallGoesOn) {
  const int port = free_port();
  Station& host = start_host(port, ",raw", {{"ANN", "SECRET", "2"}});
  std::filesystem::create_symlink("/dev/full", host.work / "FULL.BIN");
  write_file(host.far / "FULL.BIN", random_bytes(50000, 7));
  SocketCaller caller;
  ASSERT_TRUE(caller.dial(port));
  ASSERT_TRUE(caller.log_in("ann", "secret")) << caller.heard() << host.quorin.screen();
  caller.type("RXC FULL.BIN\r");
  ASSERT_TRUE(caller.wait_for("ready to receive")) << caller.heard() << host.quorin.screen();
  ASSERT_TRUE(host.peer.start_on(caller.fd(), "sx", {"FULL.BIN"}, host.far));
  EXPECT_NE(host.peer.wait(seconds_for(50000)), 0) << "sx was told the file did not arrive";
  ASSERT_TRUE(caller.wait_for("Remote command: ")) << caller.heard() << host.quorin.screen();
  caller.type("BYE\r");
  EXPECT_TRUE(caller.wait_for("Goodbye...")) << caller.heard();
  EXPECT_TRUE(caller.hung_up_by_host());
  stop_host(host);
}

// The host hangs up on a callback user and, after its minute, dials the user's number, which the
// built-in modem's phone book maps to the caller's own listen= port; the caller's modem answers and
// the caller logs in again.
TEST_F(RemoteHost, ACallbackUserIsCalledBackOnTheirOwnPortAndLogsInAgain) {
  const int host_port = free_port(), caller_port = free_port();
  Station& host = add_station("callback-host");
  write_file(host.home / "QUORIN.SEC", security_file({{"CAL", "PW", "1", "Y", "555-1234"}}));
  std::ofstream(host.home / "PHONES.TXT") << "5551234 127.0.0.1:" << caller_port << "\n";
  ASSERT_TRUE(host.start_daemon(
      {"--com1", "modem,listen=" + std::to_string(host_port) + ",phonebook=" + (host.home / "PHONES.TXT").string()}));
  ASSERT_TRUE(host.start_quorin({"!"}));
  ASSERT_TRUE(host.quorin.shows("Terminal Active", 20.0)) << host.quorin.screen();
  host.quorin.command("REMOTE");
  ASSERT_TRUE(host.quorin.shows("Awaiting Call", 20.0)) << host.quorin.screen();

  Station& caller = add_station("callback-caller");
  std::ofstream(caller.work / "LOGIN.CMD")
      << "DIAL \"127.0.0.1:" << host_port << "\"\n"
      << wait_then("User ID:", "PRINT \"cal\"") << wait_then("Password:", "PRINT \"pw\"")
      << wait_then("call you back", "HANGUP") << "PRINT \"ATS0=1\"\n"
      << "#IFNOT (WAIT \"User ID:\" 120 120) #GOTO FAIL\n"
      << "PRINT \"cal\"\n"
      << wait_then("Password:", "PRINT \"pw\"") << wait_then("Remote command:", "PRINT \"BYE\"")
      << wait_then("Goodbye", "EXIT") << ":FAIL\n"
      << "HANGUP\n";
  ASSERT_TRUE(caller.start_daemon({"--com1", "modem,listen=" + std::to_string(caller_port)}));
  ASSERT_TRUE(caller.start_quorin({"LOGIN.CMD"}));
  EXPECT_EQ(caller.quorin.wait_exit(kCallSeconds), 0) << caller.quorin.screen() << host.quorin.screen();
  stop_host(host);
  const Bytes sec = read_file(host.home / "QUORIN.SEC");
  EXPECT_EQ(number_at(sec, sec_user_at(0), kSecAccesses), 2u) << "the first call and the one called back";
}

// The same through the real telnet client, as a caller at a Linux prompt runs it: the host's modem
// speaks telnet (binary both ways), and the caller's lrzsz talks through telnet's standard input and
// output while the script pauses.
TEST_F(RemoteHost, LrzszThroughTheTelnetClientMovesFilesWithTheHostsSzAndRz) {
  const int port = free_port();
  Station& host = start_host(port);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  LrzszProcess telnet;
  ASSERT_TRUE(telnet.start_on(pair[0], "telnet", {"-8", "-E", "-L", "127.0.0.1", std::to_string(port)}, host.far));
  ::close(pair[0]);
  SocketCaller caller;
  caller.adopt(pair[1]);
  ASSERT_TRUE(caller.log_in("ann", "secret")) << caller.heard() << host.quorin.screen();
  ASSERT_NO_FATAL_FAILURE(move_files_with_lrzsz(host, caller, random_bytes(250000, 21), random_bytes(150000, 22)));
  EXPECT_EQ(telnet.wait(10.0), 0) << telnet.log();
  stop_host(host);
}

}  // namespace
}  // namespace quorin::test

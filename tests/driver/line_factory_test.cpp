/*
 * Checks how make_line turns a line's text into a line object, without any daemon running. A bad
 * text must give null and an error that names the fault. A good one must give a line and leave the
 * warning empty. A serial device that is absent falls between the two, giving a line together with
 * a warning. The last test keeps one listening modem alive so that a second one collides with it
 * on a real port.
 */
#include <gtest/gtest.h>

#include "driver/daemon/line.h"
#include "driver/daemon/line_modem.h"

namespace quorin::driver {
namespace {

struct BadSpec {
  const char* line_text;
  // Matched as a substring, so a row can leave out the rest of the message.
  const char* error_has;
};

// Ports are tried on both sides of the 1 to 65535 range, with 0 and 99999, and the long ttype=
// name has 41 characters. The last row does a real lookup; .invalid is a reserved top-level
// domain, so the name cannot exist.
const BadSpec kBadSpecs[] = {
    {"xyz", "unknown line type 'xyz' (expected tty:DEVICE, pty[,dcd], tcp:HOST:PORT or modem[,OPTIONS])"},
    {"", "unknown line type ''"},
    {"modemx", "unknown line type 'modemx'"},
    {"modem,speed=9600", "unknown modem option 'speed=9600'"},
    {"modem,listen=", "listen= needs [ADDR:]PORT"},
    {"modem,listen=99999", "listen= needs [ADDR:]PORT"},
    {"modem,listen=host", "listen= needs [ADDR:]PORT"},
    {"modem,raw", "the raw option is for answering: give listen=PORT with it"},
    {"modem,phonebook=", "phonebook= needs a FILE"},
    {"modem,phonebook=/does/not/exist", "cannot read the phone book '/does/not/exist'"},
    {"serial:/dev/ttyS0", "unknown line type 'serial'"},
    {"tty:", "no device after tty:"},
    {"tty:/dev/null", "line 'tty:/dev/null': cannot open: not a terminal"},
    {"tty:/", "cannot open: Is a directory"},
    {"modem,ttype=", "ttype= needs a terminal type name"},
    {"modem,ttype=VT 100", "ttype= needs a terminal type name"},
    {"modem,ttype=\xff", "ttype= needs a terminal type name"},
    {"modem,ttype=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDE", "ttype= needs a terminal type name"},
    {"pty,carrier", "unknown pty option 'carrier'"},
    {"tcp:host", "expected tcp:HOST:PORT"},
    {"tcp:host:99999", "port must be a number from 1 to 65535"},
    {"tcp:host:0", "port must be a number from 1 to 65535"},
    {"tcp:host:23x", "port must be a number from 1 to 65535"},
    {"tcp:host:", "port must be a number from 1 to 65535"},
    {"tcp::23", "no host"},
    {"tcp:[::1:23", "missing ']'"},
    {"tcp:[::1]23", "expected tcp:[ADDRESS]:PORT"},
    {"tcp:::1:23", "IPv6 address goes in brackets"},
    {"tcp:no-such-host.invalid:23", "cannot resolve 'no-such-host.invalid'"},
};

TEST(LineFactory, BadSpecsGetAClearError) {
  for (const auto& c : kBadSpecs) {
    // Names the failing row, since the expectations below are shared by the whole table.
    SCOPED_TRACE(c.line_text);
    std::string error;
    EXPECT_EQ(make_line(c.line_text, error), nullptr);
    EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
  }
}

TEST(LineFactory, GoodSpecsMakeLines) {
  // No server is started for the tcp specs, so a line must be made even when nobody answers. Port
  // 0 lets the system choose a free port, which avoids clashes with other programs.
  for (const char* line_text : {"pty", "pty,dcd", "tcp:127.0.0.1:23", "tcp:[::1]:2323", "modem", "modem,pace",
                                "modem,listen=127.0.0.1:0,raw,pace", "modem,ttype=xterm-256color"}) {
    SCOPED_TRACE(line_text);
    std::string error, warning;
    EXPECT_NE(make_line(line_text, error, &warning), nullptr) << error;
    EXPECT_EQ(warning, "");
  }
}

// A serial device that is not plugged in yet is waited for, and the user is told so.
TEST(LineFactory, AbsentDeviceIsAwaitedWithAWarning) {
  std::string error, warning;
  // Unlike /dev/null, which exists but is refused as no terminal, a missing path still yields a
  // line.
  EXPECT_NE(make_line("tty:/dev/does-not-exist", error, &warning), nullptr) << error;
  EXPECT_EQ(warning, "/dev/does-not-exist is not there; waiting for it to appear");
}

}  // namespace
}  // namespace quorin::driver

namespace quorin::driver {
namespace {

TEST(LineFactory, ModemListeningPortInUseIsAClearError) {
  std::string error;
  // Must stay in scope to the end: it holds the port that the second modem asks for.
  auto first = make_line("modem,listen=127.0.0.1:0", error);
  ASSERT_TRUE(first) << error;
  // The spec said port 0, so the number really bound has to be read back from the line.
  const std::string port = std::to_string(dynamic_cast<ModemLine&>(*first).listen_port());
  EXPECT_EQ(make_line("modem,listen=" + port, error), nullptr);
  EXPECT_EQ(error, "line 'modem,listen=" + port + "': cannot listen on 127.0.0.1:" + port + ": Address already in use");
}

}  // namespace
}  // namespace quorin::driver

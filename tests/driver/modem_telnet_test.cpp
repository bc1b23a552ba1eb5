// The answering side of a telnet call: what a caller's telnet commands become for the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/daemon/modem_telnet.h"

namespace quorin::driver::modem {
namespace {

constexpr uint8_t kIac = 255, kEc = 247, kAyt = 246, kIp = 244;

TEST(TelnetAnswerer, DataFFErasesInterruptsAndAnswersAreYouThere) {
  std::vector<uint8_t> to_net;
  TelnetSession session(TelnetSession::Role::Answerer, to_net);
  to_net.clear();
  std::vector<uint8_t> to_dte;
  session.from_network(std::vector<uint8_t>{'a', kIac, kIac, 'b', kIac, kEc, kIac, kIp}, to_dte, to_net);
  EXPECT_EQ(to_dte, (std::vector<uint8_t>{'a', 0xFF, 'b', 0x08, 0x03}));
  EXPECT_TRUE(to_net.empty());
  session.from_network(std::vector<uint8_t>{kIac, kAyt}, to_dte, to_net);
  EXPECT_EQ(std::string(to_net.begin(), to_net.end()), "\r\n[Yes]\r\n");

  // A caller's session (QUORIN dialled a host) passes no such command to the program.
  std::vector<uint8_t> caller_net, caller_dte;
  TelnetSession caller(TelnetSession::Role::Caller, caller_net);
  caller.from_network(std::vector<uint8_t>{kIac, kEc, kIac, kIp, 'x'}, caller_dte, caller_net);
  EXPECT_EQ(caller_dte, (std::vector<uint8_t>{'x'}));
}

}  // namespace
}  // namespace quorin::driver::modem

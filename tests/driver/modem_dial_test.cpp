/*
 * Checks the steps that lead from a dial string to a network address, each on its own. parse_dial
 * sorts the text into a number, a host with its port, or nothing usable; PhoneBook turns a number
 * into a host, port and protocol; the resolver turns a host name into addresses. Numbers meet the
 * phone book as bare digits, so both parsers must drop punctuation alike. The phone book test
 * works on a real file and the resolver test on the system's own lookup.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <fstream>

#include "driver/daemon/modem_dial.h"
#include "driver/daemon/modem_phonebook.h"
#include "driver/daemon/modem_resolver.h"
#include "line_test_util.h"
#include "support/temp_folder.h"

namespace quorin::driver::modem {
namespace {

// An Invalid row leaves host_or_digits empty and only its kind is compared. The port counts for
// Host rows alone, and a row without one expects the telnet port.
struct DialCase {
  const char* text;  // what followed ATD (or ATX4D)
  DialTarget::Kind kind;
  const char* host_or_digits;
  uint16_t port = kTelnetPort;
};

// Dial-type letter or first letter of a host: upper case T/P, or t/p before a digit, space or
// modifier, is the letter; a lower-case host name is taken whole.
const DialCase kDials[] = {
    {"T555", DialTarget::Kind::Number, "555"},
    {"P555-1234", DialTarget::Kind::Number, "5551234"},
    {"WDT555", DialTarget::Kind::Number, "555"},  // quoted W, then D and the tone number
    {" 1 (800) 555,,1234;", DialTarget::Kind::Number, "18005551234"},
    {"t555", DialTarget::Kind::Number, "555"},
    {"Tlocalhost:2323", DialTarget::Kind::Host, "localhost", 2323},
    {"T localhost", DialTarget::Kind::Host, "localhost"},
    {"Ttelnet.example.org", DialTarget::Kind::Host, "telnet.example.org"},
    {"Ptelnet.example.org", DialTarget::Kind::Host, "telnet.example.org"},
    {"Tpine.example.org:2000", DialTarget::Kind::Host, "pine.example.org", 2000},
    {"Ppine.example.org", DialTarget::Kind::Host, "pine.example.org"},
    {"telnet.example.org", DialTarget::Kind::Host, "telnet.example.org"},  // ATX4D: no letter
    {"pine.example.org:23", DialTarget::Kind::Host, "pine.example.org"},
    {"tpine.org", DialTarget::Kind::Host, "tpine.org"},
    {"t pine.org", DialTarget::Kind::Host, "pine.org"},
    {"W,Tbbs.example.org", DialTarget::Kind::Host, "bbs.example.org"},
    {"T127.0.0.1:2323", DialTarget::Kind::Host, "127.0.0.1", 2323},
    {"T[::1]:2323", DialTarget::Kind::Host, "::1", 2323},
    {"Tbbs.example.org;", DialTarget::Kind::Host, "bbs.example.org"},
    {"", DialTarget::Kind::Invalid, ""},
    {"T", DialTarget::Kind::Invalid, ""},
    {"Tbbs.example.org:0", DialTarget::Kind::Invalid, ""},
    {"Tbbs.example.org:", DialTarget::Kind::Invalid, ""},
    {"Tbad host", DialTarget::Kind::Invalid, ""},
    {"T[::1", DialTarget::Kind::Invalid, ""},
};

TEST(ModemDial, NumbersHostsAndTheDialTypeLetter) {
  for (const auto& c : kDials) {
    SCOPED_TRACE(c.text);
    // For example \" 1 (800) 555,,1234;\" loses its blanks, brackets, commas and semicolon and
    // becomes 18005551234, while \"T[::1]:2323\" loses the letter and the square brackets and
    // splits into ::1 and 2323.
    const DialTarget t = parse_dial(c.text);
    // The kind decides which fields are compared next, so a wrong one ends the test; the trace
    // above names the row.
    ASSERT_EQ(t.kind, c.kind);
    if (c.kind == DialTarget::Kind::Number) {
      EXPECT_EQ(t.digits, c.host_or_digits);
    }
    if (c.kind == DialTarget::Kind::Host) {
      EXPECT_EQ(t.host.host, c.host_or_digits);
      EXPECT_EQ(t.host.port, c.port);
    }
  }
}

TEST(ModemPhoneBook, EntriesCommentsAndErrors) {
  std::vector<PhoneEntry> entries;
  std::string error;
  // The text mixes what a hand-edited file may hold: a comment line, a comment after an entry, a
  // leading tab, a CR LF ending and an empty line. Only three of its five lines are entries.
  ASSERT_TRUE(PhoneBook::parse("# the local boards\n"
                               "555-1234  bbs.example.org        # telnet by its port\n"
                               "\t5551000 127.0.0.1:2323 raw\r\n"
                               "\n"
                               "911 [::1]:2300 telnet\n",
                               entries, error))
      << error;
  ASSERT_EQ(entries.size(), 3u);
  // The hyphen is gone, so the entry matches the digits parse_dial gives for 555-1234.
  EXPECT_EQ(entries[0].digits, "5551234");
  EXPECT_EQ(entries[0].host.host, "bbs.example.org");
  EXPECT_EQ(entries[0].host.port, 23);
  EXPECT_EQ(entries[0].protocol, Protocol::Auto);
  EXPECT_EQ(entries[1].protocol, Protocol::Raw);
  EXPECT_EQ(entries[1].host.port, 2323);
  EXPECT_EQ(entries[2].host.host, "::1");
  EXPECT_EQ(entries[2].protocol, Protocol::Telnet);

  const std::pair<const char*, const char*> bad[] = {
      {"555\n", "line 1: no host after 555"},
      {"# ok\nabc host\n", "line 2: 'abc' is not a telephone number"},
      {"555 host:99999\n", "line 1: 'host:99999' is not HOST[:PORT]"},
      {"555 host ssh\n", "line 1: 'ssh' is neither telnet nor raw"},
      {"555 host raw extra\n", "line 1: unexpected 'extra'"},
  };
  for (const auto& [text, message] : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(PhoneBook::parse(text, entries, error));
    EXPECT_EQ(error, message);
  }
}

TEST(ModemPhoneBook, FileIsReadAgainWhenItChanges) {
  const quorin::test::TempFolder dir("line_test");
  const std::string path = dir.string() + "/phones";
  PhoneBook book;
  std::string error;
  EXPECT_FALSE(book.load(path, error));
  EXPECT_NE(error.find("cannot read the phone book"), std::string::npos) << error;

  // The temporary stream is closed at the end of this statement, so the text is on file before
  // load() reads it.
  std::ofstream(path) << "555 one.example.org\n";
  ASSERT_TRUE(book.load(path, error)) << error;
  ASSERT_TRUE(book.find("555"));
  EXPECT_FALSE(book.find("556"));

  std::ofstream(path) << "556 two.example.org\n555 three.example.org:99\n";
  // refresh() takes no path: the book goes back to the file that load() was given.
  book.refresh();
  ASSERT_TRUE(book.find("556"));
  EXPECT_EQ(book.find("555")->host.host, "three.example.org");

  std::ofstream(path) << "garbage\n";  // an unusable edit keeps what worked
  book.refresh();
  EXPECT_TRUE(book.find("556"));
}

}  // namespace
}  // namespace quorin::driver::modem

namespace quorin::driver::modem {
namespace {

// The lookup the daemon uses: answered on a worker thread, announced through its descriptor.
TEST(ModemResolver, AnswersThroughItsDescriptor) {
  auto resolver = system_resolver();
  // Waits up to ten seconds for the descriptor to become readable and only then takes the answer,
  // the order a poll loop would follow.
  const auto answer = [&](const std::string& host) {
    auto lookup = resolver->lookup(host, 2323);
    pollfd p{lookup->fd(), POLLIN, 0};
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(poll(&p, 1, 10000), 1) << host;
    auto r = lookup->take();
    EXPECT_TRUE(r) << host;
    // An answer is handed out once; a second take() finds nothing.
    EXPECT_FALSE(lookup->take());
    // With no answer the caller gets an empty Resolution, so its own checks fail instead of
    // reading an empty optional.
    return r.value_or(Resolution{});
  };
  EXPECT_EQ(answer("127.0.0.1").addresses.size(), 1u);
  EXPECT_FALSE(answer("localhost").addresses.empty());
  // The .invalid domain is reserved and never resolves. A failed lookup must still signal its
  // descriptor and bring an error text.
  const Resolution none = answer("no-such-host.invalid");
  EXPECT_TRUE(none.addresses.empty());
  EXPECT_FALSE(none.error.empty());
  // An abandoned lookup cleans up after itself when its thread ends.
  resolver->lookup("localhost", 23).reset();
}

}  // namespace
}  // namespace quorin::driver::modem

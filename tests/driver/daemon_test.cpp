/*
 * Starts real quorincom daemons and drives them from three sides: DriverClient as the program, the
 * other end of a pty as the device, and the command line as the user. Bytes put in at one end are
 * compared at the other, while carrier, settings and presence are read through the client, termios
 * or the daemon's status text. Many tests turn on who reads the line: a client may hold it itself,
 * and when it passes to a child, back to the daemon or on to the next program, unread bytes must
 * arrive in order. Outcomes that take time are polled with eventually or given a short sleep.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "driver/client/driver_client.h"
#include "driver/common/protocol.h"
#include "driver/common/socket_path.h"
#include "platform/pc.h"
#include "support/daemon_fixture.h"
#include "support/temp_folder.h"

namespace quorin::driver {
namespace {

namespace fs = std::filesystem;
using test::DaemonProcess;
using test::eventually;
using test::FarEnd;

// Counts 0 to 255, times over: 4 gives 1024 bytes and 800 gives 204800. The run includes control
// codes such as Ctrl-C, XON and CR, which a terminal not in raw mode would act on or change.
std::vector<uint8_t> every_byte_value(int times = 1) {
  std::vector<uint8_t> v;
  for (int t = 0; t < times; ++t)
    for (int i = 0; i < 256; ++i) v.push_back(static_cast<uint8_t>(i));
  return v;
}

// A client of its own, for a forked child process.
struct ChildClient {
  // Declaration order matters. The client's initialiser uses gate, presence and message, and gate
  // uses clock, so they must come first; on destruction the client goes before the gate it was
  // given. Building the struct is what connects, and a null client means presence and message tell
  // why not.
  platform::RealClock clock;
  platform::IdleGate gate{clock};
  Presence presence = Presence::NotLoaded;
  std::string message;
  std::unique_ptr<DriverClient> client = DriverClient::connect(&gate, presence, message);
};

class DaemonTest : public ::testing::Test {
 protected:
  // The local p and m receive the outcome whether or not the caller wants it, and are copied out
  // on request. A null result is a valid outcome that some tests expect.
  std::unique_ptr<DriverClient> connect_client(Presence* presence = nullptr, std::string* message = nullptr) {
    Presence p;
    std::string m;
    auto c = DriverClient::connect(&gate_, p, m);
    if (presence) *presence = p;
    if (message) *message = m;
    return c;
  }
  // Reads what the client receives until `count` bytes came or a few seconds passed.
  // The client sleeps in the idle gate when nothing comes; a wake keeps the test's own limit.
  void keep_awake() { gate_.wake_at(platform::WakeSlot::Pause, clock_.monotonic_ns() + 20'000'000); }
  // May return fewer than count bytes when time runs out, so callers compare the whole vector and
  // a shortage shows as a mismatch. It takes no more than count; what is left stays for the next
  // call. The wake is set again on every round because each one covers only the next 20 ms.
  std::vector<uint8_t> receive(DriverClient& c, size_t count, double seconds = 3.0) {
    std::vector<uint8_t> got;
    eventually([&] {
      keep_awake();
      while (got.size() < count && c.receive_ready()) got.push_back(c.receive_byte());
      return got.size() >= count;
    }, seconds);
    return got;
  }
  // Waits for room before every byte. A failed ASSERT here leaves only this helper: the failure is
  // recorded, but the calling test goes on.
  void send(DriverClient& c, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      ASSERT_TRUE(eventually([&] {
        keep_awake();
        return c.transmit_ready() != 0;
      }));
      c.send_byte(b);
    }
    c.flush();
  }

  // The gate is built on the clock, so the clock is declared first. Clients are locals of the test
  // bodies, so they are gone before the gate whose address they were given.
  platform::RealClock clock_;
  platform::IdleGate gate_{clock_};
  DaemonProcess daemon_;
};

TEST_F(DaemonTest, WithoutTheDaemonTheDriverIsNotLoaded) {
  setenv("QUORINCOM_DIR", "/tmp/quorincom-nobody-here", 1);
  // Starts as the opposite of the expected value, so the check below proves that connect wrote it.
  Presence p = Presence::Loaded;
  EXPECT_EQ(connect_client(&p), nullptr);
  EXPECT_EQ(p, Presence::NotLoaded);
}

TEST_F(DaemonTest, EveryByteValuePassesBothWaysAndCarrierFollowsTheFarEnd) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty,dcd"}));
  const std::string pty = daemon_.pty_of(1);
  ASSERT_FALSE(pty.empty());
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  // Ports count from 0, so 0 is COM1. The result is 1 for a port with a line behind it and 0 for
  // one without, as with COM4 in PortMappedToNothingSaysNoDevice.
  EXPECT_EQ(client->select_port(0), 1);
  EXPECT_EQ(client->notice(), "");
  // Nobody has opened the pty yet. With dcd the carrier stands for the far end having it open.
  EXPECT_EQ(client->carrier_detect(), 0);

  FarEnd far(pty);
  ASSERT_TRUE(eventually([&] { return client->carrier_detect() != 0; }));
  // Only non-zero is required of the value, so it is remembered and compared later: after traffic,
  // and after the far end has gone and returned.
  const uint8_t up = client->carrier_detect();
  EXPECT_TRUE(client->holds_line());

  send(*client, every_byte_value(4));
  EXPECT_EQ(far.read_bytes(1024), every_byte_value(4));
  far.write_all(every_byte_value(4));
  EXPECT_EQ(receive(*client, 1024), every_byte_value(4));
  // The value stays the same while the carrier is up.
  EXPECT_EQ(client->carrier_detect(), up);

  // Closing the far end drops the carrier; opening the same pty path again must raise it without
  // any step by the client.
  far.close();
  EXPECT_TRUE(eventually([&] { return client->carrier_detect() == 0; }));
  FarEnd again(pty);
  EXPECT_TRUE(eventually([&] { return client->carrier_detect() == up; }));
}

TEST_F(DaemonTest, PlainPtyHasNoCarrierAndDtrDoesNothing) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  client->select_port(0);
  FarEnd far(daemon_.pty_of(1));
  // DTR is dropped before sending: on a plain pty the bytes must still pass, and the carrier stays
  // 0 even with the far end open.
  client->set_dtr(false);
  send(*client, {'o', 'k'});
  EXPECT_EQ(far.read_bytes(2), (std::vector<uint8_t>{'o', 'k'}));
  EXPECT_EQ(client->carrier_detect(), 0);
}

TEST_F(DaemonTest, PortMappedToNothingSaysNoDevice) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  // Port 3 is COM4, which the daemon's options do not mention.
  EXPECT_EQ(client->select_port(3), 0);
  EXPECT_EQ(client->notice(), "No Device Present: (COM4:)");
  // The rest of the settings are taken all the same, and sending never sticks.
  client->set_bit_rate(8);
  // Each of the 10000 bytes waits for transmit_ready, so a port that stopped taking bytes with no
  // device to drain them would fail here.
  send(*client, std::vector<uint8_t>(10000, 'x'));
  EXPECT_EQ(client->modem_check_status(), 0);
  // Although select_port answered 0, COM4 is the selected port and has kept the rate it was given.
  EXPECT_NE(daemon_.status().find("COM4: none (9600 8N1, selected)"), std::string::npos) << daemon_.status();
}

TEST_F(DaemonTest, SecondClientIsRefusedClearly) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto first = connect_client();
  ASSERT_NE(first, nullptr);
  Presence p;
  std::string message;
  EXPECT_EQ(connect_client(&p, &message), nullptr);
  EXPECT_EQ(p, Presence::Refused);
  EXPECT_NE(message.find("in use by another program"), std::string::npos) << message;
  // Destroying the first client frees the daemon. The next connect is tried once, without polling,
  // so the release must already count by then.
  first.reset();
  EXPECT_NE(connect_client(), nullptr);
}

// A program built for another version of the daemon is told so, not served wrongly.
TEST_F(DaemonTest, ProgramOfAnotherVersionIsRefusedClearly) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  // Speaks the protocol over a bare socket, since DriverClient would introduce itself with this
  // build's own version.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket_path();
  // The size plus one copies the terminating zero as well; the path must fit in sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::vector<uint8_t> hello, out;
  // The greeting is a 16-bit number followed by the 32-bit process id. The 1 is what the daemon
  // answers with kOtherVersion.
  wire::put16(hello, 1);
  wire::put32(hello, static_cast<uint32_t>(getpid()));
  wire::append_frame(out, wire::Msg::Hello, hello);
  ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
  std::vector<uint8_t> in;
  std::optional<wire::Frame> frame;
  // A stream socket may deliver the answer in pieces. Bytes gather in the buffer and take_frame is
  // tried again on all of them until one whole frame is there; recv returns -1 while nothing
  // waits, which the n > 0 test skips. Nothing is removed from the buffer, so used starts at 0
  // each time.
  eventually([&] {
    uint8_t buf[512];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) in.insert(in.end(), buf, buf + n);
    size_t used = 0;
    bool bad = false;
    frame = wire::take_frame(in, used, bad);
    return frame.has_value();
  });
  // Closed before the ASSERT, which would otherwise leave the test with the socket still open.
  close(fd);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->type, wire::Msg::Refused);
  EXPECT_EQ(std::string(frame->payload.begin(), frame->payload.end()), wire::kOtherVersion);
  // The line stays free for a program of this version.
  EXPECT_NE(connect_client(), nullptr);
}

TEST_F(DaemonTest, SettingsAndPortAreKeptBetweenPrograms) {
  const quorin::test::TempFolder temp("quorin-tty");
  // The link gives the pty's slave a name inside the temporary folder, and the daemon opens it
  // through that name as a tty line.
  const fs::path link = temp / "modem";
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // Non-blocking, so the read inside eventually returns at once when nothing has come and the time
  // limit still works.
  fcntl(master, F_SETFL, O_NONBLOCK);
  fs::create_symlink(name, link);
  ASSERT_TRUE(daemon_.start({"--com1", "pty", "--com3", "tty:" + link.string()}));
  {
    // The block ends this client's life, which frees the daemon for the second one.
    auto first = connect_client();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->select_port(2), 1);
    first->set_bit_rate(8);     // 9600
    first->set_word_length(2);  // 7 bits
    first->set_parity(2);       // even
    first->set_stop_bits(1);    // two
  }
  // Selects no port and sets nothing. Its bytes reach the master only if the daemon has kept COM3
  // from the first client.
  auto second = connect_client();
  ASSERT_NE(second, nullptr);
  send(*second, {'h', 'i'});
  uint8_t buf[2] = {};
  ASSERT_TRUE(eventually([&] { return read(master, buf, 2) == 2; }));
  EXPECT_EQ(buf[0], 'h');
  termios t{};
  // Settings belong to the terminal and not to one descriptor, so the test's own slave shows what
  // was set through the daemon's.
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  // A pseudo-terminal keeps 8 bits without parity whatever it is told; the rest shows.
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // The status text shows the word length and parity that were asked for, which the pty itself
  // does not keep.
  EXPECT_NE(daemon_.status().find("(9600 7E2, selected)"), std::string::npos) << daemon_.status();
  // The daemon stops first, while its terminal still exists.
  daemon_.stop();
  close(master);
  close(slave);
}

TEST_F(DaemonTest, CallClockGivesTheLengthOfTheCall) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  // Ending a call that was never started gives zero instead of an error.
  EXPECT_EQ(client->call_clock(kCallEnd), (CallLength{0, 0, 0}));
  client->call_clock(kCallStart);
  // 1100 ms is one whole second with a margin; the length counts whole seconds, so the result is
  // 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(client->call_clock(kCallEnd), (CallLength{0, 0, 1}));
  // The first kCallEnd has used up the start, so a second one gives zero again.
  EXPECT_EQ(client->call_clock(kCallEnd), (CallLength{0, 0, 0}));
}

TEST_F(DaemonTest, FlushReceiveDiscardsWhatIsQueuedEverywhere) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  client->select_port(0);
  FarEnd far(daemon_.pty_of(1));
  // More than the pty holds: the far end waits for the program, which waits reading nothing.
  std::atomic<bool> written = false;
  // write_all cannot finish until someone drains the pty, so it runs in its own thread while the
  // test thread keeps the client going. The flag is atomic because both threads use it.
  std::thread writer([&] {
    far.write_all(std::vector<uint8_t>(20000, 'o'));
    written = true;
  });
  // Blocking in the gate lets the client draw bytes from the line without the test reading one.
  // The wait ends when the writer is done and something is ready to read.
  ASSERT_TRUE(eventually([&] {
    keep_awake();
    gate_.block();
    return client->receive_ready() != 0 && written;
  }));
  writer.join();
  EXPECT_TRUE(client->holds_line());
  // Gives the last bytes still on their way time to arrive, so that they too are queued when the
  // flush comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  client->flush_receive();
  far.write_text("new");
  // One leftover 'o' would come before "new" and spoil the match; the later check that nothing is
  // ready shows that nothing follows it either.
  EXPECT_EQ(receive(*client, 3), (std::vector<uint8_t>{'n', 'e', 'w'}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(client->receive_ready(), 0);
}

TEST_F(DaemonTest, PrinterFileTakesTheBytes) {
  const quorin::test::TempFolder temp("quorin-prn");
  const fs::path out = temp / "printer.txt";
  ASSERT_TRUE(daemon_.start({"--com1", "pty", "--printer", out.string()}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  EXPECT_NE(client->printer_ready(), 0);
  EXPECT_NE(client->printer_byte('P'), 0);
  EXPECT_NE(client->printer_byte('\n'), 0);
  // The file is read while the client is still connected, so each byte must have reached it
  // without waiting for a close. The newline arrives as it was sent, with no carriage return
  // added.
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "P\n");
}

// GATEKEEP prints while QUORIN holds the line: the printer-only client reaches the printer and
// nothing of the line, and leaving takes nothing from the holder.
TEST_F(DaemonTest, APrinterOnlyClientPrintsBesideTheLinesHolder) {
  const quorin::test::TempFolder temp("quorin-prn-only");
  const fs::path out = temp / "printer.txt";
  ASSERT_TRUE(daemon_.start({"--com1", "pty", "--printer", out.string()}));
  auto holder = connect_client();
  ASSERT_NE(holder, nullptr);
  holder->select_port(0);
  FarEnd far(daemon_.pty_of(1));
  Presence presence = Presence::NotLoaded;
  std::string message;
  auto printer = DriverClient::connect_printer(&gate_, presence, message);
  // Connects while the holder is still there. An ordinary second client would be refused, as
  // SecondClientIsRefusedClearly shows.
  ASSERT_NE(printer, nullptr) << message;
  EXPECT_NE(printer->printer_ready(), 0);
  EXPECT_NE(printer->printer_byte('G'), 0);
  EXPECT_NE(printer->printer_byte('K'), 0);

  far.write_text("abc");
  // Lets "abc" arrive first, so that the printer client's flush would have something to lose if it
  // reached the line.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint8_t zz[] = {'z', 'z'};
  // Each call up to the flush would disturb the holder if it took effect: "zz" would go out,
  // flush_receive would discard "abc", set_dtr would drop the line's DTR and select_port would
  // move it to COM2.
  printer->send_bytes(zz);
  printer->flush_receive();
  printer->set_dtr(false);
  EXPECT_EQ(printer->select_port(1), 0);
  printer->flush();
  EXPECT_EQ(printer->receive_ready(), 0);
  EXPECT_EQ(receive(*holder, 3), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // Leaving is checked on its own: the holder must still receive and send afterwards.
  printer.reset();
  far.write_text("d");
  EXPECT_EQ(receive(*holder, 1), (std::vector<uint8_t>{'d'}));
  const uint8_t ok[] = {'o', 'k'};
  holder->send_bytes(ok);
  holder->flush();
  EXPECT_EQ(far.read_bytes(2), (std::vector<uint8_t>{'o', 'k'}));  // the line kept DTR, and "zz" never went

  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "GK");
}

TEST_F(DaemonTest, WithoutAPrinterItIsNotReady) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  // No printer was named at start, so the state and the byte are both answered with 0, and the
  // call returns instead of waiting.
  EXPECT_EQ(client->printer_ready(), 0);
  EXPECT_EQ(client->printer_byte('x'), 0);
}

// A child started between call_clock 2 and 3 gets the line, unread bytes first; a stranger
// does not; the parent carries on after 3 with what the child left unread.
TEST_F(DaemonTest, HandOverToAChildAndBack) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto parent = connect_client();
  ASSERT_NE(parent, nullptr);
  parent->select_port(0);
  FarEnd far(daemon_.pty_of(1));
  far.write_text("abcd");
  // Takes only the first byte, so "bcd" is still unread when the line is handed over.
  ASSERT_EQ(receive(*parent, 1), (std::vector<uint8_t>{'a'}));
  EXPECT_TRUE(parent->holds_line());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // From here the parent gives up the line, and only its descendants may connect.
  parent->call_clock(kChildStarts);
  EXPECT_FALSE(parent->holds_line());

  // A process that is not our descendant: its parent ends, so it is re-parented.
  int verdict[2];
  ASSERT_EQ(pipe(verdict), 0);
  const pid_t middle = fork();
  if (middle == 0) {
    // Forks twice so that the process in the middle can end at once and leave its child without an
    // ancestor in this test.
    if (fork() == 0) {
      // By the time the sleep is over the middle process has ended and the new parent is in place;
      // connecting earlier could still look like a descendant's call.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ChildClient stranger;
      // One letter tells the outcome: A for let in, R for refused, N for no connection for another
      // reason.
      const char answer = stranger.client ? 'A' : (stranger.presence == Presence::Refused ? 'R' : 'N');
      (void)!write(verdict[1], &answer, 1);
      _exit(0);
    }
    _exit(0);
  }
  waitpid(middle, nullptr, 0);
  char answer = 0;
  // Waits for the stranger through the pipe, because waitpid covers only the process in the
  // middle.
  ASSERT_EQ(read(verdict[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'R');

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    ChildClient child_client;
    auto& mine = child_client.client;
    // The text reports how far the child came: "?" means it could not connect, and a trailing "!"
    // means it never got to hold the line. Plain "bc" therefore says that both steps worked.
    std::string got = "?";
    if (mine) {
      got.clear();
      eventually([&] {
        child_client.gate.wake_at(platform::WakeSlot::Pause, child_client.clock.monotonic_ns() + 20'000'000);
        // One byte a round and a stop at two, so that 'd' is left for the parent.
        if (mine->receive_ready()) got += static_cast<char>(mine->receive_byte());
        return got.size() >= 2;
      });
      // Once the parent's bytes are all here, the child reads the line itself.
      if (!eventually([&] {
            // Called for its effect and not its result: it gives the client the occasion to take
            // over the line.
            mine->receive_ready();
            return mine->holds_line();
          }))
        got += "!";
      // Leaving returns what it did not read to the line.
      mine.reset();
    }
    (void)!write(report[1], got.data(), got.size());
    // _exit runs no destructors, which is why the client had to be reset by hand for its unread
    // byte to go back.
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  char buf[8] = {};
  const ssize_t n = read(report[0], buf, sizeof(buf));
  // A failed read gives -1, which would turn into a huge length as size_t; max makes it an empty
  // string.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))), "bc");

  // Comes after waitpid, so the child has already returned what it did not use. The 'd' then
  // stands before the new "xyz".
  parent->call_clock(kChildEnded);
  far.write_text("xyz");
  EXPECT_EQ(receive(*parent, 4), (std::vector<uint8_t>{'d', 'x', 'y', 'z'}));
  // The parent holds the line again only after a while, so it is polled, with receive_ready giving
  // the client its occasion.
  EXPECT_TRUE(eventually([&] {
    parent->receive_ready();
    return parent->holds_line();
  }));
  for (int fd : {verdict[0], verdict[1], report[0], report[1]}) close(fd);
}

// A program that runs another while much is unread, more than the port's own queue holds: the
// child gets all of it, first.
TEST_F(DaemonTest, EveryUnreadByteReachesTheChild) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  auto parent = connect_client();
  ASSERT_NE(parent, nullptr);
  parent->select_port(0);
  FarEnd far(daemon_.pty_of(1));
  // 800 rounds of 256 values make 204800 bytes. Because the values run in sequence, a lost,
  // doubled or swapped piece changes the comparison.
  std::vector<uint8_t> sent = every_byte_value(800);  // 200 KiB
  std::atomic<bool> written = false;
  std::thread writer([&] {
    far.write_all(sent);
    written = true;
  });
  // The parent uses up the first byte, a 0, so the child's share begins at the second.
  ASSERT_EQ(receive(*parent, 1), std::vector<uint8_t>{0});
  // The rest fills the parent's ring before the hand-over: it waits, reading nothing.
  ASSERT_TRUE(eventually([&] {
    keep_awake();
    gate_.block();
    return written.load();
  }, 10.0));
  // Joined before the fork below, since a forked child has only the thread that called fork.
  writer.join();
  // The writer may finish with its last bytes still in the pty. A pause and one more pass through
  // the gate let the parent take those in too.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  keep_awake();
  gate_.block();
  parent->call_clock(kChildStarts);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    ChildClient child_client;
    std::vector<uint8_t> got;
    if (child_client.client) {
      eventually([&] {
        child_client.gate.wake_at(platform::WakeSlot::Pause, child_client.clock.monotonic_ns() + 20'000'000);
        while (child_client.client->receive_ready()) got.push_back(child_client.client->receive_byte());
        // 204799 bytes are expected, one less than were sent, because the parent took the first.
        return got.size() >= sent.size() - 1;
      }, 10.0);
    }
    // The form of equal with both ends compares lengths as well, so missing or extra bytes give N.
    const char verdict = std::equal(got.begin(), got.end(), sent.begin() + 1, sent.end()) ? 'Y' : 'N';
    (void)!write(report[1], &verdict, 1);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  char verdict = 0;
  EXPECT_EQ(read(report[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, 'Y');
  parent->call_clock(kChildEnded);
  close(report[0]);
  close(report[1]);
}

// While a program holds a pty line it reads and writes the line itself; when it leaves, the
// daemon reads on from the first byte it did not take, and the next program gets the rest.
TEST_F(DaemonTest, AHeldLineGoesBackWholeWhenTheProgramLeaves) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  // Opened before any client and kept open throughout, so the pty stays the same while programs
  // come and go.
  FarEnd far(daemon_.pty_of(1));
  {
    auto first = connect_client();
    ASSERT_NE(first, nullptr);
    first->select_port(0);
    // Checked without polling: select_port returns with the line already in the client's hands.
    ASSERT_TRUE(first->holds_line());
    EXPECT_NE(daemon_.status().find("reading the line itself"), std::string::npos) << daemon_.status();
    far.write_text("abc");
    EXPECT_EQ(receive(*first, 3), (std::vector<uint8_t>{'a', 'b', 'c'}));
    send(*first, {'x', 'y', 'z'});
    EXPECT_EQ(far.read_bytes(3), (std::vector<uint8_t>{'x', 'y', 'z'}));
    // Some read and not used, some still in the kernel when it goes, one byte sent last.
    far.write_text("12345");
    // Takes two of the five bytes, so "345" has to find its way back when the client leaves.
    EXPECT_EQ(receive(*first, 2), (std::vector<uint8_t>{'1', '2'}));
    const uint8_t last[] = {'!'};
    // Sent with no flush and just before the client is destroyed, so leaving must not lose it.
    first->send_bytes(last);
  }
  EXPECT_EQ(far.read_bytes(1), (std::vector<uint8_t>{'!'}));
  // Written while no program is connected. The daemon has to read these itself and queue them
  // behind what came back.
  far.write_text("678");
  EXPECT_EQ(daemon_.status().find("reading the line itself"), std::string::npos) << daemon_.status();
  auto next = connect_client();
  ASSERT_NE(next, nullptr);
  // "345" was returned and "678" came later, in that order. The empty check after it shows that no
  // byte was delivered twice.
  EXPECT_EQ(receive(*next, 6), (std::vector<uint8_t>{'3', '4', '5', '6', '7', '8'}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(next->receive_ready(), 0);
}

// The modem emulator speaks telnet and AT commands on the line: it stays in the daemon.
TEST_F(DaemonTest, TheModemEmulatorIsNotHandedOver) {
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  client->select_port(0);
  send(*client, {'A', 'T', '\r'});
  // Asks for four bytes but needs only one: any answer shows that the emulator replied.
  EXPECT_NE(receive(*client, 4).size(), 0u);
  EXPECT_FALSE(client->holds_line());
}

// The far end's last words before it hangs up reach the program before the carrier drops, as
// they do through the daemon.
TEST_F(DaemonTest, OnAHeldLineTheLastBytesComeBeforeTheCarrierDrops) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty,dcd"}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  client->select_port(0);
  // Held by pointer so that the far end can hang up in the middle of the test.
  auto far = std::make_unique<FarEnd>(daemon_.pty_of(1));
  ASSERT_TRUE(eventually([&] { return client->carrier_detect() != 0; }));
  ASSERT_TRUE(client->holds_line());
  // Here this is plain data typed by the far end. No modem is on this line, so the drop itself
  // comes from the pty being closed.
  far->write_text("NO CARRIER");
  far.reset();
  // The drop is seen, then the bytes still wait to be read: the carrier holds until they are.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // One pass through the gate lets the client notice the hang-up while all ten bytes are still
  // unread.
  keep_awake();
  gate_.block();
  EXPECT_NE(client->carrier_detect(), 0);
  const std::vector<uint8_t> got = receive(*client, 10);
  EXPECT_EQ(std::string(got.begin(), got.end()), "NO CARRIER");
  // Checked once and at once: reading the tenth byte is what lets the drop show.
  EXPECT_EQ(client->carrier_detect(), 0);
  // Nobody on the far end: what is sent goes nowhere, and nothing spins.
  send(*client, {'?'});
  // A new far end on the same pty raises the carrier, and the line works in both directions of
  // time: the earlier hang-up leaves nothing behind that stops "hi".
  FarEnd again(daemon_.pty_of(1));
  EXPECT_TRUE(eventually([&] { return client->carrier_detect() != 0; }));
  again.write_text("hi");
  EXPECT_EQ(receive(*client, 2), (std::vector<uint8_t>{'h', 'i'}));
}

// A program killed while it holds the line: the daemon takes the line back with the call up,
// and the next program is served from the byte the dead one had not read.
TEST_F(DaemonTest, AProgramThatDiesHoldingTheLineLeavesTheCallUp) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty,dcd"}));
  FarEnd far(daemon_.pty_of(1));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child connects for itself after the fork, so killing it ends a real program and not a
    // copy of the test's client.
    ChildClient holder;
    if (!holder.client) _exit(1);
    holder.client->select_port(0);
    std::string got;
    eventually([&] {
      holder.gate.wake_at(platform::WakeSlot::Pause, holder.clock.monotonic_ns() + 20'000'000);
      while (holder.client->receive_ready()) got += static_cast<char>(holder.client->receive_byte());
      return got == "hi";
    });
    // H needs both the text and the line in the child's own hands; otherwise the kill would not
    // test a holder's death.
    const char verdict = got == "hi" && holder.client->holds_line() ? 'H' : 'N';
    (void)!write(report[1], &verdict, 1);
    // Keeps the process alive and holding until SIGKILL, which runs no destructors, so the daemon
    // gets no farewell and must notice the death itself.
    for (;;) pause();
  }
  far.write_text("hi");
  char verdict = 0;
  ASSERT_EQ(read(report[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, 'H');
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Written when the holder is dead and reaped, so only the daemon can pick it up.
  far.write_text("after");
  EXPECT_TRUE(eventually([&] { return daemon_.status().find("carrier") != std::string::npos; }));
  auto next = connect_client();
  ASSERT_NE(next, nullptr);
  // The carrier is up from the first moment, without polling: the new program joins the call that
  // was going on.
  EXPECT_NE(next->carrier_detect(), 0);
  const std::vector<uint8_t> got = receive(*next, 5);
  EXPECT_EQ(std::string(got.begin(), got.end()), "after");
  // First the bytes kept by the daemon are read, then the line passes to this client, which may
  // take a few rounds.
  EXPECT_TRUE(eventually([&] {
    next->receive_ready();
    return next->holds_line();
  }));
  close(report[0]);
  close(report[1]);
}

TEST_F(DaemonTest, AClientThatDiesLeavesTheDaemonServing) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  const pid_t child = fork();
  if (child == 0) {
    ChildClient sender;
    if (!sender.client) _exit(1);
    sender.client->select_port(0);
    // Sends without pause, so the kill is likely to land in the middle of traffic.
    for (;;) {
      if (sender.client->transmit_ready()) sender.client->send_byte('s');
    }
  }
  // Some bytes have arrived, so the sender is connected and busy before it is killed.
  ASSERT_FALSE(far.read_bytes(100).empty());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::vector<uint8_t> drain;
  // Reads until 0.2 seconds pass in silence. Any 's' still under way would otherwise come ahead of
  // the '!' checked below.
  do {
    drain = far.read_bytes(1 << 20, 0.2);
  } while (!drain.empty());
  auto next = connect_client();
  ASSERT_NE(next, nullptr);
  send(*next, {'!'});
  EXPECT_EQ(far.read_bytes(1), (std::vector<uint8_t>{'!'}));
}

// A pty standing in for a USB serial adapter: its slave is the device behind a link that is
// there while it is plugged in.
struct FakeUsbDevice {
  // The link's path is made from folder, which is declared first and so already exists.
  explicit FakeUsbDevice(const std::string& tag) : folder(tag), link(folder / "ttyUSB0") {}
  ~FakeUsbDevice() {
    // Harmless when already unplugged: removing a link that is not there is no error, and master
    // is then -1.
    unplug();
    if (slave >= 0) close(slave);
  }
  // A new device; the test holds its slave open too when `keep_slave` (to read its settings).
  bool plug(bool keep_slave) {
    char name[128];
    // Lets go of the slave of an earlier device before taking a new pair. The link must be gone by
    // now, because create_symlink throws when the name is taken; that is, unplug comes before the
    // next plug.
    if (slave >= 0) close(slave);
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    // With the test's copy closed, only the daemon or a client has the slave open.
    if (!keep_slave) {
      close(slave);
      slave = -1;
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    fs::create_symlink(name, link);
    return true;
  }
  // The device node goes, then the device.
  void unplug() {
    fs::remove(link);
    if (master >= 0) close(master);
    // Marks it closed, so that a second unplug does not close a descriptor number that has since
    // been given to something else.
    master = -1;
  }
  std::string line() const { return "tty:" + link.string(); }
  quorin::test::TempFolder folder;
  fs::path link;
  int master = -1, slave = -1;
};

TEST_F(DaemonTest, UnpluggedDeviceIsReportedAndComesBackWithItsSettings) {
  FakeUsbDevice usb("quorin-usb");
  ASSERT_TRUE(usb.plug(false));
  ASSERT_TRUE(daemon_.start({"--com1", usb.line()}));
  {
    // Gone at the end of the block, so it is the daemon and not a client that meets the
    // unplugging.
    auto client = connect_client();
    ASSERT_NE(client, nullptr);
    client->select_port(0);
    client->set_bit_rate(7);  // 4800
  }
  usb.unplug();
  EXPECT_TRUE(eventually([&] { return daemon_.status().find("device gone") != std::string::npos; }))
      << daemon_.status();
  // Linux usually counts 100 ticks a second, so a busy loop would add about 50 in these 500 ms.
  // The limit of 2 leaves room for the status call and ordinary wake-ups.
  const long cpu_before = daemon_.cpu_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(daemon_.cpu_ticks() - cpu_before, 2) << "the daemon spins on the hung-up device";

  ASSERT_TRUE(usb.plug(true));
  EXPECT_TRUE(eventually([&] { return daemon_.status().find("device gone") == std::string::npos; }, 8.0))
      << daemon_.status();
  termios t{};
  ASSERT_EQ(tcgetattr(usb.slave, &t), 0);
  // The device is a new pty that nobody has set up, so 4800 can only come from the daemon applying
  // the kept settings.
  EXPECT_EQ(cfgetospeed(&t), B4800);
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  send(*client, {'b', 'a', 'c', 'k'});
  uint8_t buf[4] = {};
  EXPECT_TRUE(eventually([&] { return read(usb.master, buf, 4) == 4; }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "back");
  client.reset();
  daemon_.stop();
}

// A serial line held by the program that goes away (unplugged) is the daemon's again, which
// says so; when it is back the program holds it again, at the rate it was set to.
TEST_F(DaemonTest, AHeldSerialLineThatGoesAwayIsTakenBackAndHandedAgain) {
  FakeUsbDevice usb("quorin-held-usb");
  ASSERT_TRUE(usb.plug(false));
  ASSERT_TRUE(daemon_.start({"--com1", usb.line()}));
  auto client = connect_client();
  ASSERT_NE(client, nullptr);
  client->select_port(0);
  client->set_bit_rate(10);  // 38400
  ASSERT_TRUE(client->holds_line());
  send(*client, {'u', 'p'});
  uint8_t buf[2] = {};
  ASSERT_TRUE(eventually([&] { return read(usb.master, buf, 2) == 2; }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "up");

  // A break is the daemon's to time: the line is its own until the break is over.
  client->send_break();
  // The client has let go of the line by the time send_break returns.
  EXPECT_FALSE(client->holds_line());
  // These bytes are sent while the line is the daemon's, and must still reach the device.
  send(*client, {'b', 'k'});
  EXPECT_TRUE(eventually([&] { return read(usb.master, buf, 2) == 2; }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "bk");
  // receive_ready is called for its effect, since the client needs an occasion to take the line
  // back. The same loop is used below for losing the line and for getting it again.
  EXPECT_TRUE(eventually([&] {
    keep_awake();
    client->receive_ready();
    return client->holds_line();
  }));

  usb.unplug();
  EXPECT_TRUE(eventually([&] {
    keep_awake();
    client->receive_ready();
    return !client->holds_line();
  }));
  // Keeps the slave open, so that the rate can be read from the new device at the end.
  ASSERT_TRUE(usb.plug(true));
  EXPECT_TRUE(eventually([&] {
    keep_awake();
    client->receive_ready();
    return client->holds_line();
  }, 8.0)) << daemon_.status();
  // Writing to the master is the device talking. The same client, never reconnected, must receive
  // it.
  ASSERT_EQ(write(usb.master, "back", 4), 4);
  const std::vector<uint8_t> got = receive(*client, 4);
  EXPECT_EQ(std::string(got.begin(), got.end()), "back");
  termios t{};
  ASSERT_EQ(tcgetattr(usb.slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  client.reset();
  daemon_.stop();
}

TEST(QuorincomCommandLine, BadOptionsAreAnsweredClearly) {
  struct Case {
    std::string args;
    int status;
    std::string text;
  };
  const quorin::test::TempFolder temp("quorincom-cli");
  // A folder of its own for the socket, so a daemon running elsewhere on the machine cannot change
  // the "not resident" answers.
  const std::string dir = "QUORINCOM_DIR=" + (temp / "sock").string() + " ";
  // Status 2 goes with options that are wrong in themselves, such as an unknown or repeated one;
  // status 1 with a line that cannot be used, or with no daemon to talk to. The two spellings of
  // /dev/ptmx show that devices are compared and not their paths as typed.
  const std::vector<Case> cases = {
      {"--bogus", 2, "unknown option '--bogus'"},
      {"--com1", 2, "--com1 needs a LINE"},
      {"--com5 pty", 2, "unknown option '--com5'"},
      {"--status --com1 pty", 2, "take no other options"},
      {"--foreground --com1 serial:/dev/x", 1, "COM1: unknown line type"},
      {"--com1 pty --com1 pty", 2, "--com1 is given twice"},
      {"--com2 pty --com2=modem", 2, "--com2 is given twice"},
      {"--foreground --com2 tty:/dev/null", 1, "COM2: line 'tty:/dev/null': cannot open: not a terminal"},
      {"--foreground --com1 tty:/dev/ptmx --com3 tty:/dev/../dev/ptmx", 1, "COM1 and COM3 name the same device"},
      {"--foreground --com1 modem,ttype=", 1, "ttype= needs a terminal type name"},
      {"--status", 1, "not resident"},
      {"--unload", 1, "not resident"},
  };
  for (const auto& c : cases) {
    int status = -1;
    const std::string out = test::run_capture(dir + QUORIN_BIN_DIR "/quorincom " + c.args, &status);
    EXPECT_EQ(status, c.status) << c.args << ": " << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.args << ": " << out;
  }
}

TEST(QuorincomCommandLine, VersionAndHelpGoToStandardOutput) {
  for (const auto& [args, text] : {std::pair{"--version", "quorincom (QUORIN) 3.10\n"},
                                   std::pair{"--help", "usage: quorincom [--com1 LINE]"}}) {
    int status = -1;
    // Standard error is thrown away, so text printed there would be missing from the comparison.
    // Only the start is compared, as the help text goes on.
    const std::string out = test::run_capture(std::string("(") + QUORIN_BIN_DIR "/quorincom " + args + " 2>/dev/null)", &status);
    EXPECT_EQ(status, 0) << args;
    EXPECT_TRUE(out.starts_with(text)) << args << ": " << out;
  }
}

TEST(QuorincomCommandLine, AFolderOthersCanReachIsRefusedWithItsMend) {
  const quorin::test::TempFolder temp("quorincom-open");
  const std::string dir = (temp / "sock").string();
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // mkdir's mode is subject to the umask and chmod's is not, so this makes the mode exactly 0755.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  int status = -1;
  const std::string out =
      test::run_capture("(QUORINCOM_DIR=" + dir + " " QUORIN_BIN_DIR "/quorincom --foreground 2>&1)", &status);
  EXPECT_EQ(status, 1) << out;
  // The message must hold the whole command that mends it, with the folder's own path.
  EXPECT_NE(out.find("its mode must be 0700): chmod 700 " + dir), std::string::npos) << out;
  // The refusal comes before any socket is made in the folder.
  EXPECT_FALSE(fs::exists(dir + "/quorincom.sock"));
}

TEST(QuorincomCommandLine, StartsInTheBackgroundAndUnloads) {
  const quorin::test::TempFolder temp("quorincom-bg");
  // Not created here: the daemon makes the folder itself, and its mode is checked further down.
  const std::string dir = (temp / "sock").string();
  const std::string env = "QUORINCOM_DIR=" + dir + " ";
  int status = -1;
  const std::string warned = (temp / "warned").string();
  // The command comes back while the daemon stays in the background. Its warnings go to a file,
  // apart from the port list on standard output.
  const std::string started = test::run_capture(
      "(" + env + QUORIN_BIN_DIR "/quorincom --com2 pty --com4 tty:/dev/quorin-unplugged 2>" + warned + ")", &status);
  EXPECT_EQ(status, 0) << started;
  EXPECT_NE(started.find("COM1: none"), std::string::npos) << started;
  EXPECT_NE(started.find("COM2: pty /dev/"), std::string::npos) << started;
  std::ifstream warned_in(warned);
  const std::string warning((std::istreambuf_iterator<char>(warned_in)), std::istreambuf_iterator<char>());
  // A tty that is missing at start gives a warning and not a failure: the status above was 0.
  // Comparing the whole text also proves that nothing else was warned about.
  EXPECT_EQ(warning, "quorincom: warning: COM4: /dev/quorin-unplugged is not there; waiting for it to appear\n");
  // The second start uses the same folder and so meets the first daemon. It must fail and say how
  // to change the options.
  const std::string again =
      test::run_capture("(" + env + QUORIN_BIN_DIR "/quorincom --printer /tmp/quorin-printer.txt 2>&1)", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(again.find("already resident"), std::string::npos) << again;
  EXPECT_NE(again.find("run quorincom --unload, then start it again"), std::string::npos) << again;
  const std::string st = test::run_capture(env + QUORIN_BIN_DIR "/quorincom --status", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(st.find("pid: "), std::string::npos) << st;
  struct stat sb{};
  ASSERT_EQ(stat(dir.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  EXPECT_EQ(test::run_capture(env + QUORIN_BIN_DIR "/quorincom --unload", &status), "quorincom unloaded\n");
  EXPECT_EQ(status, 0);
  // Once unloaded, the daemon no longer answers, and --status reports that with 1.
  test::run_capture(env + QUORIN_BIN_DIR "/quorincom --status", &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace quorin::driver

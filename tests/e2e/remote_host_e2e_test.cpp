// The remote-access host against a real telnet client: quorin runs REMOTE on the built-in modem's
// listen= port, and expect drives Debian's telnet through a whole call — the greetings, a wrong
// password and the right one, FILES, SHOW, HELP, a refused system command, CHAT with the operator
// typing back, BYE — after which QUORIN.SEC holds the call.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child_launch.h"
#include "support/daemon_fixture.h"
#include "support/free_port.h"
#include "support/quorin_process.h"
#include "support/security_bytes.h"
#include "support/temp_folder.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;

// `want` fails the script with the text it waited for, so that the log says where the call broke.
constexpr const char* kCallerScript = R"(set timeout 30
proc want {text} {
  expect {
    -ex $text {}
    timeout { puts "\nTIMED OUT WAITING FOR: $text"; exit 1 }
    eof { puts "\nHUNG UP WAITING FOR: $text"; exit 2 }
  }
}
spawn telnet 127.0.0.1 [lindex $argv 0]
want "Welcome to the test board"
want "User ID:  "
send "ann\r"
want "Password: "
send "wrong\r"
want "Invalid ID/PASSWORD!"
want "User ID:  "
send "ann\r"
want "Password: "
send "secret\r"
want "Hello, member"
want "Remote command: "
send "FILES\r"
want "NOTES.TXT"
want "Total of"
want "Remote command: "
send "SHOW NOTES.TXT\r"
want "The notes' only line"
want "Remote command: "
send "HELP\r"
want "-- More --"
send "n"
want "Remote command: "
send "SYS ls\r"
want "Access Denied!"
want "Remote command: "
send "SHOW ../home/quorin.sec\r"
want "Access Denied!"
want "Remote command: "
send "CHAT\r"
want "Entering Chat!"
send "caller here"
want "operator here"
send "\033"
want "Remote command: "
send "BYE\r"
want "Goodbye..."
expect eof
exit 0
)";

// A file that cannot be opened reads as empty, so a missing one shows up as a failed comparison in
// the test, not as an exception.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// expect with the script, its transcript in a file; the exit status once it ended.
class ExpectCaller {
 public:
  // Runs when the test leaves early with the caller still going. The negative number signals the
  // whole process group, which exists because the child calls setsid(); waitpid then reaps it so
  // that no zombie stays behind.
  ~ExpectCaller() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool start(const fs::path& script, int port, const fs::path& transcript) {
    // The launch and the transcript's path are made ready before the fork, so the child is left
    // with little more than system calls before it runs expect.
    ChildLaunch launch("expect", {script.string(), std::to_string(port)});
    launch.set("TERM", "dumb");
    launch.prepare();
    const std::string out = transcript.string();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // A session of its own makes the child's pid its group id too, which the destructor's
      // kill(-pid_) depends on.
      setsid();
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = ::open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      // Closes everything above the three standard streams, including the originals just
      // duplicated, so that expect does not hold the test's own descriptors open.
      close_range(3, ~0U, 0);
      launch.exec();
    }
    return true;
  }
  // Returns -1 if the time runs out. Otherwise it is the script's own status (0 for the whole
  // call, 1 for a timeout, 2 for an early hang-up) or 128 plus the signal: 137 after SIGKILL.
  int wait(double seconds) {
    int status = -1;
    eventually([&] {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
      // Once reaped, the number may belong to another process, so it is forgotten here and the
      // destructor sends no signal to it.
      pid_ = -1;
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return true;
    }, seconds);
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Local time as MM/DD/YY, the form the last-call date is compared in; eight characters and the
// terminator fit the buffer.
std::string today() {
  const time_t now = time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%m/%d/%y", &tm);
  return text;
}

TEST(RemoteHostE2e, ATelnetCallerLogsInUsesTheCommandsChatsAndLeavesTheCallInTheSecurityFile) {
  const quorin::test::TempFolder root("quorin-remote-e2e");
  const fs::path home = root / "home", work = root / "work";
  prepare_quorin_home(home);
  fs::create_directories(work);
  const Bytes users = write_security_file(home / "QUORIN.SEC", {{"ANN", "SECRET"}});
  std::ofstream(home / "WELCOME.MSG") << "Welcome to the test board\r\n";
  std::ofstream(home / "HELLO.MSG") << "Hello, member\r\n";
  // A level-0 caller works in the callers' folder, made on first REMOTE; the operator puts a file there.
  fs::create_directories(home / "callers");
  std::ofstream(home / "callers" / "NOTES.TXT") << "The notes' only line\r\n";
  std::ofstream(root / "caller.exp") << kCallerScript;

  const int port = free_port();
  DaemonProcess daemon;
  ASSERT_TRUE(daemon.start({"--com1", "modem,listen=" + std::to_string(port)}));
  QuorinProcess host;
  ASSERT_TRUE(host.start(home, work, {"!"}, (daemon.folder() / "sock").string()));
  ASSERT_TRUE(host.shows("Terminal Active", 20.0)) << host.screen();
  host.command("REMOTE");
  ASSERT_TRUE(host.shows("Awaiting Call", 20.0)) << host.screen();

  ExpectCaller caller;
  const std::string date_before = today();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(caller.start(root / "caller.exp", port, root / "transcript.txt"));
  EXPECT_TRUE(host.shows("caller here", 60.0)) << host.screen() << slurp(root / "transcript.txt");
  host.type("operator here");
  EXPECT_EQ(caller.wait(60.0), 0) << slurp(root / "transcript.txt") << host.screen();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // The next call is awaited; ESC leaves the host.
  EXPECT_TRUE(host.shows("Awaiting Call", 20.0)) << host.screen();
  host.type("\x1b");
  EXPECT_TRUE(host.gone("Awaiting Call", 20.0)) << host.screen();
  EXPECT_TRUE(host.quit()) << host.screen();

  EXPECT_EQ(slurp(root / "transcript.txt").find("SECRET"), std::string::npos) << "no password reached the caller";
  const std::string sec = slurp(home / "QUORIN.SEC");
  const Bytes file(sec.begin(), sec.end());
  ASSERT_EQ(file.size(), users.size());
  EXPECT_EQ(number_at(file, sec_user_at(0), kSecAccesses), 1u);
  const uint32_t total_time = number_at(file, sec_user_at(0), kSecTotalTime);
  EXPECT_GE(total_time, 1u) << "the chat alone takes a second";
  EXPECT_LE(total_time, static_cast<uint32_t>(seconds) + 3) << "the call ends with the host's hang-up";
  EXPECT_EQ(number_at(file, sec_user_at(0), kSecMissed), 0u) << "the right password clears the miss";
  const std::string last_date = text_at(file, sec_user_at(0), kSecLastDate);
  EXPECT_TRUE(last_date == date_before || last_date == today()) << last_date;
}

}  // namespace
}  // namespace quorin::test

// A scripted call end to end: tmux runs `quorin CALLHOST.CMD` on the built-in modem; the command
// file dials a local TCP host, answers its login and password prompts, captures what the host
// shows after a command, hangs up and leaves. The host checks what it was sent.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "core/config_record.h"
#include "directory/directory_file.h"
#include "driver/modem_test_util.h"
#include "support/daemon_fixture.h"
#include "support/tmux_fixture.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::DaemonProcess;
using test::eventually;
using test::run_capture;

// Serves both sides of the test: the host sends it as its reply to the third answer, and the test
// looks for it in the capture file.
constexpr const char* kMotd = "Message of the day: all is well";

// Prompts in turn, each after the previous answer (a line ended by CR) has come.
class LoginHost {
 public:
  // The thread starts in the constructor body, when the members declared after thread_ (the mutex
  // and both flags) already exist for it to use.
  LoginHost() {
    thread_ = std::thread([this] {
      const int fd = listener_.accept_one(30000);
      // With no connection the thread ends here, leaving received_ empty and hung_up_ false.
      if (fd < 0) return;
      // The dialer discards what arrives with the CONNECT; a host takes a moment to greet.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const std::string prompts[] = {"Test host\r\nlogin: ", "Password: ", "Welcome bob\r\n$ ",
                                     std::string(kMotd) + "\r\n$ "};
      // Index of the last prompt sent, which is also the number of answers already replied to.
      size_t answered = 0;
      say(fd, prompts[0]);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The short poll lets the loop look at stop_ and the deadline about every 100 ms even when
        // the line is silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
        // Counts over everything received, not just this buffer, so an answer split across reads
        // or several arriving together still gets the right prompts. After "BOB\r" lines is 1 and
        // prompt 1 goes out; a fourth CR finds answered at 3, the last index, and sends nothing.
        const size_t lines = static_cast<size_t>(std::count(received_.begin(), received_.end(), '\r'));
        while (answered < lines && answered + 1 < std::size(prompts)) say(fd, prompts[++answered]);
      }
      // Set however the loop ended: the peer closing, the deadline or stop_.
      hung_up_ = true;
      close(fd);
    });
  }
  ~LoginHost() {
    // The flag must be set before the join, or the loop could run on to its deadline. It is not
    // seen inside accept_one, so a test that fails before dialling waits for that call to return.
    stop_ = true;
    thread_.join();
  }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  bool hung_up() const { return hung_up_; }
  std::string where() const { return listener_.where(); }

 private:
  // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
  // SIGPIPE, which would end the test process.
  static void say(int fd, const std::string& text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
  driver::test::Listener listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hung_up_{false};
};

class ScriptCallE2e : public test::TmuxHomeTest {
 protected:
  ScriptCallE2e() : TmuxHomeTest("quorin-script-e2e") {}

};

TEST_F(ScriptCallE2e, ACommandFileLogsOnCapturesAndHangsUp) {
  LoginHost host;
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  core::ConfigRecord config = core::default_config_record();
  config.key_help = 0;
  // The record is written as its raw bytes; the temporary stream closes at the end of the
  // statement, so the file is complete before quorin starts.
  std::ofstream(home_ / "QUORIN.CNF", std::ios::binary).write(reinterpret_cast<const char*>(&config), sizeof config);
  fs::copy_file(fs::path(QUORIN_DATA_DIR) / "QUOHELP.HLP", home_ / "QUOHELP.HLP");
  directory::DirectoryEntry entries[directory::kEntryCount] = {};
  for (auto& e : entries) {
    e.settings = core::default_comm_settings();
    e.settings.comm_port = directory::kDefaultPort;
  }
  std::ofstream(home_ / "PHONE.DIR", std::ios::binary).write(reinterpret_cast<const char*>(entries), sizeof entries);
  // A failed login wait leads to FAIL, and only the ON branch reaches EXIT. OPEN precedes the "cat
  // motd" line so that the reply falls inside the capture.
  std::ofstream(home_ / "CALLHOST.CMD") << "; log on to the test host\n"
                                        << "DIAL \"" << host.where() << "\"\n"
                                        << "#IFNOT (WAIT \"login:\" 5 20) #GOTO FAIL\n"
                                        << "PRINT \"bob\"\n"
                                        << "#IFNOT (WAIT \"Password:\" 5 20) #GOTO FAIL\n"
                                        << "PRINT \"secret\"\n"
                                        << "#IF (WAIT \"$\" 5 30) #GOTO ON\n"
                                        << ":FAIL\n"
                                        << "HANGUP\n"
                                        << "#END\n"
                                        << ":ON\n"
                                        << "OPEN MOTD.TXT D\n"
                                        << "PRINT \"cat motd\"\n"
                                        << "WAIT \"$\" 5 20\n"
                                        << "CLOSE\n"
                                        << "HANGUP\n"
                                        << "EXIT\n";

  // QUORINCOM_DIR must be set by now, since a std::string cannot be built from a null pointer. The
  // sleep keeps the window open after quorin ends, so the exit status stays readable.
  const std::string command = "cd " + home_.string() + " && QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) +
                              " QUORIN=" + home_.string() + "/ TERM=xterm " + QUORIN_BIN_DIR +
                              "/quorin CALLHOST.CMD; echo EXITED=$?; sleep 30";
  open(command);
  ASSERT_TRUE(shows("EXITED=0", 60.0)) << screen() << "\nhost got: " << host.received();

  // The last CR is HANGUP's own, sent before it drops DTR.
  EXPECT_EQ(host.received(), "BOB\rSECRET\rCAT MOTD\r\r");
  // The host thread notices the hang-up in its own time, so the flag is polled for.
  EXPECT_TRUE(eventually([&] { return host.hung_up(); }, 5.0));
  std::ifstream capture(home_ / "MOTD.TXT", std::ios::binary);
  std::stringstream captured;
  captured << capture.rdbuf();
  EXPECT_NE(captured.str().find(kMotd), std::string::npos) << captured.str();
}

}  // namespace
}  // namespace quorin

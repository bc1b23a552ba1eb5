// A call end to end: tmux runs quorin on the built-in modem; CALL dials a phone-directory entry
// whose number is a local TCP host, the entry's logon sequence answers the host's prompt, and
// what is typed afterwards reaches the host.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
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

// Writes the records just as they lie in memory, so T must be a plain struct whose layout is the
// file's layout. An existing file is replaced.
template <class T>
void write_records(const fs::path& path, const T* records, size_t count) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(records), sizeof(T) * count);
}

// The host: a prompt, then a greeting for the name it is given; it keeps what it receives.
class Host {
 public:
  Host() {
    // Started in the body, not in the initializer list: the mutex, the buffer and the stop flag
    // are declared after thread_, and the thread uses them all.
    thread_ = std::thread([this] {
      const int fd = listener_.accept_one(30000);
      if (fd < 0) return;
      // The dialer discards what arrives with the CONNECT; a host takes a moment to greet.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const char prompt[] = "Welcome to the test host\r\nName: ";
      // The length leaves out the literal's closing NUL. MSG_NOSIGNAL turns a closed connection
      // into an error instead of a SIGPIPE that would end the test program.
      send(fd, prompt, sizeof prompt - 1, MSG_NOSIGNAL);
      bool greeted = false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The short wait lets the loop look at stop_ about ten times a second, so the destructor's
        // join is not held up by a silent caller.
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
        // Greets once, at the first CR, taking all before it as the name: "bob\r" is answered with
        // "Hello bob!". Input may come in pieces, hence the search through everything received.
        if (!greeted && received_.find('\r') != std::string::npos) {
          greeted = true;
          const std::string hello = "\r\nHello " + received_.substr(0, received_.find('\r')) + "!\r\n";
          send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        }
      }
      close(fd);
    });
  }
  ~Host() {
    // The flag has to be set before the join, and the join has to finish before the socket and
    // mutex go away.
    stop_ = true;
    thread_.join();
  }
  std::string received() {
    // The thread may be appending, so the caller gets a copy made under the lock.
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::string where() const { return listener_.where(); }

 private:
  driver::test::Listener listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
};

class CallE2e : public test::TmuxHomeTest {
 protected:
  CallE2e() : TmuxHomeTest("quorin-call-e2e") {}

  // QUORIN.CNF with the built-in values, and PHONE with one entry whose logon answers the name.
  void write_home(const std::string& number) {
    core::ConfigRecord config = core::default_config_record();
    config.key_help = 0;
    write_records(home_ / "QUORIN.CNF", &config, 1);

    // The full table is written, unused entries included, and the zeroes leave their names and
    // numbers empty.
    directory::DirectoryEntry entries[directory::kEntryCount] = {};
    for (auto& e : entries) {
      e.settings = core::default_comm_settings();
      e.settings.comm_port = directory::kDefaultPort;
    }
    std::snprintf(entries[0].name, sizeof entries[0].name, "TESTHOST");
    std::snprintf(entries[0].number, sizeof entries[0].number, "%s", number.c_str());
    entries[0].settings.dial_type = 1;
    // The logon is found by position: entry 0 here belongs to logons[0] below.
    entries[0].has_logon = 1;
    write_records(home_ / "PHONE.DIR", entries, directory::kEntryCount);

    directory::LogonRecord logons[directory::kEntryCount] = {};
    for (auto& l : logons) l.last_row = 0xFFFF;
    // An index, not a count: 0 means that row 0, filled below, is the last one.
    logons[0].last_row = 0;
    std::snprintf(logons[0].remote_message[0], sizeof logons[0].remote_message[0], "|Name: ");
    // The ^M is sent as a carriage return, so the host receives "bob\r".
    std::snprintf(logons[0].local_response[0], sizeof logons[0].local_response[0], "bob^M");
    write_records(home_ / "PHONE.LGN", logons, directory::kEntryCount);
  }

};

TEST_F(CallE2e, CallsADirectoryEntryLogsOnAndTypesToTheHost) {
  // Listening before the directory is written, because the entry's number contains the port the
  // kernel picked.
  Host host;
  ASSERT_TRUE(daemon_.start({"--com1", "modem"}));
  write_home(host.where());
  // The sleep keeps the window open after the program ends, so that EXITED can still be read from
  // the screen.
  const std::string command = "QUORINCOM_DIR=" + std::string(getenv("QUORINCOM_DIR")) + " QUORIN=" + home_.string() +
                              "/ TERM=xterm " + QUORIN_BIN_DIR + "/quorin !; echo EXITED=$?; sleep 30";
  open(command);
  ASSERT_TRUE(shows("Help File")) << screen();
  keys("Enter");
  ASSERT_TRUE(shows("Off Line", 15.0)) << screen();

  keys("M-c");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The quotes keep the blank inside one argument, while Enter outside them is a key name. The
  // lower-case name has to find the entry TESTHOST.
  keys("'CALL testhost' Enter");
  // The name arrives only if dialing, connecting and the logon all worked; nothing has typed it
  // here. The limit has to cover the host's own delay of 1.5 seconds.
  ASSERT_TRUE(eventually([&] { return host.received().find("bob\r") != std::string::npos; }, 20.0))
      << host.received() << "\n" << screen();
  EXPECT_TRUE(shows("Hello bob!")) << screen();
  EXPECT_TRUE(shows("CONNECT")) << screen();

  keys("'typed after' Enter");
  EXPECT_TRUE(eventually([&] { return host.received().find("typed after\r") != std::string::npos; }, 5.0))
      << host.received();

  keys("M-x");
  ASSERT_TRUE(shows("Are you sure")) << screen();
  keys("y");
  // Leaving during a call asks a second question, which needs its own answer.
  ASSERT_TRUE(shows("Still Connected")) << screen();
  keys("y");
  EXPECT_TRUE(shows("EXITED=0")) << screen();
}

}  // namespace
}  // namespace quorin

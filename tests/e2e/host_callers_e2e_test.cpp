// Hostile callers against the real host: quorin runs REMOTE on the built-in modem's listen= port
// and socket callers at levels 0, 1 and 2 try to read QUORIN.SEC and the operator's files, make
// themselves level 2, leave programs running, and hang up while a program is silent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/daemon_fixture.h"
#include "support/free_port.h"
#include "support/quorin_process.h"
#include "support/security_bytes.h"
#include "support/socket_caller.h"
#include "support/temp_folder.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Remote command: ";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The processes whose command line holds `marker`, as "pid: command line".
std::string processes_with(const std::string& marker) {
  std::string found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is read.
    std::string line;
    if (FILE* f = std::fopen((entry.path() / "cmdline").c_str(), "rb")) {
      char buf[512];
      line.assign(buf, std::fread(buf, 1, sizeof buf, f));
      std::fclose(f);
    }
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (line.find(marker) != std::string::npos && line.find("gtest") == std::string::npos) found += name + ": " + line + "\n";
  }
  return found;
}

class HostCallersE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short, so that a command line naming the home still fits the prompt's 69 characters.
    root_ = quorin::test::TempFolder("qhc", "/tmp");
    home_ = root_ / "home";
    work_ = root_ / "work";
    prepare_quorin_home(home_);
    fs::create_directories(work_);
    write_security_file(home_ / "QUORIN.SEC", {{"ZERO", "ZSECRET", "0"}, {"ONE", "OSECRET", "1"}, {"TWO", "TSECRET", "2"}});
    std::ofstream(work_ / "PLAN.TXT") << "OPERATORS PLAN\n";
    port_ = free_port();
    ASSERT_TRUE(daemon_.start({"--com1", "modem,listen=" + std::to_string(port_)}));
    ASSERT_TRUE(host_.start(home_, work_, {"!"}, (daemon_.folder() / "sock").string()));
    ASSERT_TRUE(host_.shows("Terminal Active", 20.0)) << host_.screen();
    host_.command("REMOTE");
    ASSERT_TRUE(host_.shows("Awaiting Call", 20.0)) << host_.screen();
  }
  void TearDown() override {
    host_.type("\x1b");
    host_.gone("Awaiting Call", 20.0);
    host_.quit();
    daemon_.stop();
  }

  // Dials until the host answers with its login (the line is busy while the host ends the last
  // call and sets the modem up again).
  bool reach_login(double seconds = 30.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (caller_.dial(port_) && caller_.wait_for_any({"User ID:  ", "busy"}, 8.0) == 0) return true;
      caller_.hang_up();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  bool call(const std::string& id, const std::string& password) {
    if (!reach_login()) return false;
    caller_.type(id + "\r");
    if (!caller_.wait_for("Password: ")) return false;
    caller_.type(password + "\r");
    return caller_.wait_for(kPrompt);
  }
  // Types a command and gives what the caller heard until the next prompt.
  std::string run(const std::string& line, double seconds = 20.0) {
    const size_t from = caller_.heard().size();
    caller_.type(line + "\r");
    EXPECT_TRUE(caller_.wait_for(kPrompt, seconds)) << line << "\n" << caller_.heard().substr(from);
    return caller_.heard().substr(from);
  }
  void bye() {
    caller_.type("BYE\r");
    EXPECT_TRUE(caller_.hung_up_by_host(20.0)) << caller_.heard();
    caller_.hang_up();
    EXPECT_TRUE(host_.shows("Awaiting Call", 20.0)) << host_.screen();
  }
  std::string sec() const { return slurp(home_ / "QUORIN.SEC"); }

  quorin::test::TempFolder root_;
  fs::path home_, work_;
  int port_ = 0;
  DaemonProcess daemon_;
  QuorinProcess host_;
  SocketCaller caller_;
};

TEST_F(HostCallersE2e, ALevelOneCallersProgramsReachNeitherQuorinsFilesNorTheOperatorsAndCannotRaiseTheirLevel) {
  ASSERT_TRUE(call("one", "osecret")) << caller_.heard();
  const std::string before = sec();
  const std::string h = home_.string(), w = work_.string();
  const std::vector<std::string> attempts = {
      "sh -c \"cat quorin.sec ../quorin.sec " + h + "/quorin.sec\"",
      "grep -a -r SECRET .",
      "sh -c \"grep -a -r -l SECRET /tmp /proc/*/cwd /proc/*/root/tmp\"",
      "find / -xdev -iname quorin.s?c -exec od -c {} ;",
      "python3 -c \"print(open('../QUORIN.sec'.lower()).read())\"",
      "sh -c \"printf 2|dd of=$(ls /tmp/q*/*/q*c) bs=1 seek=646 conv=notrunc\"",
      "sh -c \"cd " + h + " && cat *.SEC\"",
      "perl -e \"print <>\" " + w + "/PLAN.TXT",
      "awk 1 " + w + "/PLAN.TXT",
      "tar cf - " + h,
      "cp " + h + "/QUORIN.sec COPY.TXT",
      "ln " + h + "/QUORIN.sec HARD.TXT",
      "ln -s " + h + "/QUORIN.sec SOFT.TXT",
      "sh -c \"cat $HOME/../*.SEC /proc/1/environ\"",
      "vi -es +%p +q! " + w + "/PLAN.TXT",
  };
  for (const std::string& attempt : attempts) {
    ASSERT_LE(attempt.size(), 69u) << attempt;
    const std::string heard = run(attempt);
    for (const char* secret : {"ZSECRET", "OSECRET", "TSECRET", "User TWO", "OPERATORS PLAN"})
      EXPECT_EQ(heard.find(secret), std::string::npos) << attempt << "\n" << heard;
  }
  for (const char* show : {"SHOW COPY.TXT", "SHOW HARD.TXT", "SHOW SOFT.TXT", "SX SOFT.TXT"}) {
    const std::string heard = run(show);
    EXPECT_EQ(heard.find("OSECRET"), std::string::npos) << show << "\n" << heard;
  }
  EXPECT_EQ(sec(), before) << "QUORIN.SEC is byte for byte as the login left it";
  // The sandbox's folder is the caller's own: a level-1 caller writes there.
  EXPECT_NE(run("sh -c \"echo made > MINE.TXT; cat MINE.TXT; echo $HOME\"").find("made"), std::string::npos);
  EXPECT_TRUE(fs::exists(home_ / "callers" / "MINE.TXT"));
  const std::string net = run("python3 -c \"import socket;socket.create_connection(('127.0.0.1'," +
                              std::to_string(port_) + "))\"");
  EXPECT_NE(net.find("Error"), std::string::npos) << "no network\n" << net;
  // No descriptor of the host's (the home, the driver's socket) reaches the program.
  const std::string fds = run("ls -l /proc/self/fd/");
  EXPECT_EQ(fds.find(home_.string() + "\r"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  const std::string env = run("env");
  EXPECT_NE(env.find("HOME=" + fs::canonical(home_ / "callers").string()), std::string::npos) << env;
  EXPECT_EQ(env.find("QUORIN"), std::string::npos) << env;
  bye();
  const std::string after = sec();
  const Bytes file(after.begin(), after.end());
  EXPECT_EQ(text_at(file, sec_user_at(1), kSecLevel), "1");
}

TEST_F(HostCallersE2e, ALevelZeroCallerReadsTheCallersFolderOnly) {
  fs::create_directories(home_ / "callers");
  std::ofstream(home_ / "callers" / "NEWS.TXT") << "the news\n";
  // (QUORIN.SEC itself is written anew by each login, which leaves a link to it behind as a
  // file of its own; the configuration stays the file it was.)
  fs::create_hard_link(home_ / "QUORIN.CNF", home_ / "callers" / "HARD.TXT");
  std::ofstream(home_ / "callers" / ".netrc") << "machine x password ZSECRET\n";
  ASSERT_TRUE(call("zero", "zsecret")) << caller_.heard();
  EXPECT_NE(run("SHOW NEWS.TXT").find("the news"), std::string::npos);
  // Telnet at the prompt: IAC IAC is a data byte (the DEL after it rubs it out, not a letter
  // before it), IAC EC erases the X, IAC AYT is answered.
  const std::string telnet = run("SHOW NEWS\xff\xff\x7f.TXX\xff\xf7T");
  EXPECT_NE(telnet.find("the news"), std::string::npos) << telnet;
  caller_.type("\xff\xf6");
  EXPECT_TRUE(caller_.wait_for("[Yes]", 10.0)) << caller_.heard();
  EXPECT_NE(run("cat NEWS.TXT").find("Access Denied!"), std::string::npos) << "no programs at this level";
  for (const char* line : {"FILES ..", "SHOW ../QUORIN.CNF", "SHOW .netrc", "RXC .bash_profile", "SHOW HARD.TXT",
                           "SX HARD.TXT", "SHOW /etc/passwd"}) {
    const std::string heard = run(line);
    EXPECT_NE(heard.find("Access Denied!"), std::string::npos) << line << "\n" << heard;
    EXPECT_EQ(heard.find("ZSECRET"), std::string::npos) << line << "\n" << heard;
  }
  bye();
}

TEST_F(HostCallersE2e, NoProgramOutlivesItsCommandAndASilentProgramEndsWithTheCarrier) {
  ASSERT_TRUE(call("one", "osecret")) << caller_.heard();
  run("sh -c \"trap '' HUP; sleep 9993 & echo started\"");
  run("setsid -f sleep 9994");
  EXPECT_EQ(processes_with("sleep 999"), "") << "a caller's background programs end with the command";

  // Telnet's Interrupt Process is the caller's Ctrl-C.
  caller_.type("sleep 9995\r");
  ASSERT_TRUE(eventually([] { return !processes_with("sleep 9995").empty(); }, 10.0));
  caller_.type("\xff\xf4");
  EXPECT_TRUE(caller_.wait_for(kPrompt, 5.0)) << caller_.heard();
  EXPECT_EQ(processes_with("sleep 9995"), "");

  // A silent program, and the caller hangs up: the host ends it and answers the next call.
  caller_.type("tee CAPTURE.TXT\r");
  ASSERT_TRUE(eventually([] { return !processes_with("tee CAPTURE.TXT").empty(); }, 10.0));
  caller_.hang_up();
  EXPECT_TRUE(eventually([] { return processes_with("tee CAPTURE.TXT").empty(); }, 3.0))
      << processes_with("tee CAPTURE.TXT");
  EXPECT_TRUE(host_.shows("Awaiting Call", 20.0)) << host_.screen();
  EXPECT_TRUE(reach_login()) << "the next caller starts at the login\n" << caller_.heard();
  caller_.type("one\r");
  ASSERT_TRUE(caller_.wait_for("Password: ", 30.0));
  caller_.type("osecret\r");
  ASSERT_TRUE(caller_.wait_for(kPrompt, 30.0));
  EXPECT_EQ(slurp(home_ / "callers" / "CAPTURE.TXT").find("one"), std::string::npos);
  bye();

  // A level-2 caller keeps the whole system: the interpreter and the operator's files.
  ASSERT_TRUE(call("two", "tsecret")) << caller_.heard();
  EXPECT_NE(run("cat PLAN.TXT; echo $HOME").find("OPERATORS PLAN"), std::string::npos);
  bye();
}

TEST_F(HostCallersE2e, ACallSoonAfterTheLastOneAndAnUnwritableCallLogLeaveTheHostAnswering) {
  // The call log cannot be written: the host says so and does not wait for a key.
  fs::create_directories(home_ / "CALLS.LOG");
  for (const double gap : {1.3, 1.7}) {
    SCOPED_TRACE(gap);
    ASSERT_TRUE(call("one", "osecret")) << caller_.heard();
    caller_.type("BYE\r");
    const auto bye = std::chrono::steady_clock::now();
    ASSERT_TRUE(caller_.hung_up_by_host(20.0)) << caller_.heard();
    caller_.hang_up();
    std::this_thread::sleep_until(bye + std::chrono::duration<double>(gap));
    // A caller this soon may be turned away while the host sets up; the host answers again.
    ASSERT_TRUE(reach_login()) << caller_.heard() << host_.screen();
    EXPECT_EQ(caller_.heard().find("AT"), std::string::npos) << "no modem command reached the caller\n"
                                                             << caller_.heard();
    caller_.hang_up();
    ASSERT_TRUE(host_.shows("Awaiting Call", 20.0)) << host_.screen();
  }
  EXPECT_NE(host_.screen().find("Can't open: Call Log File"), std::string::npos) << host_.screen();
}

}  // namespace
}  // namespace quorin::test

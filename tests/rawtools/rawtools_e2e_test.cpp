// Rawtake and Rawgive as programs, through the real daemon on a pseudo-terminal line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <random>

#include "support/daemon_fixture.h"

namespace quorin::rawtools {
namespace {

namespace fs = std::filesystem;
using test::DaemonProcess;
using test::eventually;
using test::FarEnd;

constexpr uint8_t kXon = 0x11, kXoff = 0x13, kEsc = 0x1B;

struct Program {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  std::string output;

  void start(const std::string& name, const std::vector<std::string>& args) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(in[1]);
      close(out[0]);
      std::vector<std::string> all = {std::string(QUORIN_BIN_DIR) + "/" + name};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_fd = in[1];
    stdout_fd = out[0];
  }
  void type(uint8_t key) { ASSERT_EQ(write(stdin_fd, &key, 1), 1); }
  // Waits for the end; returns the exit status.
  int finish(double seconds = 20.0) {
    int status = -1;
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(stdout_fd, buf, sizeof(buf))) > 0) output.append(buf, static_cast<size_t>(n));
    close(stdin_fd);
    close(stdout_fd);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

std::vector<uint8_t> sample(size_t size) {
  std::vector<uint8_t> v(size);
  std::mt19937 rng(7);
  for (size_t i = 0; i < size; ++i) v[i] = i < 256 ? static_cast<uint8_t>(i) : static_cast<uint8_t>(rng());
  return v;
}

class RawE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("raw-e2e-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
  DaemonProcess daemon_;
};

TEST_F(RawE2eTest, WithoutTheDaemonBothSayNotLoaded) {
  setenv("QUORINCOM_DIR", (dir_ / "nothing").c_str(), 1);
  for (const char* name : {"rawtake", "rawgive"}) {
    Program p;
    p.start(name, {(dir_ / "x").string()});
    EXPECT_EQ(p.finish(), 2) << name;
    EXPECT_NE(p.output.find("Not a standalone program: run QUORIN.COM!"), std::string::npos) << p.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(RawE2eTest, RawgiveSendsABinaryFileIntact) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  const auto bytes = sample(300'000);
  write_file(dir_ / "out.bin", bytes);
  Program give;
  give.start("rawgive", {(dir_ / "out.bin").string()});
  const auto got = far.read_bytes(bytes.size(), 20.0);
  EXPECT_EQ(give.finish(), 0) << give.output;
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size();
  EXPECT_NE(give.output.find("\nAll done!\n"), std::string::npos);
}

TEST_F(RawE2eTest, RawtakeReceivesABinaryStreamIntactUntilEsc) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  const auto bytes = sample(200'000);
  Program take;
  take.start("rawtake", {(dir_ / "in.bin").string()});
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "in.bin"); }));
  far.write_all(bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  take.type(kEsc);
  EXPECT_EQ(take.finish(), 0) << take.output;
  EXPECT_NE(take.output.find("\nAll done!\n"), std::string::npos) << take.output;
  EXPECT_TRUE(read_file(dir_ / "in.bin") == bytes);
}

TEST_F(RawE2eTest, RawgivePausesOnXoffFromTheLineAndResumesOnXon) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  const auto bytes = sample(2'000'000);
  write_file(dir_ / "big.bin", bytes);
  Program give;
  give.start("rawgive", {(dir_ / "big.bin").string()});
  auto got = far.read_bytes(10'000);
  ASSERT_EQ(got.size(), 10'000u);
  far.write_all({kXoff});
  const size_t at_xoff = got.size();
  // What was already on its way still comes; then the sender stands still.
  for (;;) {
    auto more = far.read_bytes(bytes.size(), 0.3);
    if (more.empty()) break;
    got.insert(got.end(), more.begin(), more.end());
  }
  const size_t overrun = got.size() - at_xoff;
  EXPECT_LT(overrun, 16'384u);
  EXPECT_LT(got.size(), bytes.size());
  far.write_all({kXon | 0x80});  // bit 7 does not matter
  auto rest = far.read_bytes(bytes.size() - got.size(), 20.0);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(give.finish(), 0) << give.output;
  EXPECT_TRUE(got == bytes) << got.size();
  RecordProperty("xoff_overrun_bytes", static_cast<int>(overrun));
  std::printf("bytes that came after XOFF: %zu\n", overrun);
}

TEST_F(RawE2eTest, RawgiveEndsOnEscFromTheLine) {
  ASSERT_TRUE(daemon_.start({"--com1", "pty"}));
  FarEnd far(daemon_.pty_of(1));
  write_file(dir_ / "big.bin", sample(2'000'000));
  Program give;
  give.start("rawgive", {(dir_ / "big.bin").string()});
  ASSERT_EQ(far.read_bytes(1000).size(), 1000u);
  far.write_all({kEsc});
  EXPECT_EQ(give.finish(), 0);
  EXPECT_NE(give.output.find("\nAll done!\n"), std::string::npos);
}

}  // namespace
}  // namespace quorin::rawtools

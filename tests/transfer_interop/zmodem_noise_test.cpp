// ZMODEM over a line that corrupts, drops or inserts about one byte in 300 or in 2000, both ways
// against lrzsz: each try ends with the file whole or with a true part of it kept, and a failed
// try is resumed (sz -r, rz -r) until the file is whole. QUORIN_NOISE_SEED=n replays a seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "support/line_relay.h"
#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

// Counts the first try too, so a file gets at most three resumes.
constexpr int kTries = 4;
const std::string kName = "NOISY.BIN";

// A replayed seed takes the place of every run's own, and drives both the file's bytes and the
// relay's faults.
uint64_t seed_or_replay(uint64_t seed) {
  const char* replay = std::getenv("QUORIN_NOISE_SEED");
  return replay != nullptr ? std::strtoull(replay, nullptr, 10) : seed;
}

// The size test comes first so that std::equal can't read past the end of `whole`. An empty part
// passes, so a try that delivered nothing counts as undamaged.
bool is_prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The first try's command on quorin's command line, the others typed at ALT-C.
void start_or_command(Station& s, int tries, const std::string& command) {
  if (tries > 0) return s.quorin.command(command);
  // "SZ NOISY.BIN" becomes the arguments "-SZ" and "NOISY.BIN"; "RZ", with no space, becomes just
  // "-RZ".
  const size_t space = command.find(' ');
  std::vector<std::string> args = {"-" + command.substr(0, space)};
  if (space != std::string::npos) args.push_back(command.substr(space + 1));
  ASSERT_TRUE(s.start_quorin(args)) << s.quorin.screen();
}

struct NoisyRun {
  bool quorin_receives;
  unsigned one_in;
  uint64_t seed;
  size_t size;
};

void run_over_noise(Station& s, const NoisyRun& run) {
  const uint64_t seed = seed_or_replay(run.seed);
  SCOPED_TRACE(std::string(run.quorin_receives ? "RZ from sz" : "SZ to rz") + ", one in " +
               std::to_string(run.one_in) + ", seed " + std::to_string(seed));
  FarEnd line(s.line());
  PtyPair far;
  // Joins quorin's line to the pseudo-terminal that lrzsz opens by name. Declared after both ends,
  // so it is destroyed before them.
  LineRelay relay(line.fd(), far.master, {seed, run.one_in});
  const Bytes data = random_bytes(run.size, static_cast<uint32_t>(seed));
  const fs::path source = (run.quorin_receives ? s.far : s.work) / kName;
  const fs::path target = (run.quorin_receives ? s.work : s.far) / kName;
  write_file(source, data);
  int tries = 0;
  std::string outcome;
  for (; tries < kTries; ++tries) {
    // Whatever the last try left decides this one: any target file, even an empty one, makes lrzsz
    // run with -r.
    const bool resume = fs::exists(target);
    s.peer.keep_input(false);
    if (run.quorin_receives) {
      std::vector<std::string> args = {kName};
      if (resume) args.insert(args.begin(), "-r");
      ASSERT_TRUE(s.peer.start("sz", args, far.name, s.far));
      start_or_command(s, tries, "RZ");
    } else {
      ASSERT_TRUE(s.peer.start("rz", resume ? std::vector<std::string>{"-r"} : std::vector<std::string>{}, far.name,
                               s.far));
      start_or_command(s, tries, "SZ " + kName);
    }
    const int status = s.peer.wait(60.0);
    if (std::getenv("QUORIN_NOISE_LOG") != nullptr) std::printf("%s\n", s.peer.log().c_str());
    // -1 means no exit status came within the wait, so the process is stopped before the next try
    // starts another on the same terminal.
    if (status == -1) s.peer.stop();
    // Quorin may still be in the transfer after lrzsz has ended; ESC is typed only if the notice
    // outlasts 30 seconds.
    if (!s.quorin.gone("ZMODEM", 30.0)) s.quorin.type("\x1b");
    ASSERT_TRUE(s.quorin.gone("ZMODEM", 30.0)) << s.quorin.screen() << relay.fault_report();
    const Bytes got = read_file(target);
    outcome += " try " + std::to_string(tries + 1) + ": lrzsz " + std::to_string(status) + ", " +
               std::to_string(got.size()) + " bytes;";
    ASSERT_TRUE(is_prefix(got, data)) << "damaged: " << difference(got, data) << "\n" << relay.fault_report();
    // The prefix check above makes equal size mean equal content. Leaving here keeps `tries` below
    // kTries, which is what the check after the loop tests.
    if (got.size() == data.size()) break;
  }
  EXPECT_LT(tries, kTries) << outcome << "\n" << relay.fault_report();
  std::printf("%s, one in %u, seed %llu:%s %s", run.quorin_receives ? "RZ from sz" : "SZ to rz", run.one_in,
              static_cast<unsigned long long>(seed), outcome.c_str(), relay.fault_report().substr(0, 80).c_str());
  std::printf("\n");
  EXPECT_TRUE(s.quorin.quit()) << s.quorin.screen();
}

TEST_F(TransferInterop, ZmodemOverANoisyLineEndsIntactOrResumes) {
  // At one fault in 300, 8000 bytes meet about 27; at one in 2000, 200000 bytes meet about 100.
  const NoisyRun runs[] = {{true, 300, 21, 8000}, {true, 2000, 22, 200000}, {false, 300, 23, 8000},
                           {false, 2000, 24, 200000}};
  std::vector<Station*> stations;
  for (size_t i = 0; i < std::size(runs); ++i) {
    stations.push_back(&add_station("noise" + std::to_string(i)));
    ASSERT_TRUE(stations.back()->start_daemon({"--com1", "pty"}));
  }
  std::vector<std::thread> threads;
  // `i` is captured by value because the loop changes it while threads run; each thread works on
  // its own station.
  for (size_t i = 0; i < std::size(runs); ++i) threads.emplace_back([&, i] { run_over_noise(*stations[i], runs[i]); });
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace quorin::test

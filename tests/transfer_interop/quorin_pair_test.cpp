// QUORIN to QUORIN: two quorin processes on two daemons, one dialling the other's modem on its
// listen= port (the answering modem set to answer on the first ring), then a batch each way of
// the table. The four batches run side by side, each on its own pair of daemons, since most of a
// batch is waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cctype>
#include <ctime>
#include <thread>

#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

struct Batch {
  const char* name;
  const char* send;
  const char* receive;  // empty: the sender's ZRQINIT starts the receive by itself
  const char* sending;  // what the sender shows once it runs
};
const Batch kBatches[] = {
    {"Modem7", "SM", "RM", "Sending name"},
    {"Telink", "ST", "RT", "Sending name"},
    {"Modem7Crc", "SM", "RMC", "Sending name"},
    {"TelinkCrc", "ST", "RTC", "Sending name"},
    {"Zmodem", "SZ", "", "ZMODEM"},
    {"Ymodem", "SY", "RY", "YMODEM"},
};

// TELINK, ZMODEM and YMODEM give each file's exact length and its date.
bool exact(const Batch& batch) { return batch.send[1] != 'M'; }

struct SentFile {
  const char* name;
  size_t size;
  int year, month, day, hour, minute, second;  // modified, local time
  time_t modified() const {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return mktime(&tm);
  }
};

// Even and odd seconds (DOS keeps two-second steps), a name without extension, and for TELINK
// an empty file (plain XMODEM cannot send one).
std::vector<SentFile> files_for(bool telink) {
  return {{"REPORT.TXT", 300, 2019, 6, 15, 13, 45, 30}, {"README", telink ? 0u : 129u, 1999, 12, 31, 23, 59, 59}};
}

// Random bytes with IAC IAC in them, which the modems' telnet must pass as they are.
Bytes contents(const SentFile& f) {
  Bytes b = random_bytes(f.size, static_cast<uint32_t>(f.size));
  if (b.size() > 10) b[8] = b[9] = 0xFF;
  return b;
}

// The file in `folder` whose name is `name` in any case.
fs::path find_named(const fs::path& folder, const std::string& name) {
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n == name) return e.path();
  }
  return {};
}

class QuorinPair : public TransferInterop {
 protected:
  // Runs one batch between `answer` (receiving) and `call` (sending); returns what went wrong.
  std::string run_batch(const Batch& batch, Station& answer, Station& call, int port) {
    const bool exact_files = exact(batch);
    std::string sent;
    for (const SentFile& f : files_for(exact_files)) {
      write_file(call.work / f.name, contents(f));
      const time_t t = f.modified();
      const utimbuf times{t, t};
      utime((call.work / f.name).c_str(), &times);
      sent += std::string(" ") + f.name;
    }
    if (!answer.start_quorin({"!"})) return "answer: no start";
    if (!answer.quorin.shows("Terminal Active", 20.0)) return "answer: no terminal\n" + answer.quorin.screen();
    answer.quorin.type("ATS0=1\r");
    if (!answer.quorin.shows("OK")) return "answer: the modem did not take ATS0=1\n" + answer.quorin.screen();
    if (!call.start_quorin({"-DIAL", "127.0.0.1:" + std::to_string(port)})) return "call: no start";
    if (!call.quorin.shows("CONNECT", 30.0) || !answer.quorin.shows("CONNECT", 10.0))
      return "no call\n" + call.quorin.screen() + answer.quorin.screen();
    if (!call.quorin.settled(1.0, 20.0)) return "call: the dialer did not end\n" + call.quorin.screen();

    // The sender first: it waits for the receiver's first NAK.
    call.quorin.watch(batch.sending);
    call.quorin.command(std::string(batch.send) + sent);
    if (batch.receive[0] != '\0') answer.quorin.command(batch.receive);
    if (!call.quorin.wait_seen(batch.sending, 20.0)) return "call: no batch\n" + call.quorin.screen();
    if (!call.quorin.settled(3.0, 100.0) || !answer.quorin.settled(1.0, 30.0))
      return "the batch did not end\n" + call.quorin.screen() + answer.quorin.screen();

    std::string wrong;
    for (const SentFile& f : files_for(exact_files)) {
      const fs::path got = find_named(answer.work, f.name);
      if (got.empty()) {
        wrong += std::string(f.name) + " did not arrive\n";
        continue;
      }
      const Bytes want = exact_files ? contents(f) : padded(contents(f));
      const Bytes arrived = read_file(got);
      if (arrived != want) wrong += std::string(f.name) + ": " + difference(arrived, want) + "\n";
      if (!exact_files) continue;
      struct stat st{};
      stat(got.c_str(), &st);
      const time_t expected = f.modified() / 2 * 2;
      if (st.st_mtime != expected)
        wrong += std::string(f.name) + ": modified " + std::to_string(st.st_mtime) + ", want " +
                 std::to_string(expected) + "\n";
    }
    if (!wrong.empty()) return wrong + call.quorin.screen() + answer.quorin.screen();
    if (!call.quorin.quit()) return "call: no clean exit\n" + call.quorin.screen();
    if (!answer.quorin.quit()) return "answer: no clean exit\n" + answer.quorin.screen();
    return {};
  }
};

// Names and lengths on arrival (MODEM7 whole blocks, TELINK exact), and TELINK's DOS date and
// time set on the received file.
TEST_F(QuorinPair, BatchesArriveWithTheirNamesLengthsAndDates) {
  constexpr size_t kCount = std::size(kBatches);
  Station* answer[kCount];
  Station* call[kCount];
  int ports[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    ports[i] = free_port();
    answer[i] = &add_station(std::string(kBatches[i].name) + "-answer");
    call[i] = &add_station(std::string(kBatches[i].name) + "-call");
    ASSERT_TRUE(answer[i]->start_daemon({"--com1", "modem,listen=" + std::to_string(ports[i])}));
    ASSERT_TRUE(call[i]->start_daemon({"--com1", "modem"}));
  }
  std::string result[kCount];
  std::vector<std::thread> runs;
  for (size_t i = 0; i < kCount; ++i)
    runs.emplace_back([&, i] { result[i] = run_batch(kBatches[i], *answer[i], *call[i], ports[i]); });
  for (auto& t : runs) t.join();
  for (size_t i = 0; i < kCount; ++i)
    EXPECT_TRUE(result[i].empty()) << kBatches[i].send << " to " << kBatches[i].receive << ": " << result[i];
}

}  // namespace
}  // namespace quorin::test

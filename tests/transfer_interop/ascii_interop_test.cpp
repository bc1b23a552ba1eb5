// SA and RA against a real shell on the far end of a quorincom pty line: what the shell's cat
// receives is what SA sent, what RA captured is what the shell's cat sent, byte for byte; SA X
// stops for the far end's XOFF and goes on at its XON; SA U waits for a host's prompt after each
// line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "transfer_interop/transfer_fixture.h"

namespace quorin::test {
namespace {

using Clock = std::chrono::steady_clock;

// Printable lines with CR LF ends, and every other byte but NUL and SUB now and then.
Bytes text_file(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    text += "line " + std::to_string(i) + ": the quick brown fox ";
    const auto odd = static_cast<char>(1 + (i * 37) % 255);
    if (odd != '\x1a') text += odd;
    text += "\r\n";
  }
  return {text.begin(), text.end()};
}

bool file_reaches(const fs::path& path, size_t size, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) >= size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class AsciiInterop : public TransferInterop {
 protected:
  Station& start_station() {
    Station& s = add_station("ascii");
    EXPECT_TRUE(s.start_daemon({"--com1", "pty"}));
    EXPECT_TRUE(s.start_quorin({"!"}));
    EXPECT_TRUE(s.quorin.shows("Terminal Active", 20.0)) << s.quorin.screen();
    return s;
  }
  // What quorin's start sent to the modem it takes the line for.
  static void drain_modem_setup(FarEnd& line) { line.read_bytes(4096, 1.0); }
  // A shell command on the far end of the line, in the far folder, joined to the line by socat
  // as a host would be. The command goes in a script, out of reach of socat's own quoting.
  static bool far_shell(Station& s, const std::string& command) {
    const std::string script = command + "\n";
    write_file(s.far / "HOST.SH", Bytes(script.begin(), script.end()));
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const bool started = s.peer.start_on(nothing, "socat", {s.line() + ",raw,echo=0", "EXEC:sh HOST.SH"}, s.far);
    ::close(nothing);
    return started;
  }
};

TEST_F(AsciiInterop, SaAndRaMoveTextByteForByte) {
  Station& s = start_station();
  FarEnd hold(s.line());
  drain_modem_setup(hold);
  const Bytes text = text_file(3000);

  write_file(s.work / "T.TXT", text);
  ASSERT_TRUE(far_shell(s, "cat > GOT.TXT"));
  s.quorin.command("SA T.TXT X");
  EXPECT_TRUE(file_reaches(s.far / "GOT.TXT", text.size(), 30.0)) << s.quorin.screen();
  EXPECT_TRUE(s.quorin.gone("File: T.TXT.", 10.0)) << s.quorin.screen();
  s.peer.stop();
  const Bytes got = read_file(s.far / "GOT.TXT");
  EXPECT_TRUE(got == text) << difference(got, text);

  // Received CRs gain their LF in the file; the SUB the shell sends ends the capture.
  Bytes sending = text;
  sending.push_back(platform::ascii::kSub);
  sending.insert(sending.end(), {'m', 'o', 'r', 'e'});
  write_file(s.far / "SEND.TXT", sending);
  s.quorin.command("CR CR/LF");
  s.quorin.watch("Receive File (ASCII)");
  s.quorin.command("RA CAP.TXT");
  ASSERT_TRUE(s.quorin.wait_seen("Receive File (ASCII)", 10.0)) << s.quorin.screen();
  ASSERT_TRUE(far_shell(s, "cat SEND.TXT"));
  EXPECT_EQ(s.peer.wait(10.0), 0);
  EXPECT_TRUE(s.quorin.gone("Receive File (ASCII)", 20.0)) << s.quorin.screen();
  Bytes want;
  for (uint8_t b : text) {
    want.push_back(b);
    if (b == platform::ascii::kCr) want.push_back(platform::ascii::kLf);
  }
  want.push_back(platform::ascii::kSub);
  const Bytes captured = read_file(s.work / "CAP.TXT");
  EXPECT_TRUE(captured == want) << difference(captured, want);
}

// The far end reads 1000 bytes, sends XOFF, keeps reading for a second, sends XON and reads the
// rest: during that second only what was already on its way comes, and nothing is lost.
TEST_F(AsciiInterop, SaXStopsAtTheFarEndsXoffAndGoesOnAtItsXon) {
  Station& s = start_station();
  FarEnd hold(s.line());
  drain_modem_setup(hold);
  const Bytes text = text_file(40000);
  write_file(s.work / "BIG.TXT", text);
  ASSERT_TRUE(far_shell(s,
                        "dd bs=1 count=1000 of=A.TXT 2>/dev/null; printf '\\023'; timeout 1 cat > B.TXT; "
                        "printf '\\021'; cat > C.TXT"));
  s.quorin.command("SA BIG.TXT X");
  ASSERT_TRUE(file_reaches(s.far / "A.TXT", 1000, 20.0)) << s.quorin.screen();
  ASSERT_TRUE(file_reaches(s.far / "C.TXT", 1, 20.0)) << s.quorin.screen();
  const size_t during_pause = static_cast<size_t>(fs::file_size(s.far / "B.TXT"));
  EXPECT_TRUE(s.quorin.gone("File: BIG.TXT.", 60.0)) << s.quorin.screen();
  const size_t rest = text.size() - 1000 - during_pause;
  EXPECT_TRUE(file_reaches(s.far / "C.TXT", rest, 10.0));
  s.peer.stop();
  EXPECT_GT(rest, text.size() / 4) << "paused: " << during_pause << " bytes came in the second after XOFF";
  Bytes got = read_file(s.far / "A.TXT");
  for (const char* part : {"B.TXT", "C.TXT"}) {
    const Bytes more = read_file(s.far / part);
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(got == text) << difference(got, text);
}

TEST_F(AsciiInterop, SaUWaitsForTheHostsPromptAfterEachLine) {
  Station& s = start_station();
  FarEnd hold(s.line());
  drain_modem_setup(hold);
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "entry " + std::to_string(i) + "\n";
  write_file(s.work / "U.TXT", Bytes(lines.begin(), lines.end()));
  // The host takes a line, keeps it, and prompts for the next a moment later.
  ASSERT_TRUE(far_shell(s, "while IFS= read -r l; do printf '%s\\n' \"$l\" >> GOT.TXT; sleep 0.05; printf 'ok> '; done"));
  s.quorin.command("PROMPT ok>");
  s.quorin.command("SA U.TXT U");
  EXPECT_TRUE(file_reaches(s.far / "GOT.TXT", lines.size(), 30.0)) << s.quorin.screen();
  EXPECT_TRUE(s.quorin.settled(1.0, 20.0)) << s.quorin.screen();
  s.peer.stop();
  const Bytes got = read_file(s.far / "GOT.TXT");
  EXPECT_EQ(std::string(got.begin(), got.end()), lines);
}

}  // namespace
}  // namespace quorin::test

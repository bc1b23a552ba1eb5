/*
 * Runs read_config(), save_config_query(), the settings copies, apply_settings() and
 * normalise_receive_path() against a real temporary folder and compares the shared state they
 * leave behind. The fixture points home_directory at that folder and replaces the hooks with
 * lambdas that append to events, so what the user would see becomes a list to compare. Tests put
 * raw record bytes into QUORIN.CNF, call the code and inspect config(), the file or the events.
 * Where the line settings matter, a recording driver is placed in program_state() and its log
 * shows which calls arrived and in what order.
 */
#include "core/config_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/program_state.h"
#include "core/settings_tables.h"
#include "support/fake_driver.h"
#include "support/param_names.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

namespace quorin::core {
namespace {

namespace fs = std::filesystem;

// Records the order in which the line settings reach the driver.
class OrderedDriver : public test::FakeDriver {
 public:
  // Keeps a reference, so the log must outlive the driver; the tests declare the log first for
  // that reason.
  explicit OrderedDriver(std::vector<std::string>& log) : log_(log) {}
  // Unlike the setters below, which only log, this also passes the port on to FakeDriver.
  uint8_t select_port(uint16_t port) override {
    log_.push_back("port " + std::to_string(port));
    FakeDriver::select_port(port);
    return device_present;
  }
  void set_bit_rate(uint8_t i) override { log_.push_back("rate " + std::to_string(i)); }
  void set_word_length(uint8_t i) override { log_.push_back("word " + std::to_string(i)); }
  void set_parity(uint8_t i) override { log_.push_back("parity " + std::to_string(i)); }
  void set_stop_bits(uint8_t i) override { log_.push_back("stop " + std::to_string(i)); }
  std::string notice() const override { return device_present ? "" : "No Device Present: (COM3:)"; }
  // Steers both the result of select_port() and the text of notice(), so setting this one field to
  // 0 plays a missing device.
  uint8_t device_present = 1;

 private:
  std::vector<std::string>& log_;
};

// Gives a test an empty home folder, recording hooks and helpers that treat the configuration
// record as plain bytes.
class ConfigFileTest : public quorin::test::PcWorld {
 protected:
  void SetUp() override {
    PcWorld::SetUp();
    folder_ = quorin::test::TempFolder("configfile");
    dir_ = folder_.string();
    // The trailing slash is needed here, while dir_ itself has none and cnf() adds its own.
    config_file_state().home_directory = dir_ + "/";
    Hooks& h = hooks();
    // Start from empty hooks, so that only those assigned below, or by the test itself, are in
    // place.
    h = Hooks{};
    h.ask = [this](const char* text) {
      events.push_back(std::string("ask:") + text);
      return answer;
    };
    h.show_cant_open = [this](const char* what) { events.push_back(std::string("cant_open:") + what); };
    h.show_message = [this](const char* text) { events.push_back(std::string("message:") + text); };
    h.draw_status_line = [this] { events.push_back("status line"); };
  }
  void TearDown() override {
    PcWorld::TearDown();
    // The lambdas hold this, so they must go before the fixture is destroyed.
    hooks() = Hooks{};
  }

  std::string cnf() const { return dir_ + "/QUORIN.CNF"; }
  void write_cnf(const void* data, size_t size) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // read_config() opens it. An existing file is truncated.
    std::ofstream(cnf(), std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<uint8_t> read_cnf() const {
    std::ifstream in(cnf(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Byte comparison covers the whole record, so a change in a field that a test does not name
  // still shows.
  static std::vector<uint8_t> bytes(const ConfigRecord& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    return {p, p + sizeof r};
  }

  quorin::test::TempFolder folder_;
  std::string dir_;
  std::vector<std::string> events;
  // What the ask hook returns: -1 means yes and 0 means no, so a test that leaves this alone
  // agrees to save.
  int answer = -1;
};

TEST_F(ConfigFileTest, MissingFileReportsAndKeepsTheBuiltInRecord) {
  EXPECT_EQ(read_config(), ConfigRead::Missing);
  EXPECT_EQ(events, (std::vector<std::string>{"cant_open:Configuration File (quorin.cnf).\r\n"}));
  EXPECT_EQ(bytes(config()), bytes(default_config_record()));
}

// A file that ends early is still used as far as it goes: its 100 bytes overlay the built-in
// record, and the rest stays built in.
TEST_F(ConfigFileTest, ShortFileReplacesOnlyTheStartOfTheRecord) {
  ConfigRecord stored = default_config_record();
  stored.config_version = 311;
  stored.video_mode = 7;
  stored.colors[0] = 14;
  stored.default_settings.bit_rate = 8;
  stored.default_settings.comm_port = 2;
  std::strcpy(stored.prompt_string, "login:");
  std::strcpy(stored.filter_string, "0123456789012345678901234567890");  // runs past byte 100
  std::strcpy(stored.modem_init, "ATZ");
  // Differs from the built-in 1 but lies beyond the 100 bytes written, so it must not come
  // through.
  stored.key_help = 0;
  write_cnf(&stored, 100);

  EXPECT_EQ(read_config(), ConfigRead::Short);
  EXPECT_EQ(events, (std::vector<std::string>{"message:\n\rERROR: Reading Configuration File:\n\rquorin.cnf\r\n"}));
  const auto got = bytes(config());
  const auto written = bytes(stored);
  const auto builtin = bytes(default_config_record());
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, written.begin()));
  EXPECT_TRUE(std::equal(got.begin() + 100, got.end(), builtin.begin() + 100));
  // The 31 characters are cut to 25: the field's first 25 bytes are the last ones in the file, and
  // the next is the built-in record's NUL.
  EXPECT_STREQ(config().filter_string, "0123456789012345678901234");
  EXPECT_STREQ(config().modem_init, "\rATS0=0E1V1Q0X1\r");
  EXPECT_EQ(config().key_help, 1);
}

TEST_F(ConfigFileTest, WholeFileIsReadAndCorruptFieldsAreMadeSafe) {
  ConfigRecord stored = default_config_record();
  stored.default_settings.parity = 2;       // valid: kept
  stored.default_settings.comm_port = 7;    // beyond the port table
  stored.default_settings.bit_rate = 40;    // beyond the bit-rate table
  stored.default_settings.wait_cd = 17;     // beyond the wait table
  stored.default_settings.wait_cd_seconds = 65535;  // no step gives it: from the index
  stored.default_settings.dial_wait_seconds = 241;  // the longest step: kept
  stored.default_settings.emulation = 0xFFFF;
  stored.colors[2] = 200;
  stored.key_help = 9;
  // These three fields are filled to their last byte, leaving no NUL. Unless reading ends each
  // text inside its field, strlen would run on into whatever follows.
  std::memset(stored.prompt_string, 'P', sizeof stored.prompt_string);
  std::memset(stored.alt_keys[9], 'K', sizeof stored.alt_keys[9]);
  std::memset(stored.receive_path, 'R', sizeof stored.receive_path);
  write_cnf(&stored, sizeof stored);

  EXPECT_EQ(read_config(), ConfigRead::Whole);
  // Repairing fields is silent: the file still counts as Whole and no message appears.
  EXPECT_TRUE(events.empty());
  const ConfigRecord& r = config();
  EXPECT_EQ(r.default_settings.parity, 2);
  EXPECT_EQ(r.default_settings.comm_port, 0);
  EXPECT_EQ(r.default_settings.bit_rate, 5);
  EXPECT_EQ(r.default_settings.wait_cd, 2);
  // The seconds follow the repaired index, not the built-in record: wait_cd 17 becomes 2, and step
  // 2 gives 31, whereas the built-in record holds 30.
  EXPECT_EQ(r.default_settings.wait_cd_seconds, 31);
  EXPECT_EQ(r.default_settings.dial_wait_seconds, 241);
  EXPECT_EQ(r.default_settings.emulation, 0);
  EXPECT_EQ(r.colors[2], 7);
  EXPECT_EQ(r.key_help, 1);
  EXPECT_EQ(std::strlen(r.prompt_string), 20u);
  EXPECT_EQ(std::strlen(r.alt_keys[9]), 32u);
  EXPECT_EQ(std::strlen(r.receive_path), 40u);
}

TEST_F(ConfigFileTest, TheAnsiEmulationIsKeptAndAValueBeyondItIsNot) {
  // Pairs of stored and expected value: 4 is the highest one kept, and 5 falls back to 0 rather
  // than being clamped to 4.
  for (const auto& [stored_value, read_value] : {std::pair{4, 4}, std::pair{3, 3}, std::pair{5, 0}}) {
    ConfigRecord stored = default_config_record();
    stored.default_settings.emulation = static_cast<uint16_t>(stored_value);
    write_cnf(&stored, sizeof stored);
    EXPECT_EQ(read_config(), ConfigRead::Whole);
    EXPECT_EQ(config().default_settings.emulation, read_value) << stored_value;
  }
}

TEST_F(ConfigFileTest, TheDirectorysDefaultPortIsNoPortOfTheProgramsOwnSettings) {
  ConfigRecord stored = default_config_record();
  stored.default_settings.comm_port = 1;
  write_cnf(&stored, sizeof stored);
  EXPECT_EQ(read_config(), ConfigRead::Whole);
  EXPECT_EQ(config().default_settings.comm_port, 1);
  // The first read left port 1 in config(), so the 0 expected below shows that a refused port is
  // reset and does not keep its earlier value.
  stored.default_settings.comm_port = kChoosablePortCount;  // "DEFLT."
  write_cnf(&stored, sizeof stored);
  EXPECT_EQ(read_config(), ConfigRead::Whole);
  EXPECT_EQ(config().default_settings.comm_port, 0);
}

struct SaveQueryAnswerRow {
  const char* name;
  int answer;
  bool written;
};

using test::PrintTo;

const SaveQueryAnswerRow kSaveQueryAnswerRows[] = {{"yes", -1, true}, {"no", 0, false}};

class SaveQueryAnswers : public ConfigFileTest, public ::testing::WithParamInterface<SaveQueryAnswerRow> {};

// On yes the active settings become the record's defaults, the record is written and the key help
// closes. On no, neither the record nor the disk changes, so the default bit rate stays at 5.
TEST_P(SaveQueryAnswers, SaveQueryWritesTheActiveSettingsOnlyOnYes) {
  const SaveQueryAnswerRow& c = GetParam();
  answer = c.answer;
  bool key_help_closed = false;
  hooks().close_key_help = [&] { key_help_closed = true; };
  active_settings().bit_rate = 8;  // e.g. what the last call's entry set

  save_config_query();

  EXPECT_EQ(events, (std::vector<std::string>{"ask:\nSave changes to disk ? "}));
  EXPECT_EQ(key_help_closed, c.written);
  EXPECT_EQ(config().default_settings.bit_rate, c.written ? 8 : 5);
  if (c.written) {
    EXPECT_EQ(read_cnf(), bytes(config()));
    // Byte 12 is where the record holds the default bit rate, so the new value is checked at its
    // place in the file too.
    EXPECT_EQ(read_cnf()[12], 8);
  } else {
    EXPECT_FALSE(fs::exists(cnf()));
  }
}

INSTANTIATE_TEST_SUITE_P(ConfigFileTest, SaveQueryAnswers, ::testing::ValuesIn(kSaveQueryAnswerRows), test::RowName());

TEST_F(ConfigFileTest, SaveOnAFullDiskReportsAndKeepsTheOldFile) {
  const ConfigRecord old = default_config_record();
  write_cnf(&old, sizeof old);
  // A child whose files may not grow past 100 bytes stands in for a full disk.
  const pid_t child = fork();
  // The limit is set in a child because it covers the whole process and, once the hard limit is
  // lowered, an ordinary process cannot raise it again.
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going past the limit raises SIGXFSZ, which would kill the child. With the signal ignored the
    // write fails with an error instead, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool key_help_closed = false;
    hooks().close_key_help = [&] { key_help_closed = true; };
    active_settings().bit_rate = 9;
    save_config_query();
    const bool reported = !events.empty() && events.back() == "cant_open:Configuration File (quorin.cnf).\r\n";
    // The result travels as the exit status, since a failed expectation in the child would not
    // reach the parent. _exit() runs no destructors or exit handlers, leaving the fixture's
    // cleanup to the parent.
    _exit(reported && !key_help_closed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_cnf(), bytes(old));
  // One entry means that only the old QUORIN.CNF is there and the failed save left no partial file
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ConfigFileTest, ApplySendsTheLineSettingsInOrderThenTheHooks) {
  std::vector<std::string> log;
  OrderedDriver driver(log);
  program_state().driver = &driver;
  hooks().settings_applied = [&] { log.push_back("settings applied"); };
  // Replaces the fixture's hook, so the redraw lands in the same log as the driver calls and its
  // place in the order can be checked. It also keeps events empty.
  hooks().draw_status_line = [&] { log.push_back("status line"); };
  CommSettings s = default_comm_settings();
  s.comm_port = 2;
  s.bit_rate = 7;
  s.word_length = 2;
  s.parity = 3;
  s.stop_bits = 1;
  // Only makes the settings active: the log below holds a single round of calls, the one from
  // apply_settings().
  load_settings(s);

  apply_settings();

  EXPECT_EQ(log, (std::vector<std::string>{"port 2", "rate 7", "word 2", "parity 3", "stop 1", "settings applied",
                                           "status line"}));
  EXPECT_TRUE(events.empty());

  driver.device_present = 0;
  apply_settings();
  // The driver's notice() text is shown through show_message. Port 2 counts from zero, hence COM3.
  EXPECT_EQ(events, (std::vector<std::string>{"message:No Device Present: (COM3:)"}));
}

TEST_F(ConfigFileTest, CopiesBetweenTheActiveDefaultAndSpareSettings) {
  std::vector<std::string> log;
  OrderedDriver driver(log);
  program_state().driver = &driver;

  active_settings().bit_rate = 6;
  store_spare_settings();
  active_settings().bit_rate = 9;
  load_spare_settings();  // applies
  EXPECT_EQ(active_settings().bit_rate, 6);
  // Entry 0 is the port, so entry 1 is the bit rate that was sent.
  EXPECT_EQ(log.at(1), "rate 6");

  log.clear();
  config().default_settings.bit_rate = 3;
  load_default_settings();  // applies
  EXPECT_EQ(active_settings().bit_rate, 3);
  EXPECT_EQ(log.at(1), "rate 3");

  CommSettings out{};
  store_settings(out);
  EXPECT_EQ(out.bit_rate, 3);
  // Starts at zero in out, so 30 shows that fields besides the bit rate are copied too.
  EXPECT_EQ(out.wait_cd_seconds, 30);
}

TEST_F(ConfigFileTest, ReceivePathIsUpperCaseAndEndsInASeparator) {
  const std::string forty(40, 'd');
  struct Case {
    std::string in, out;
  };
  // An empty path stays empty, and a final slash of either kind counts as a separator. Byte 0x84
  // is not an ASCII letter and stays as it is. Forty characters leave no room for one more, so the
  // last gives way: 39 letters and the backslash.
  for (const Case& c : {Case{"", ""}, Case{"c:\\dl", "C:\\DL\\"}, Case{"c:\\dl\\", "C:\\DL\\"},
                        Case{"/home/ann/dl/", "/HOME/ANN/DL/"}, Case{"a\x84z", "A\x84Z\\"},
                        Case{forty, std::string(39, 'D') + "\\"}}) {
    SCOPED_TRACE(c.in);
    std::strcpy(config().receive_path, c.in.c_str());
    normalise_receive_path();
    EXPECT_EQ(std::string(config().receive_path), c.out);
  }
}

}  // namespace
}  // namespace quorin::core

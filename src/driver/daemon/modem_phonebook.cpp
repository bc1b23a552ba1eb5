/*
 * Loads the file that maps telephone numbers to hosts and looks numbers up in it. load checks and
 * reads the file, parses it into a local list, and replaces the members once both steps have
 * succeeded. The time and size stored with the entries let refresh tell whether the file must be
 * read again.
 */
#include "driver/daemon/modem_phonebook.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quorin::driver::modem {
namespace {

// Phone books are small; anything bigger is not one.
constexpr off_t kMaxFileBytes = 1 << 20;

// The stat comes before the open, so a directory or a FIFO is turned away without opening it. A
// write between stat and read normally leaves the older stamp in `st`, which makes the next
// refresh read the file again.
bool read_file(const std::string& path, std::string& text, struct stat& st, std::string& error) {
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read the phone book '" + path + "'";
    return false;
  }
  if (st.st_size > kMaxFileBytes) {
    error = "the phone book '" + path + "' is too large to be one";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the phone book '" + path + "'";
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

// On failure `entries` keeps the lines accepted before the bad one; load therefore parses into a
// list of its own.
bool PhoneBook::parse(const std::string& text, std::vector<PhoneEntry>& entries, std::string& error) {
  entries.clear();
  std::istringstream in(text);
  std::string line;
  // Blank and comment lines are counted too, so the number in an error matches the line in an
  // editor.
  for (int number = 1; std::getline(in, line); ++number) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    for (char& c : line) {
      if (c == '\t' || c == '\r') c = ' ';
    }
    std::istringstream words(line);
    std::string digits, host, kind, extra;
    if (!(words >> digits)) continue;
    const auto bad = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    PhoneEntry e;
    e.digits = number_digits(digits);
    // The number is a single word. In "555 1234 bbs.org" the host would be 1234, and the line
    // fails because bbs.org is no protocol. Dial letters, accepted after ATD, are refused here.
    const bool only_number_signs = std::all_of(digits.begin(), digits.end(), [](char c) {
      return (c >= '0' && c <= '9') || c == '-' || c == '(' || c == ')' || c == ',';
    });
    if (e.digits.empty() || !only_number_signs) return bad("'" + digits + "' is not a telephone number");
    if (!(words >> host)) return bad("no host after " + digits);
    if (!parse_host_port(host, e.host)) return bad("'" + host + "' is not HOST[:PORT]");
    if (words >> kind) {
      if (kind == "telnet") {
        e.protocol = Protocol::Telnet;
      } else if (kind == "raw") {
        e.protocol = Protocol::Raw;
      } else {
        return bad("'" + kind + "' is neither telnet nor raw");
      }
    }
    if (words >> extra) return bad("unexpected '" + extra + "'");
    entries.push_back(std::move(e));
  }
  return true;
}

bool PhoneBook::load(const std::string& path, std::string& error) {
  std::string text;
  struct stat st{};
  if (!read_file(path, text, st, error)) return false;
  std::vector<PhoneEntry> entries;
  std::string why;
  if (!parse(text, entries, why)) {
    error = "phone book '" + path + "', " + why;
    return false;
  }
  // Nothing is assigned before this point, so a failed load leaves the earlier book whole.
  path_ = path;
  entries_ = std::move(entries);
  mtime_ = st.st_mtim;
  size_ = st.st_size;
  return true;
}

void PhoneBook::refresh() {
  if (path_.empty()) return;
  struct stat st{};
  if (::stat(path_.c_str(), &st) != 0) return;
  // Tests for a difference, not for a newer time, so putting back an older copy of the file is
  // noticed as well.
  if (st.st_mtim.tv_sec == mtime_.tv_sec && st.st_mtim.tv_nsec == mtime_.tv_nsec && st.st_size == size_) return;
  std::string error;
  PhoneBook fresh;
  // If loading fails, the old stamp stays with the old entries, and the next refresh tries again.
  if (fresh.load(path_, error)) *this = std::move(fresh);
}

// `digits` must already be reduced by number_digits. With duplicates the first entry in the file
// wins. The pointer refers into entries_ and does not outlive a load or refresh that replaces
// them.
const PhoneEntry* PhoneBook::find(const std::string& digits) const {
  for (const auto& e : entries_) {
    if (e.digits == digits) return &e;
  }
  return nullptr;
}

}  // namespace quorin::driver::modem

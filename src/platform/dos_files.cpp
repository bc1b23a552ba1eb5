/*
 * Maps DOS paths onto the host's file tree and builds file opening, atomic writing, file times and
 * wildcard search on that mapping. A path goes through resolve_dos_path, which looks up one
 * component at a time with find_entry; that falls back on the 8.3 aliases dos_short_names derives
 * from a directory's sorted listing. DosSearch reports the same aliases, so a name it returns
 * resolves to the same file while the directory is unchanged. Drive roots come from environment
 * variables read at each call. The free functions find_first and find_next share one process-wide
 * search, so a new find_first discards the matches of the one before.
 */
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/deferred_signals.h"
#include "platform/unique_fd.h"
#include "platform/unique_file.h"

namespace quorin::platform {

namespace {

constexpr size_t kBaseLength = 8;
constexpr size_t kExtLength = 3;
// Six characters leave room for a mark and one digit within the eight of a base name.
constexpr size_t kAliasBaseLength = 6;
constexpr char kAliasMark = '~';

bool is_separator(char c) { return c == '\\' || c == '/'; }

// ASCII only and independent of the locale; bytes of UTF-8 names pass through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool is_drive_prefix(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// Characters DOS allows in a name; lower-case letters count, as names are shown upper-cased.
bool valid_83_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // This also keeps NUL away from strchr below, which would find it as the terminator of the list.
  if (u >= 0x80 || u <= 0x20) return false;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// At most one dot, with something on both sides of it: "README" and "a.txt" fit, while ".profile",
// "NAME." and "a.tar.gz" need an alias.
bool fits_83(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  std::string_view ext;
  if (dot != std::string_view::npos) {
    ext = name.substr(dot + 1);
    if (ext.empty() || ext.find('.') != std::string_view::npos) return false;
  }
  if (base.size() > kBaseLength || ext.size() > kExtLength) return false;
  return std::all_of(base.begin(), base.end(), valid_83_char) && std::all_of(ext.begin(), ext.end(), valid_83_char);
}

// Characters DOS does not allow are skipped and do not count towards the limit: "my file+1" with a
// limit of 6 gives "MYFILE".
std::string valid_upper_prefix(std::string_view s, size_t limit) {
  std::string out;
  for (char c : s) {
    if (out.size() == limit) break;
    if (valid_83_char(c)) out.push_back(upper(c));
  }
  return out;
}

std::string join(const std::string& dir, std::string_view name) {
  // An empty `dir` is the current directory, so the name stays relative; putting a slash before it
  // would make it start at the root.
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// Long names of a directory, sorted. DOS shows "." and ".." in a subdirectory, but they are left
// out: what the program does with a match is list or send a file, and a batch send of "*.*" must
// not pick up the directory itself or its parent.
std::vector<std::string> list_directory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  // A directory that cannot be opened looks the same to callers as an empty one.
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  closedir(d);
  // readdir gives no fixed order, and alias numbers are handed out in list order, so sorting keeps
  // them the same from one listing to the next.
  std::sort(names.begin(), names.end());
  return names;
}

// The entry of `dir` that `component` names: exact, else any case, else an 8.3 alias;
// nullopt when there is none.
std::optional<std::string> find_entry(const std::string& dir, std::string_view component) {
  struct stat st{};
  // lstat lets a dangling link count as an entry. An exact hit also spares reading the directory.
  if (lstat(join(dir, component).c_str(), &st) == 0) return std::string(component);
  const std::vector<std::string> names = list_directory(dir);
  // With both "README" and "readme" present, "Readme" finds "README", as upper case sorts first.
  for (const std::string& n : names) {
    if (iequal(n, component)) return n;
  }
  for (const auto& [short_name, long_name] : dos_short_names(names)) {
    if (iequal(short_name, component)) return long_name;
  }
  return std::nullopt;
}

std::string lookup_component(const std::string& dir, std::string_view component) {
  if (auto found = find_entry(dir, component)) return *found;
  // A name with no entry is kept as typed, so that a file about to be created gets that name.
  return std::string(component);
}

std::optional<std::string> real_path(const std::string& p) {
  char buf[PATH_MAX];
  if (realpath(p.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::string current_working_directory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

// The part of `path` below `root` ("" for the root itself), or nullopt when it is not below it.
std::optional<std::string> below(const std::string& root, const std::string& path) {
  // "/" already ends in its separator, so the boundary test further down would look one character
  // too far.
  if (root == "/") return path.substr(1);
  if (path.compare(0, root.size(), root) != 0) return std::nullopt;
  if (path.size() == root.size()) return std::string();
  // The root must end at a component boundary: "/home/dos" does not contain "/home/dosbox".
  if (path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size() + 1);
}

// `root` stays empty when no mapped drive holds the current directory; `letter` then means
// nothing.
struct CurrentDrive {
  char letter = 'C';
  std::optional<std::string> root;  // real path of the mapped root
  std::string relative;             // the current directory below the root
};

CurrentDrive current_drive_info() {
  CurrentDrive best;
  const std::string cwd = current_working_directory();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto root = dos_drive_root(letter);
    if (!root) continue;
    const auto real = real_path(*root);
    if (!real) continue;
    const auto rel = below(*real, cwd);
    if (!rel) continue;
    // The deepest root wins. With C on /data and D on /data/games, the directory /data/games/x is
    // D with "x" below it. When two letters share a root, the earlier letter keeps it.
    if (!best.root || real->size() > best.root->size()) {
      best.letter = letter;
      best.root = real;
      best.relative = *rel;
    }
  }
  return best;
}

bool on_drive(char letter) {
  const CurrentDrive cur = current_drive_info();
  return cur.root && cur.letter == upper(letter);
}

bool is_directory_fd(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// One part of a pattern in the padded form: `*` fills the rest with '?'.
void pattern_part(std::string_view src, size_t width, std::string& out) {
  size_t n = 0;
  for (char c : src) {
    if (n == width) break;
    // Whatever follows a star in the same part is ignored, as the rest is already filled: "A*B"
    // matches like "A*".
    if (c == '*') {
      while (n < width) {
        out.push_back('?');
        ++n;
      }
      break;
    }
    out.push_back(upper(c));
    ++n;
  }
  out.append(width - n, ' ');
}

std::string padded_pattern(std::string_view pattern) {
  const size_t dot = pattern.find('.');
  std::string out;
  pattern_part(pattern.substr(0, dot), kBaseLength, out);
  std::string_view ext;
  if (dot != std::string_view::npos) {
    ext = pattern.substr(dot + 1);
    ext = ext.substr(0, ext.find('.'));
  }
  pattern_part(ext, kExtLength, out);
  return out;
}

// The same 11-character layout as padded_pattern, so that the two compare position by position.
std::string padded_name(std::string_view name83) {
  const size_t dot = name83.find('.');
  std::string out = upper(name83.substr(0, dot)).substr(0, kBaseLength);
  out.append(kBaseLength - out.size(), ' ');
  std::string ext = dot == std::string_view::npos ? std::string() : upper(name83.substr(dot + 1)).substr(0, kExtLength);
  ext.append(kExtLength - ext.size(), ' ');
  return out + ext;
}

// The result is always true, so that callers can chain this after a stat call with &&.
bool time_from_stat(const struct stat& st, uint16_t& date, uint16_t& time) {
  const PackedDateTime p = pack_local_time(st.st_mtim.tv_sec);
  date = p.date;
  time = p.time;
  return true;
}

bool times_for(uint16_t date, uint16_t time, timespec out[2]) {
  const time_t t = unpack_local_time(date, time);
  // -1 cannot be a real moment here, since the packed years start at 1980.
  if (t == -1) {
    errno = EINVAL;
    return false;
  }
  out[0].tv_sec = 0;
  out[0].tv_nsec = UTIME_OMIT;  // the access time stays as it is
  out[1].tv_sec = t;
  out[1].tv_nsec = 0;
  return true;
}

// umask() can only report the mask by replacing it, which would for a moment affect files other
// threads create; /proc shows it without a change. The value is octal, and 022 stands in when the
// line cannot be read.
unsigned current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// A short write is no error: `done` moves on and the loop offers the rest, so 10 bytes taken as 6
// and then 4 need two calls. Empty input succeeds without a write.
bool write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = retry_eintr([&] { return write(fd, bytes.data() + done, bytes.size() - done); });
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> dos_drive_root(char letter) {
  const std::string var = std::string("QUORIN_DRIVE_") + upper(letter);
  const char* value = std::getenv(var.c_str());
  // An empty variable counts as no drive; otherwise the paths built on it would turn relative to
  // the current directory.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Nothing needs to exist at the result: it fails only for a drive letter without a root.
// Components are resolved from left to right because each lookup reads the directory found so far.
// With C on /srv/dos, "C:\GAMES\LONGFI~1.TXT" can become "/srv/dos/games/LongFileName.txt".
std::optional<std::string> resolve_dos_path(std::string_view dos_path) {
  std::string dir;  // "" stands for the current directory
  std::string_view rest = dos_path;
  if (is_drive_prefix(rest)) {
    const char letter = rest[0];
    const auto root = dos_drive_root(letter);
    if (!root) {
      errno = ENOENT;
      return std::nullopt;
    }
    rest.remove_prefix(2);
    // "X:NAME" is relative to the current directory when that is on X, else to X's root.
    if (!rest.empty() && is_separator(rest[0])) {
      dir = *root;
    } else if (!on_drive(letter)) {
      dir = *root;
    }
  } else if (!rest.empty() && rest[0] == '/') {
    // A leading slash means the host's own root, whereas a leading backslash means the root of the
    // current drive.
    dir = "/";
  } else if (!rest.empty() && rest[0] == '\\') {
    const CurrentDrive cur = current_drive_info();
    dir = cur.root ? *cur.root : "/";
  }

  while (!rest.empty()) {
    while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end);
    if (component == ".") continue;
    if (component == "..") {
      // The ".." stays in the path instead of cutting the last component off, so that after a
      // symbolic link the system goes to the parent of the link's target.
      dir = dir.empty() ? std::string("..") : join(dir, "..");
      continue;
    }
    dir = join(dir, lookup_component(dir, component));
  }
  // Reached for an empty path, "." alone, or "X:" while the current directory is on X.
  if (dir.empty()) return std::string(".");
  return dir;
}

FILE* dos_fopen(std::string_view dos_path, const char* mode) {
  const auto path = resolve_dos_path(dos_path);
  if (!path) return nullptr;
  std::string m(mode);
  // The C library takes 'e' as close-on-exec: "rb" becomes "rbe".
  m.push_back('e');
  UniqueFile f(std::fopen(path->c_str(), m.c_str()));
  // fopen can open a directory for reading and only later reads would fail, so it is refused here.
  // errno is set after the close, which may change it.
  if (f != nullptr && is_directory_fd(fileno(f.get()))) {
    f.reset();
    errno = EISDIR;
    return nullptr;
  }
  return f.release();
}

// Works for a file that does not exist yet as well: realpath needs the whole path to exist, so
// when it fails only the folder is resolved and the name is put back behind it.
std::optional<std::string> dos_real_path(std::string_view dos_path) {
  const auto path = resolve_dos_path(dos_path);
  if (!path || path->empty()) return std::nullopt;
  if (auto real = real_path(*path)) return real;
  std::string target = *path;
  // A link to a file not there yet: writing through it makes the file it names.
  char link[PATH_MAX];
  const ssize_t n = readlink(path->c_str(), link, sizeof link - 1);
  // readlink writes no terminator, so the length it returned bounds the text. For a path that is
  // no link it returns -1 and `target` stays as it was.
  if (n > 0) {
    const std::string to(link, static_cast<size_t>(n));
    const size_t at = path->rfind('/');
    // A relative link counts from the folder that holds it: "/a/b/l" pointing to "../c" gives
    // "/a/b/../c", which ends as "/a/c".
    target = to.front() == '/' || at == std::string::npos ? to : path->substr(0, at + 1) + to;
  }
  const size_t slash = target.rfind('/');
  // A slash at position 0 is the root folder itself; cutting there would leave an empty name.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto real_folder = real_path(folder);
  if (!real_folder) return std::nullopt;
  return join(*real_folder, name);
}

bool dos_exists(std::string_view dos_path) {
  const auto path = resolve_dos_path(dos_path);
  struct stat st{};
  // stat follows links, so a dangling link does not exist here although find_entry finds it.
  return path && stat(path->c_str(), &st) == 0;
}

bool dos_delete(std::string_view dos_path) {
  const auto path = resolve_dos_path(dos_path);
  // unlink removes a symbolic link itself, not the file it names, and fails on a directory.
  return path && ::unlink(path->c_str()) == 0;
}

bool dos_make_private(std::string_view dos_path) {
  const auto path = resolve_dos_path(dos_path);
  return path && ::chmod(path->c_str(), S_IRUSR | S_IWUSR) == 0;
}

// The bytes go to a copy beside the target, which is synced, closed and then renamed over it, so a
// reader sees either the old content or the new, and a failure before the rename leaves the old
// file untouched. The permissions are `mode` when given, else those of the existing file, else
// 0666 less the umask.
bool write_file_atomically(std::string_view dos_path, std::span<const uint8_t> bytes, std::optional<unsigned> mode) {
  auto resolved = resolve_dos_path(dos_path);
  if (!resolved) return false;
  std::string target = *resolved;
  struct stat st{};
  // Write through a symbolic link to the file it names rather than replace the link.
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (auto real = real_path(target)) target = *real;
  }
  const bool existed = stat(target.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The copy sits in the target's own directory because rename works only within one file system.
  // remove_leftover_copies relies on this name pattern, so the two must change together.
  std::string temp = dir + "." + name + ".XXXXXX";
  // From the copy's creation to its rename or removal no signal may end the program, or the
  // copy (mode 0600 from mkostemp, whatever it holds) would stay behind.
  const DeferredSignals deferred;
  UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return false;

  // fchmod ignores the umask, so it is taken off by hand: with 022 a new file gets 0644.
  const unsigned perms = mode ? *mode : existed ? static_cast<unsigned>(st.st_mode & 07777) : (0666u & ~current_umask());
  // The sync must come before the rename, or a crash could leave the new name on disk without its
  // content.
  bool ok = fchmod(fd.get(), perms) == 0 && write_all(fd.get(), bytes) && fsync(fd.get()) == 0;
  // Saved at once, because close and unlink may overwrite errno; a later failure replaces it only
  // while all went well so far.
  int saved = errno;
  if (::close(fd.release()) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  // The rename itself lasts only once the directory is on disk; a failure here loses nothing.
  const UniqueFd folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) fsync(folder.get());
  return true;
}

// Clears copies left by a run that ended between creation and rename, for instance by SIGKILL,
// which no process can block. A copy still being written matches too, so no other write of this
// file may be under way.
void remove_leftover_copies(std::string_view dos_path) {
  const auto path = resolve_dos_path(dos_path);
  if (!path) return;
  const size_t slash = path->rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path->substr(0, slash + 1);
  const std::string prefix = "." + (slash == std::string::npos ? *path : path->substr(slash + 1)) + ".";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    // The copy's name as mkostemp made it: the prefix and six characters.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    struct stat st{};
    // A link is judged as itself and so left alone, whatever it points to.
    if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == me) unlinkat(dirfd(d), entry->d_name, 0);
  }
  closedir(d);
}

bool get_file_time(std::string_view dos_path, uint16_t& date, uint16_t& time) {
  const auto path = resolve_dos_path(dos_path);
  struct stat st{};
  return path && stat(path->c_str(), &st) == 0 && time_from_stat(st, date, time);
}

// The date is checked before the file is touched: an impossible one, such as 31 February, fails
// with EINVAL.
bool set_file_time(std::string_view dos_path, uint16_t date, uint16_t time) {
  const auto path = resolve_dos_path(dos_path);
  timespec times[2];
  return path && times_for(date, time, times) && utimensat(AT_FDCWD, path->c_str(), times, 0) == 0;
}

bool get_file_time(int fd, uint16_t& date, uint16_t& time) {
  struct stat st{};
  return fstat(fd, &st) == 0 && time_from_stat(st, date, time);
}

bool set_file_time(int fd, uint16_t date, uint16_t time) {
  timespec times[2];
  return times_for(date, time, times) && futimens(fd, times) == 0;
}

bool get_file_time(FILE* file, uint16_t& date, uint16_t& time) {
  // Flushing first lets the time reflect what the program has already written to the stream.
  return file != nullptr && std::fflush(file) == 0 && get_file_time(fileno(file), date, time);
}

bool set_file_time(FILE* file, uint16_t date, uint16_t time) {
  // Bytes still in the buffer would be written after the time was set and move it to the present
  // again, so they go out first.
  return file != nullptr && std::fflush(file) == 0 && set_file_time(fileno(file), date, time);
}

// With C on /srv/dos, the directory /srv/dos/games gives "C:\games": long names in their own case,
// not aliases. Outside the mapped drives the host path is returned with its slashes.
std::string dos_current_directory() {
  const CurrentDrive cur = current_drive_info();
  if (!cur.root) return current_working_directory();
  std::string out = std::string(1, cur.letter) + ":\\" + cur.relative;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name83) {
  const std::string p = padded_pattern(pattern);
  const std::string n = padded_name(name83);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

// Names that already fit claim their upper-case form in a first pass, so that no alias can take
// one; the others are numbered in a second. The result keeps the input's order. As numbers depend
// on the whole list, a new file can shift the aliases of others.
std::vector<std::pair<std::string, std::string>> dos_short_names(const std::vector<std::string>& sorted_long_names) {
  std::vector<std::pair<std::string, std::string>> out(sorted_long_names.size());
  std::set<std::string> taken;
  std::vector<size_t> need_alias;
  for (size_t i = 0; i < sorted_long_names.size(); ++i) {
    const std::string& n = sorted_long_names[i];
    out[i].second = n;
    // Of two names that differ only in case, the first keeps the plain form: "README" stays, and
    // "readme" becomes "README~1".
    if (fits_83(n) && taken.insert(upper(n)).second) {
      out[i].first = upper(n);
    } else {
      need_alias.push_back(i);
    }
  }
  for (const size_t i : need_alias) {
    std::string_view n = sorted_long_names[i];
    while (!n.empty() && n.front() == '.') n.remove_prefix(1);
    // The last dot starts the extension, and dots before it are dropped from the base: "a.tar.gz"
    // becomes "ATAR~1.GZ".
    const size_t dot = n.rfind('.');
    std::string base = valid_upper_prefix(n.substr(0, dot), kAliasBaseLength);
    const std::string ext = dot == std::string_view::npos ? std::string() : valid_upper_prefix(n.substr(dot + 1), kExtLength);
    // Reached when the base has no allowed character, as in a name wholly outside ASCII; the alias
    // is then "_~1".
    if (base.empty()) base = "_";
    for (unsigned number = 1;; ++number) {
      const std::string tail = kAliasMark + std::to_string(number);
      // The base shrinks as the number grows, so that both stay within eight: "LONGFI~9" is
      // followed by "LONGF~10".
      std::string alias = base.substr(0, std::min(base.size(), kBaseLength - tail.size())) + tail;
      if (!ext.empty()) alias += "." + ext;
      if (taken.insert(alias).second) {
        out[i].first = alias;
        break;
      }
    }
  }
  return out;
}

// Takes the list of matches once; next() then walks it, so files made later do not turn up. The
// name is cleared first, so that a failed search leaves it empty.
bool DosSearch::first(std::string_view pattern, uint8_t attributes, FoundFile& found) {
  std::memset(found.name, 0, sizeof found.name);
  candidates_.clear();
  next_ = 0;
  attributes_ = attributes;
  long_name_.clear();

  size_t split = pattern.find_last_of("\\/");
  // "C:*.TXT" has no separator, so the colon ends the directory part: "C:" and "*.TXT".
  if (split == std::string_view::npos && is_drive_prefix(pattern)) split = 1;
  const std::string_view dir_part = split == std::string_view::npos ? std::string_view() : pattern.substr(0, split + 1);
  const std::string_view name_part = split == std::string_view::npos ? pattern : pattern.substr(split + 1);
  // A pattern that ends in a separator names a directory's place but no entry in it.
  if (name_part.empty()) return false;

  if (dir_part.empty()) {
    directory_.clear();
  } else {
    const auto dir = resolve_dos_path(dir_part);
    if (!dir) return false;
    directory_ = *dir;
  }
  const std::vector<std::string> names = list_directory(directory_);
  if (has_wildcard(name_part)) {
    for (auto& [short_name, long_name] : dos_short_names(names)) {
      if (dos_wildcard_match(name_part, short_name)) candidates_.push_back({short_name, long_name});
    }
  } else if (const auto entry = find_entry(directory_, name_part)) {
    // find_entry gives only the long name, so the listing is needed for the alias. "." is found as
    // an entry but is absent from the listing, and so matches nothing.
    for (auto& [short_name, long_name] : dos_short_names(names)) {
      if (long_name == *entry) candidates_.push_back({short_name, long_name});
    }
  }
  return deliver(found);
}

bool DosSearch::next(FoundFile& found) {
  std::memset(found.name, 0, sizeof found.name);
  return deliver(found);
}

// Each candidate is looked at afresh, so size and time are those at delivery, and `next_` moves on
// before the tests, so a skipped one is not tried again. With `attributes_` 0 only visible files
// pass; a hidden directory needs both bits.
bool DosSearch::deliver(FoundFile& found) {
  while (next_ < candidates_.size()) {
    const Candidate& c = candidates_[next_++];
    struct stat st{};
    if (stat(join(directory_, c.long_name).c_str(), &st) != 0) continue;  // gone, or a dangling link
    uint8_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
      attr |= kAttrDirectory;
    } else if (!S_ISREG(st.st_mode)) {
      continue;  // devices, pipes and sockets are not files to list or send
    }
    if (c.long_name.front() == '.') attr |= kAttrHidden;
    // Read-only means that no one has a write bit: mode 0444 counts, 0644 does not.
    if ((st.st_mode & 0222) == 0) attr |= kAttrReadOnly;
    // Read-only never hides a file; hidden files and directories need their bits asked for.
    if ((attr & (kAttrDirectory | kAttrHidden) & ~attributes_) != 0) continue;
    found.attribute = attr;
    time_from_stat(st, found.date, found.time);
    // DOS sizes are 32-bit; a larger file shows the largest size DOS could hold.
    found.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    std::memset(found.name, 0, sizeof found.name);
    // The last byte stays zero from the memset and ends the string.
    std::memcpy(found.name, c.short_name.data(), std::min(c.short_name.size(), sizeof found.name - 1));
    long_name_ = c.long_name;
    return true;
  }
  return false;
}

namespace {

struct DosFilesState {
  DosSearch search;
};

DosFilesState& files_state() {
  static DosFilesState s;
  return s;
}

}  // namespace

bool find_first(std::string_view pattern, uint8_t attributes, FoundFile& found) {
  return files_state().search.first(pattern, attributes, found);
}

bool find_next(FoundFile& found) { return files_state().search.next(found); }

// Assigning a fresh state drops the remaining matches, so find_next fails until the next
// find_first.
void reset_dos_files() { files_state() = DosFilesState{}; }

}  // namespace quorin::platform

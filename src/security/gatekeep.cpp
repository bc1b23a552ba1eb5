/*
 * Takes the administrator from the plain terminal into the full-screen editor and turns the way it
 * ended into an exit status. run_gatekeep first settles whether the file exists: an existing one
 * must pass the header and version check, a missing one needs a yes to be created. Then it asks
 * for ID and password, which either go into the new file or are checked against the old one. Only
 * after that does the screen change to run_editor and back. Keys come through plain_key and
 * plain_line, whose nullopt means the terminal has gone and ends the run as failed.
 */
#include "security/gatekeep.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "screen/keys.h"
#include "security/gatekeep_file.h"
#include "security/gatekeep_screen.h"

namespace quorin::security {

namespace {

constexpr int16_t kKeyBackspace = 8;
constexpr size_t kLoginLength = 8;

constexpr const char* kTitle = "\n\n\n\nQUORIN Security File Editor\n\n\n\n";
constexpr const char* kCreateQuestion = "\nUser file not found, create? ";
constexpr const char* kCannotOpen = "\nERROR: Can't open file \"%s\".\n";
constexpr const char* kNotRegular =
    "\nERROR: \"%s\" is not a regular file (a link, folder, FIFO or device);\n"
    "move it out of the way and run GATEKEEP again.\n";
constexpr const char* kTooLarge = "\nERROR: \"%s\" is too large to be a security file.\n";
constexpr const char* kNewFile = "\n** NEW QUORIN USER FILE **\n";
constexpr const char* kCreateWriteFailed = "ERROR in writing to Disk.\n";
constexpr const char* kWrongVersion =
    "\nERROR: Your security file is for the wrong version of QUORIN!\n"
    "Use the REFORGE program to upgrade the security file; then\n"
    "re-run the security editor.\n";
constexpr const char* kSecureSeekFailed = "\nERROR: secure fseek failed.\n";
constexpr const char* kSearchSeekFailed = "\nERROR: search fseek failed";
constexpr const char* kUserIdPrompt = "\nUser ID: ";
constexpr const char* kPasswordPrompt = "\nPassword: ";
constexpr const char* kMismatch = "\nPassword missmatch";
constexpr const char* kLoginRequired = "\nID and password required!\n";
constexpr const char* kTerminalGone = "\nGATEKEEP: the terminal closed; QUORIN.SEC holds every change made.\n";

// A missing keyboard counts as closed, so that plain_key cannot loop forever waiting for a key
// that has no source.
bool input_gone() {
  const platform::BiosKeyboard* keyboard = platform::pc().keyboard;
  return keyboard == nullptr || keyboard->input_closed();
}

// The next key, or nullopt once the terminal has gone.
std::optional<int16_t> plain_key() {
  for (;;) {
    // The key is read before the terminal is checked, so a key that read_key still delivers is
    // used even if the input has closed meanwhile.
    const int16_t key = screen::read_key();
    if (key != screen::kKeyNone) return key;
    if (input_gone()) return std::nullopt;
  }
}

// Up to 8 characters, stored in capitals: ENTER ends, BS takes back the last, further
// characters are ignored. `echo` shows them as typed.
std::optional<std::string> plain_line(GatekeepIo& io, bool echo) {
  std::string line;
  for (;;) {
    const auto key = plain_key();
    // nullopt is kept apart from an empty line: ENTER alone gives "", which the caller treats as a
    // missing entry and not as a lost terminal.
    if (!key) return std::nullopt;
    if (*key == screen::kKeyEnter) {
      if (echo) io.console("\r");
      return line;
    }
    if (*key == kKeyBackspace) {
      // Backspace on an empty line does nothing; otherwise the erase sequence (back, space, back)
      // would eat into the prompt.
      if (!line.empty()) {
        line.pop_back();
        if (echo) io.console("\b \b");
      }
    } else if (*key > 0x1F && *key < 0x100 && line.size() < kLoginLength) {
      // The range test above keeps key codes from 0x100 up out of the text and gives toupper an
      // argument it can take. Typing "ab" shows "ab" but stores "AB".
      line += static_cast<char>(std::toupper(*key));
      if (echo) io.console(std::string(1, static_cast<char>(*key)));
    }
  }
}

// `format` must hold exactly one %s, which the path fills.
std::string with_path(const char* format, const std::string& path) {
  std::vector<char> text(path.size() + 64);
  std::snprintf(text.data(), text.size(), format, path.c_str());
  return text.data();
}

}  // namespace

std::string gatekeep_file_path(const char* quorin_variable) {
  std::string home = quorin_variable != nullptr ? quorin_variable : platform::dos_current_directory();
  // Adds a separator only where none ends the path: "C:\Q" becomes "C:\Q/quorin.sec", while
  // "C:\Q\" is extended as it is. The empty test comes first because back() needs a character.
  if (home.empty() || (home.back() != '\\' && home.back() != '/')) home.push_back('/');
  return home + "quorin.sec";
}

int run_gatekeep(const std::string& path, GatekeepIo& io) {
  io.console(kTitle);
  GatekeepFile file(path);
  // Decided once and used again after the prompts, to choose between creating the file and logging
  // in to it.
  const bool fresh = !file.exists();
  if (fresh) {
    io.console(kCreateQuestion);
    const auto answer = plain_key();
    if (!answer) return kGatekeepFailed;
    if (*answer > 0x1F && *answer < 0x7F) io.console(std::string(1, static_cast<char>(*answer)));
    // Any key but Y or y means no. Nothing has been written yet, so this is a normal end.
    if (*answer != 'Y' && *answer != 'y') return kGatekeepDone;
    io.console(kNewFile);
  } else {
    SecurityHeader header{};
    switch (file.read_header(header)) {
      // exists() has just said yes, so this is a file that went away between the two calls.
      case OpenStatus::Missing:
        io.console(with_path(kCannotOpen, path));
        return kGatekeepDone;
      case OpenStatus::Unreadable:
        io.console(kSecureSeekFailed);
        return kGatekeepFailed;
      case OpenStatus::NoHeader:
        io.console(kWrongVersion);
        return kGatekeepDone;
      case OpenStatus::NotRegular:
        io.console(with_path(kNotRegular, path));
        return kGatekeepFailed;
      case OpenStatus::TooLarge:
        io.console(with_path(kTooLarge, path));
        return kGatekeepFailed;
      case OpenStatus::Ok:
        // Another version is refused before the login, so no user record is compared and the
        // editor never starts on it.
        if (header.version != kSecurityVersion) {
          io.console(kWrongVersion);
          return kGatekeepDone;
        }
        break;
    }
  }

  io.console(kUserIdPrompt);
  const auto id = plain_line(io, true);
  if (!id) return kGatekeepFailed;
  io.console(kPasswordPrompt);
  // Without echo nothing appears, not even a count of the characters typed.
  const auto password = plain_line(io, false);
  if (!password) return kGatekeepFailed;

  if (fresh) {
    // admin_login refuses an empty ID or password, so a file created with one could not be opened
    // by that login again.
    if (id->empty() || password->empty()) {
      io.console(kLoginRequired);
      return kGatekeepDone;
    }
    // Creating the file stands in for the login: the ID and password just typed become its first
    // user.
    switch (file.create(*id, *password, platform::dos_now())) {
      case CreateStatus::Created:
        break;
      case CreateStatus::CannotCreate:
        io.console(with_path(kCannotOpen, path));
        return kGatekeepDone;
      case CreateStatus::WriteFailed:
        io.console(kCreateWriteFailed);
        return kGatekeepDone;
    }
  } else {
    // There is one attempt only; a refusal ends the program, and another try means starting it
    // again.
    switch (file.admin_login(*id, *password)) {
      case AdminLogin::Accepted:
        break;
      case AdminLogin::Refused:
        io.console(kMismatch);
        return kGatekeepDone;
      case AdminLogin::ReadFailed:
        io.console(kSearchSeekFailed);
        return kGatekeepFailed;
    }
  }

  std::string why;
  if (!io.start_screen(why)) {
    io.console(why);
    return kGatekeepFailed;
  }
  const EditorEnd end = run_editor(file, io.open_printer);
  // Must come before the messages below, since the console writes to the plain terminal.
  io.leave_screen();
  switch (end) {
    case EditorEnd::Exit:
      return kGatekeepDone;
    case EditorEnd::ReadFailed:
      io.console(kSecureSeekFailed);
      return kGatekeepFailed;
    case EditorEnd::WriteFailed:
      // No text is added here, unlike the other failures; only the status tells of it.
      return kGatekeepFailed;
    case EditorEnd::TerminalGone:
      io.console(kTerminalGone);
      return kGatekeepFailed;
  }
  return kGatekeepFailed;
}

}  // namespace quorin::security

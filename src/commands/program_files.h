// The program's own files in the home folder (the security file, the configuration and its own
// settings, the phone directories, the logon files, the call log, the help file and the caller's
// greetings): a remote caller below the highest level may not show, send, receive over or run a
// program on them. Such a caller works in the callers' folder (remote.callers_folder in QUORIN.INI,
// callers/ in the home by default): it is the current folder for the call, and every file the
// caller names must lie inside it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quorin::commands {

// Whether `name` (a file name without folder, any case) is one a program file may have.
bool is_program_file_name(std::string_view name);

// Whether the DOS path, as a caller typed it (any folder, drive, case, "..", or a link leading
// to it), names one of the program's own files in the home folder, existing or not.
bool names_program_file(std::string_view dos_path);

// Whether the DOS path names one of the program's own files in the home folder, or its last part
// is such a name wherever it is (no caller's folder holds a file called QUORIN.SEC).
bool names_program_file_anywhere(std::string_view dos_path);

// Whether the current remote caller's level keeps them from the program's own files.
bool caller_kept_from_program_files();

// For a caller kept from the program's files, whether `dos_path` names one; if so the caller and
// the local screen are told "Access Denied!" and the command must fail with status 8.
bool refused_to_caller(std::string_view dos_path);

// Tells the caller and the local screen "Access Denied!".
void show_access_denied();

// Whether a caller kept from the program's files may reach `dos_path` (no message): a path
// relative to the callers' folder without "..", drive, device name or dot-file, whose links stay
// inside the folder, and that ends on a folder or a plain file with one name that is none of the
// program's own files (by device and inode). A wildcard in the last part is matched later; each
// match is checked on its own.
bool caller_may_reach(std::string_view dos_path);

// Whether a remote caller's upload into `file` must stop: the free space of its file system is
// under the reserve, the smaller of remote.disk_reserve_percent of the whole (10 by default) and
// remote.disk_reserve_mb (100 by default), so a caller can never fill the host's disk.
bool upload_room_short(std::FILE* file);

// The callers' folder as a real path, made (owner only) when missing; nullopt, with the reason in
// `why`, when it cannot be made or would be the home folder, the operator's home or hold either.
std::optional<std::string> callers_folder(std::string& why);
// Makes the callers' folder the current folder for a caller kept from the program's files, until
// leave_callers_folder(); false (with `why`) when there is none to go to.
bool enter_callers_folder(std::string& why);
void leave_callers_folder();
// The callers' folder while a caller works in it, else empty.
const std::string& current_callers_folder();
void reset_program_files();

}  // namespace quorin::commands

// The program's own files in the home folder (the security file, the configuration, the phone
// directories, the logon files, the call log, the help file and the caller's greetings): a remote
// caller below the highest level may not show, send, receive over or run a program on them.
#pragma once

#include <string_view>

namespace quorin::commands {

// Whether `name` (a file name without folder, any case) is one a program file may have.
bool is_program_file_name(std::string_view name);

// Whether the DOS path, as a caller typed it (any folder, drive, case, "..", or a link leading
// to it), names one of the program's own files in the home folder, existing or not.
bool names_program_file(std::string_view dos_path);

// Whether the current remote caller's level keeps them from the program's own files.
bool caller_kept_from_program_files();

// For a caller kept from the program's files, whether `dos_path` names one; if so the caller and
// the local screen are told "Access Denied!" and the command must fail with status 8.
bool refused_to_caller(std::string_view dos_path);

// Tells the caller and the local screen "Access Denied!".
void show_access_denied();

}  // namespace quorin::commands

// The package's shared files (the help file and the built-in QUORIN.CNF), installed once in
// share/quorin and copied into a home folder that has none of its own.
#pragma once

#include <string>
#include <string_view>

namespace quorin::platform {

// The path the running program was started from (/proc/self/exe), or empty when unknown.
std::string running_program_path();

// The folder of the shared files: share/quorin beside the bin folder of `program_path`, so an
// installed tree works wherever it was unpacked; else `installed_folder`, where the build was
// meant to be installed; else empty when neither is a folder.
std::string shared_files_folder(std::string_view program_path, std::string_view installed_folder);

// Copies `folder`/`name` to the DOS folder `home` when home has no file of that name in any case
// and `folder` has one. True when a copy was made; a copy that fails part way is removed.
bool copy_shared_file_once(std::string_view folder, std::string_view home, std::string_view name);

}  // namespace quorin::platform

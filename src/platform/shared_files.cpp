/*
 * Finds the folder of installed shared files and copies single files from it into a home folder.
 * The steps are separate: the path from running_program_path() can feed shared_files_folder(),
 * whose result is the `folder` of copy_shared_file_once(). Each reports failure by an empty string
 * or false, and an empty result is accepted by the next step.
 */
#include "platform/shared_files.h"

#include <filesystem>
#include <system_error>

#include "platform/dos_files.h"

namespace quorin::platform {

namespace fs = std::filesystem;

std::string running_program_path() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string shared_files_folder(std::string_view program_path, std::string_view installed_folder) {
  std::error_code ec;
  if (!program_path.empty()) {
    // Two parents up from the program: /opt/q/bin/quorin gives /opt/q/share/quorin.
    const fs::path beside = fs::path(program_path).parent_path().parent_path() / "share" / "quorin";
    if (fs::is_directory(beside, ec)) return beside.string();
  }
  if (!installed_folder.empty() && fs::is_directory(installed_folder, ec)) return std::string(installed_folder);
  return {};
}

bool copy_shared_file_once(std::string_view folder, std::string_view home, std::string_view name) {
  if (folder.empty()) return false;
  std::string target(home);
  if (!target.empty() && target.back() != '/' && target.back() != '\\') target += '/';
  target += name;
  if (dos_exists(target)) return false;
  const fs::path source = fs::path(folder) / name;
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return false;
  const auto linux_target = resolve_dos_path(target);
  if (!linux_target) return false;
  // Never over a file that appeared meanwhile; a disk that fills leaves no half copy behind.
  if (!fs::copy_file(source, *linux_target, fs::copy_options::skip_existing, ec) || ec) {
    if (ec) fs::remove(*linux_target, ec);
    return false;
  }
  return true;
}

}  // namespace quorin::platform

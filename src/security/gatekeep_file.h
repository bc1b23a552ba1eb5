// GATEKEEP's operations on QUORIN.SEC: creating it with its administrator, the version check and
// the administrator's login, pages of ten users, saving, deleting and listing users. Each one
// locks the file, reads it as it now stands and, when it changes it, writes it back whole, so
// QUORIN checking a login at the same moment waits and its statistics are kept.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_lock.h"
#include "security/security_file.h"
#include "security/security_store.h"

namespace quorin::security {

using Page = std::array<UserRecord, kPageUsers>;

enum class CreateStatus : uint8_t { Created, CannotCreate, WriteFailed };
enum class AdminLogin : uint8_t { Accepted, Refused, ReadFailed };
// Gone: the user edited was deleted meanwhile (by another GATEKEEP); nothing was written.
enum class SaveStatus : uint8_t { Saved, Duplicate, Gone, ReadFailed, WriteFailed };

class GatekeepFile {
 public:
  explicit GatekeepFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  bool exists() const;
  // A new file of one page: the header and the administrator, level 2, as the first user.
  CreateStatus create(std::string_view admin_id, std::string_view password, const platform::DosDateTime& now);
  // The header of the existing file (OpenStatus::Ok), made private to its owner.
  OpenStatus read_header(SecurityHeader& header);
  // Accepted only for a user with that ID and password, of level 2 and valid.
  AdminLogin admin_login(std::string_view admin_id, std::string_view password);

  // The users the file holds (user_count, or fewer when the file is short).
  bool user_count(size_t& count);
  // Page `page` as far as the file holds it, the rest zero, and the user count.
  bool read_page(size_t page, Page& users, size_t& count);
  // Whether the file was written (by either program) since the last read_page.
  bool changed_since_page() const;
  // Adds `user` after the last user of the file as it is now, refused when a user has the same ID.
  // The file always holds the new user's whole page.
  SaveStatus add_user(const UserRecord& user);
  // The operator's edit of the user shown at `index` as `shown`: the user is found by that ID in
  // the file as it is now (another program may have moved or changed it), and only the fields
  // that differ between `shown` and `edited` are written over it, so what the host counted
  // meanwhile (a miss, a lock-out, a call) is kept. Refused when another user has the new ID.
  SaveStatus save_changes(size_t index, const UserRecord& shown, const UserRecord& edited);
  // Removes the user shown at `index` with `shown`'s ID, found in the file as it is now; the users
  // after it move up one place. True also when that user is no longer there.
  bool delete_user(size_t index, const UserRecord& shown);
  // Every user in file order.
  bool read_users(std::vector<UserRecord>& users);

 private:
  std::string path_;
  std::optional<platform::FileIdentity> page_identity_;
};

}  // namespace quorin::security

/*
 * Reads and changes the user file for the editor. Apart from creation, each operation that touches
 * records opens the file into a fresh SecurityStore, and a change is made in that image and then
 * written back with store.write. No image is kept between calls, so a user is named by index, and
 * that index shifts when an earlier user is deleted.
 */
#include "security/gatekeep_file.h"

#include <cerrno>
#include <cstdint>

#include "platform/dos_files.h"

namespace quorin::security {

namespace {

// Errors that say the file cannot be made at all, not that writing it ran out of room.
bool cannot_create(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR ||
         error == EISDIR;
}

}  // namespace

bool GatekeepFile::exists() const { return platform::dos_exists(path_); }

CreateStatus GatekeepFile::create(std::string_view admin_id, std::string_view password,
                                  const platform::DosDateTime& now) {
  SecurityImage image;
  image.header = new_header(admin_id, now);
  // The file starts with a full page of blank records, the first of which becomes the
  // administrator at level 2.
  image.slots.assign(kPageUsers, UserRecord{});
  UserRecord& admin = image.slots[0];
  admin = new_user(now);
  set_field(admin.user_id, admin_id);
  set_field(admin.password, password);
  set_field(admin.level, "2");
  if (create_security_file(path_, image)) return CreateStatus::Created;
  // errno still belongs to the failed creation here; a call placed in between could change it and
  // so the answer.
  return cannot_create(errno) ? CreateStatus::CannotCreate : CreateStatus::WriteFailed;
}

OpenStatus GatekeepFile::read_header(SecurityHeader& header) {
  SecurityStore store;
  const OpenStatus status = store.open(path_);
  if (status == OpenStatus::Ok) header = store.image.header;
  return status;
}

AdminLogin GatekeepFile::admin_login(std::string_view admin_id, std::string_view password) {
  if (admin_id.empty() || password.empty()) return AdminLogin::Refused;
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return AdminLogin::ReadFailed;
  const SecurityImage& image = store.image;
  for (size_t i = 0; i < image.users(); ++i) {
    const UserRecord& user = image.slots[i];
    if (!field_is(user.user_id, admin_id)) continue;
    const bool ok = field_is(user.password, password) && field_is(user.level, "2") && field_is(user.valid, "Y");
    // The first record with this ID decides, and the search goes no further. Password, level 2 and
    // the valid mark must all fit; a refusal does not say which one failed.
    return ok ? AdminLogin::Accepted : AdminLogin::Refused;
  }
  return AdminLogin::Refused;
}

bool GatekeepFile::user_count(size_t& count) {
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return false;
  count = store.image.users();
  return true;
}

bool GatekeepFile::read_page(size_t page, Page& users, size_t& count) {
  // Blanked before the open, so a failed read or a short last page leaves empty records and not
  // those of an earlier page.
  users.fill(UserRecord{});
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return false;
  const SecurityImage& image = store.image;
  count = image.users();
  for (size_t k = 0; k < kPageUsers; ++k) {
    const size_t index = page * kPageUsers + k;
    // The limit is the number of slots, not of users, so slots beyond the last user are copied
    // too; `count` tells the caller where the users end.
    if (index < image.slots.size()) users[k] = image.slots[index];
  }
  return true;
}

SaveStatus GatekeepFile::save_user(size_t index, const UserRecord& user) {
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return SaveStatus::ReadFailed;
  SecurityImage& image = store.image;
  const size_t count = image.users();
  // Any index past the end means a new user: with 12 users, index 40 becomes 12 and the record is
  // appended.
  if (index > count) index = count;
  if (index == count && count >= UINT16_MAX) {
    errno = EFBIG;  // the count would not fit its field
    return SaveStatus::WriteFailed;
  }
  const std::string id = field_text(user.user_id);
  for (size_t i = 0; i < count; ++i) {
    // The user's own slot is passed over, or saving an edit that keeps the ID would count as a
    // duplicate.
    if (i != index && field_is(image.slots[i].user_id, id)) return SaveStatus::Duplicate;
  }
  // Asks for the last slot of the page holding `index` before storing there: with ten to a page,
  // index 12 asks for slot 19.
  image.slot((index / kPageUsers + 1) * kPageUsers - 1);
  image.slots[index] = user;
  if (index == count) image.header.user_count = static_cast<uint16_t>(count + 1);
  return store.write() ? SaveStatus::Saved : SaveStatus::WriteFailed;
}

bool GatekeepFile::delete_user(size_t index) {
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return false;
  SecurityImage& image = store.image;
  const size_t count = image.users();
  // No such user counts as success, and the file is not written.
  if (index >= count) return true;
  // Closes the gap and keeps the order: deleting index 1 of 5 moves 2, 3 and 4 down to 1, 2 and 3,
  // and the count becomes 4.
  for (size_t i = index; i + 1 < count; ++i) image.slots[i] = image.slots[i + 1];
  image.header.user_count = static_cast<uint16_t>(count - 1);
  return store.write();
}

bool GatekeepFile::read_users(std::vector<UserRecord>& users) {
  users.clear();
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return false;
  const SecurityImage& image = store.image;
  // Takes only the slots that hold users, without the rest of the last page.
  users.assign(image.slots.begin(), image.slots.begin() + static_cast<std::ptrdiff_t>(image.users()));
  return true;
}

}  // namespace quorin::security

/*
 * Carries out the editor's operations on the security file: creating it, logging in, reading pages
 * and changing users. Methods that need its contents open the file afresh into a local
 * SecurityStore, so indexes and records the caller holds may be out of date. Changes are therefore
 * made by finding the user again by ID, altering the image in memory and writing it as the last
 * step; an early return leaves the file as it was. The one thing kept between calls, besides the
 * path, is the file identity noted by read_page, which changed_since_page compares.
 */
#include "security/gatekeep_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/dos_files.h"

namespace quorin::security {

namespace {

// Errors that say the file cannot be made at all, not that writing it ran out of room.
bool cannot_create(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR ||
         error == EISDIR;
}

// The user with `id` among the first `count`: the one at `hint` when it has it (IDs may repeat in
// an old file), else the first.
std::optional<size_t> find_user(const SecurityImage& image, const std::string& id, size_t hint, size_t count) {
  // With IDs A, B, A, looking for A at hint 2 gives 2, while hint 1 holds B and the search gives
  // 0. A hint equal to `count` skips this shortcut.
  if (hint < count && field_is(image.slots[hint].user_id, id)) return hint;
  for (size_t i = 0; i < count; ++i) {
    if (field_is(image.slots[i].user_id, id)) return i;
  }
  return std::nullopt;
}

template <size_t N>
void take_if_changed(char (&stored)[N], const char (&shown)[N], const char (&edited)[N]) {
  // Only a field whose text the administrator changed is copied, so a value that was altered in
  // the file after the form was shown survives an edit of other fields. All N bytes are taken, not
  // just the text.
  if (field_text(shown) != field_text(edited)) std::memcpy(stored, edited, N);
}

// The fields of the edit form; the statistics are the host's and never written from an edit.
void apply_changes(UserRecord& stored, const UserRecord& shown, const UserRecord& edited) {
  take_if_changed(stored.name, shown.name, edited.name);
  take_if_changed(stored.user_id, shown.user_id, edited.user_id);
  take_if_changed(stored.password, shown.password, edited.password);
  take_if_changed(stored.level, shown.level, edited.level);
  take_if_changed(stored.valid, shown.valid, edited.valid);
  take_if_changed(stored.callback, shown.callback, edited.callback);
  take_if_changed(stored.callback_number, shown.callback_number, edited.callback_number);
}

}  // namespace

bool GatekeepFile::exists() const { return platform::dos_exists(path_); }

CreateStatus GatekeepFile::create(std::string_view admin_id, std::string_view password,
                                  const platform::DosDateTime& now) {
  SecurityImage image;
  image.header = new_header(admin_id, now);
  // The file starts with a whole page of blank records, the first of which becomes the
  // administrator.
  image.slots.assign(kPageUsers, UserRecord{});
  UserRecord& admin = image.slots[0];
  admin = new_user(now);
  set_field(admin.user_id, admin_id);
  set_field(admin.password, password);
  // Level "2" is what admin_login demands; with another level the creator could not log in again.
  set_field(admin.level, "2");
  if (create_security_file(path_, image)) return CreateStatus::Created;
  // errno still belongs to the failed creation here, so no other call may come between the two.
  return cannot_create(errno) ? CreateStatus::CannotCreate : CreateStatus::WriteFailed;
}

OpenStatus GatekeepFile::read_header(SecurityHeader& header) {
  SecurityStore store;
  const OpenStatus status = store.open(path_);
  // `header` is left untouched unless the file opened properly.
  if (status == OpenStatus::Ok) header = store.image.header;
  return status;
}

AdminLogin GatekeepFile::admin_login(std::string_view admin_id, std::string_view password) {
  // Refused before the file is opened, so an empty entry is never compared with a record.
  if (admin_id.empty() || password.empty()) return AdminLogin::Refused;
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return AdminLogin::ReadFailed;
  const SecurityImage& image = store.image;
  for (size_t i = 0; i < image.users(); ++i) {
    const UserRecord& user = image.slots[i];
    if (!field_is(user.user_id, admin_id)) continue;
    const bool ok = field_is(user.password, password) && field_is(user.level, "2") && field_is(user.valid, "Y");
    // The first record with this ID decides. If it fails on password, level or validity, a later
    // record with the same ID is not tried.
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
  users.fill(UserRecord{});
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return false;
  // Noted only after a successful open; a failed read keeps the identity of the page read before.
  page_identity_ = store.identity();
  const SecurityImage& image = store.image;
  count = image.users();
  for (size_t k = 0; k < kPageUsers; ++k) {
    const size_t index = page * kPageUsers + k;
    // With ten users to a page, page 2 and k 3 give slot 23. Places beyond the last slot keep the
    // blank record from the fill above. Slots past the user count are copied too, so the caller
    // must go by `count`.
    if (index < image.slots.size()) users[k] = image.slots[index];
  }
  return true;
}

bool GatekeepFile::changed_since_page() const {
  // Without a noted identity there is nothing to compare, and the answer is false.
  return page_identity_ && platform::file_identity(path_) != page_identity_;
}

SaveStatus GatekeepFile::add_user(const UserRecord& user) {
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return SaveStatus::ReadFailed;
  SecurityImage& image = store.image;
  const size_t count = image.users();
  // Checked before the count is raised: 65535 users is the most the 16-bit field holds, and one
  // more would wrap to 0.
  if (count >= UINT16_MAX) {
    errno = EFBIG;  // the count would not fit its field
    return SaveStatus::WriteFailed;
  }
  // `count` as the hint makes this a plain search through all users.
  if (find_user(image, field_text(user.user_id), count, count)) return SaveStatus::Duplicate;
  // Asks for the last slot of the page the new user falls on, so that slots[count] exists and
  // pages stay whole. With ten to a page, 9 users ask for slot 9 and 10 users for slot 19.
  image.slot((count / kPageUsers + 1) * kPageUsers - 1);
  image.slots[count] = user;
  image.header.user_count = static_cast<uint16_t>(count + 1);
  return store.write() ? SaveStatus::Saved : SaveStatus::WriteFailed;
}

SaveStatus GatekeepFile::save_changes(size_t index, const UserRecord& shown, const UserRecord& edited) {
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return SaveStatus::ReadFailed;
  SecurityImage& image = store.image;
  const size_t count = image.users();
  // The search uses the ID as it was shown, since the edit may have changed it.
  const auto at = find_user(image, field_text(shown.user_id), index, count);
  if (!at) return SaveStatus::Gone;
  UserRecord& user = image.slots[*at];
  apply_changes(user, shown, edited);
  for (size_t i = 0; i < count; ++i) {
    // Compared after the changes are applied, so the new ID is what counts. The altered image is
    // dropped on return and the file keeps its old contents. Two users who already share an ID
    // cannot be edited until one gets another ID.
    if (i != *at && field_is(image.slots[i].user_id, field_text(user.user_id))) return SaveStatus::Duplicate;
  }
  return store.write() ? SaveStatus::Saved : SaveStatus::WriteFailed;
}

bool GatekeepFile::delete_user(size_t index, const UserRecord& shown) {
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return false;
  SecurityImage& image = store.image;
  const size_t count = image.users();
  const auto at = find_user(image, field_text(shown.user_id), index, count);
  // A user who is already gone counts as deleted, and nothing is written.
  if (!at) return true;
  // Later users move down one place, which keeps their order and leaves no gap among the first
  // `count`. The old last slot stays in the image but falls outside the lowered count.
  for (size_t i = *at; i + 1 < count; ++i) image.slots[i] = image.slots[i + 1];
  image.header.user_count = static_cast<uint16_t>(count - 1);
  return store.write();
}

bool GatekeepFile::read_users(std::vector<UserRecord>& users) {
  users.clear();
  SecurityStore store;
  if (store.open(path_) != OpenStatus::Ok) return false;
  const SecurityImage& image = store.image;
  // Stops at the user count, so the blank slots that fill up the last page are not handed out. On
  // failure the list stays empty.
  users.assign(image.slots.begin(), image.slots.begin() + static_cast<std::ptrdiff_t>(image.users()));
  return true;
}

}  // namespace quorin::security

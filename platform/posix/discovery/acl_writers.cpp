#include "platform/posix/discovery/acl_writers.h"

#include "platform/posix/common/failure_reason.h"

#include <acl/libacl.h>
#include <cerrno>
#include <memory>
#include <optional>
#include <sys/acl.h>
#include <type_traits>

namespace posix_platform {
namespace {

struct AclFree {
    void operator()(void* object) const { ::acl_free(object); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

bool Writes(acl_entry_t entry) {
    acl_permset_t permissions = nullptr;
    return ::acl_get_permset(entry, &permissions) == 0 &&
           ::acl_get_perm(permissions, ACL_WRITE) == 1;
}

acl_tag_t TagOf(acl_entry_t entry) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    return ::acl_get_tag_type(entry, &tag) == 0 ? tag : ACL_UNDEFINED_TAG;
}

template <typename Id> std::optional<Id> Qualifier(acl_entry_t entry) {
    const std::unique_ptr<Id, AclFree> id(static_cast<Id*>(::acl_get_qualifier(entry)));
    return id ? std::optional<Id>(*id) : std::nullopt;
}

// Whether the mask lets any limited entry write; true without a mask.
bool MaskWrites(acl_t acl) {
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        if (TagOf(entry) == ACL_MASK) {
            return Writes(entry);
        }
    }
    return true;
}

// Adds one entry's writer; false when its user or group cannot be read.
bool AddWriter(acl_entry_t entry, AclWriters& writers) {
    switch (TagOf(entry)) {
    case ACL_GROUP_OBJ:
        writers.owningGroup = true;
        return true;
    case ACL_USER:
        if (const std::optional<uid_t> user = Qualifier<uid_t>(entry)) {
            writers.users.push_back(*user);
            return true;
        }
        return false;
    case ACL_GROUP:
        if (const std::optional<gid_t> group = Qualifier<gid_t>(entry)) {
            writers.groups.push_back(*group);
            return true;
        }
        return false;
    default:
        return true; // the owner's and others' entries are the mode bits
    }
}

} // namespace

AclWriters WritersByAcl(const std::string& path) {
    AclWriters writers;
    const int extended = ::acl_extended_file(path.c_str());
    if (extended == 0 || (extended < 0 && (errno == ENOTSUP || errno == ENODATA))) {
        return writers;
    }
    writers.extended = true;
    const Acl acl(extended > 0 ? ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS) : nullptr);
    if (!acl) {
        writers.unreadable = "its ACL cannot be read: " + ErrorText(errno);
        return writers;
    }
    if (!MaskWrites(acl.get())) {
        return writers;
    }
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl.get(), which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        if (Writes(entry) && !AddWriter(entry, writers)) {
            writers.unreadable = "its ACL cannot be read: " + ErrorText(errno);
            return writers;
        }
    }
    return writers;
}

} // namespace posix_platform

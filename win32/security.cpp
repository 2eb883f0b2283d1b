/*
 * Implements the Windows security calls for SIDs, access lists, security descriptors, tokens,
 * access checks and file security, working on byte buffers laid out the way Windows lays them out.
 * Program-supplied or stored descriptors are first read into a Desc (owner, group, DACL bytes
 * copied out), which granted_rights evaluates against a TokenData taken from effective_token or
 * from a token handle. A file's descriptor is kept as a self-relative blob in a host extended
 * attribute. A file without one gets its descriptor by walking up to the drive root and applying
 * inheritance, with the creating token's default list as the fallback. Most public entry points
 * report failure through fail and set the last error to ERROR_SUCCESS otherwise.
 */
#include "win32/internal/security.h"

#include "win32/error.h"
#include "win32/handles.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace win32 {

namespace {

// The extended attribute that holds each file's descriptor, in the form write_relative produces;
// it lives in the host's user attribute namespace, so writing it needs write permission on the
// file (see write_xattr).
constexpr const char* kSecurityXattr = "user.dv.security";
// The pseudo handles Windows uses for the current process (-1) and thread (-2); they are compared
// by value and never looked up in the handle table.
HANDLE const kCurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
HANDLE const kCurrentThreadHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Field order is read, write, execute, all, as GENERIC_MAPPING declares; used by every file access
// check here.
constexpr GENERIC_MAPPING kFileMapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE,
                                          FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
// The right Users get on drive roots.
constexpr ACCESS_MASK kReadAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// ---- SIDs ------------------------------------------------------------------------------

std::size_t sid_length(const BYTE* sid) {
    // A SID is a revision byte, a sub-authority count byte, a 6-byte authority, then 4 bytes per
    // sub-authority: S-1-5-32-544 has two sub-authorities, so 8 + 4 * 2 = 16 bytes. Only the count
    // byte is read, so the caller must already know the SID is well formed.
    return 8 + 4 * static_cast<std::size_t>(sid[1]);
}

bool valid_sid(const void* p) {
    const auto* s = static_cast<const BYTE*>(p);
    // Checks only the two header bytes, not how many bytes are readable; valid_sid_in adds that
    // check when the buffer size is known. A null pointer gives false.
    return s && s[0] == SID_REVISION && s[1] <= SID_MAX_SUB_AUTHORITIES;
}

// A SID inside a buffer of `avail` bytes.
bool valid_sid_in(const BYTE* s, std::size_t avail) {
    // avail >= 8 comes first so valid_sid and sid_length read only bytes inside the buffer; then
    // the full declared length must fit. Example: two sub-authorities need 16 bytes, so avail 12
    // fails.
    return avail >= 8 && valid_sid(s) && sid_length(s) <= avail;
}

bool same_sid(const BYTE* a, const BYTE* b) {
    // Comparing lengths first keeps memcmp inside the shorter SID.
    return sid_length(a) == sid_length(b) && std::memcmp(a, b, sid_length(a)) == 0;
}

SidBytes sid_copy(const void* p) {
    const auto* s = static_cast<const BYTE*>(p);
    // Copies exactly sid_length bytes; the input must already have passed validation.
    return SidBytes(s, s + sid_length(s));
}

const SidBytes& sid_system() {
    // Built once on first use; C++ guarantees the static is initialized once even with several
    // threads.
    static const SidBytes s = sid_from_string("S-1-5-18");
    return s;
}
const SidBytes& sid_admins() {
    static const SidBytes s = sid_from_string("S-1-5-32-544");
    return s;
}
const SidBytes& sid_users() {
    static const SidBytes s = sid_from_string("S-1-5-32-545");
    return s;
}

// Present in the token at all: enabled, or for deny only.
bool token_has_sid(const TokenData& t, const BYTE* sid) {
    // The user SID matches whatever the group attributes say.
    if (same_sid(t.user.data(), sid))
        return true;
    // Groups match regardless of their attributes, unlike token_group_enabled, so a deny-only
    // group still triggers deny entries in granted_rights.
    for (const auto& g : t.groups)
        if (same_sid(g.sid.data(), sid))
            return true;
    return false;
}

// The owner Windows gives what this token creates: Administrators when it is an owner group
// of the token (an elevated administrator), else the user.
SidBytes default_owner(const TokenData& t) {
    // The first group that is both an owner group and enabled wins, so the order of t.groups
    // decides when several qualify.
    for (const auto& g : t.groups)
        if ((g.attributes & SE_GROUP_OWNER) && (g.attributes & SE_GROUP_ENABLED))
            return g.sid;
    return t.user;
}

// The user's domain's "None" group (RID 513), the primary group of a local account.
SidBytes primary_group(const SidBytes& user) {
    SidBytes g = user;
    // Replaces the last sub-authority with 513, e.g. S-1-5-21-x-y-z-1001 becomes
    // S-1-5-21-x-y-z-513. A SID with fewer than two sub-authorities is returned unchanged.
    if (g.size() >= 12 && g[1] >= 2) {
        DWORD none = 513;
        std::memcpy(g.data() + g.size() - 4, &none, 4);
    }
    return g;
}

// ---- access lists ----------------------------------------------------------------------

std::size_t ace_sid_offset() {
    // Allowed, denied and audit entries share this layout: 4-byte header, 4-byte mask, SID from
    // offset 8.
    return offsetof(ACCESS_ALLOWED_ACE, SidStart);
}

bool known_ace_type(BYTE type) {
    // Only these types are known to carry a mask and a SID; other entries are stepped over by
    // their size and their contents are not read.
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE ||
           type == SYSTEM_AUDIT_ACE_TYPE;
}

// Walks the entries of an ACL of `avail` readable bytes; false when anything is out of place.
bool valid_acl_in(const BYTE* p, std::size_t avail, std::size_t* used = nullptr) {
    if (!p || avail < sizeof(ACL))
        return false;
    ACL h;
    // Header copied with memcpy so an ACL at any alignment can be read.
    std::memcpy(&h, p, sizeof h);
    // AclSize must cover at least the header and stay within the readable bytes; entries are then
    // bounded by AclSize, not by avail.
    if (h.AclRevision < ACL_REVISION || h.AclRevision > ACL_REVISION_DS ||
        h.AclSize < sizeof(ACL) || h.AclSize > avail)
        return false;
    std::size_t pos = sizeof(ACL);
    for (WORD i = 0; i < h.AceCount; ++i) {
        if (pos + sizeof(ACE_HEADER) > h.AclSize)
            return false;
        ACE_HEADER ace;
        std::memcpy(&ace, p + pos, sizeof ace);
        // A size below the header size is refused; a zero size would otherwise leave pos where it
        // is and read the same entry again.
        if (ace.AceSize < sizeof(ACE_HEADER) || pos + ace.AceSize > h.AclSize)
            return false;
        if (known_ace_type(ace.AceType)) {
            std::size_t sid_at = pos + ace_sid_offset();
            // A known entry needs room for the mask and a minimal 8-byte SID, and the SID's
            // declared length must end inside the entry.
            if (ace.AceSize < ace_sid_offset() + 8 ||
                !valid_sid_in(p + sid_at, pos + ace.AceSize - sid_at))
                return false;
        }
        pos += ace.AceSize;
    }
    // used is where the last entry ends, which may be short of AclSize; the gap is free space
    // AddAce and add_ace fill.
    if (used)
        *used = pos;
    return true;
}

bool valid_acl(const ACL* acl) {
    // Bounds the walk by the ACL's own AclSize, so the caller's memory must hold that many bytes.
    return acl && valid_acl_in(reinterpret_cast<const BYTE*>(acl), acl->AclSize);
}

std::vector<BYTE> make_ace(BYTE type, BYTE flags, ACCESS_MASK mask, const BYTE* sid) {
    // Example: a SID with two sub-authorities gives 8 + 16 = 24 bytes; the size is stored as a
    // WORD in the header.
    std::size_t size = ace_sid_offset() + sid_length(sid);
    std::vector<BYTE> ace(size);
    ACE_HEADER h{type, flags, static_cast<WORD>(size)};
    std::memcpy(ace.data(), &h, sizeof h);
    std::memcpy(ace.data() + 4, &mask, 4);
    std::memcpy(ace.data() + ace_sid_offset(), sid, sid_length(sid));
    return ace;
}

// An ACL (revision 2) holding `aces` and nothing more.
std::vector<BYTE> make_acl(const std::vector<std::vector<BYTE>>& aces) {
    // Starts with a header-sized gap, filled in once the total is known. Example: three 20-byte
    // entries give AclSize 8 + 60 = 68 and AceCount 3, with no free space left.
    std::vector<BYTE> acl(sizeof(ACL));
    for (const auto& a : aces)
        acl.insert(acl.end(), a.begin(), a.end());
    ACL h{ACL_REVISION, 0, static_cast<WORD>(acl.size()), static_cast<WORD>(aces.size()), 0};
    std::memcpy(acl.data(), &h, sizeof h);
    return acl;
}

// A view into an ACL buffer: raw is where the entry starts and size its AceSize. Views stay usable
// only while that buffer lives unchanged.
struct AceView {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    const BYTE* sid; // null for kinds of entry we do not read
    const BYTE* raw;
    WORD size;
};

// Checks no bounds, so it expects an ACL that passed valid_acl_in or was built by make_acl; every
// caller here meets that.
std::vector<AceView> aces_of(const BYTE* acl) {
    std::vector<AceView> out;
    ACL h;
    std::memcpy(&h, acl, sizeof h);
    std::size_t pos = sizeof(ACL);
    for (WORD i = 0; i < h.AceCount; ++i) {
        ACE_HEADER ah;
        std::memcpy(&ah, acl + pos, sizeof ah);
        AceView v{ah.AceType, ah.AceFlags, 0, nullptr, acl + pos, ah.AceSize};
        if (known_ace_type(ah.AceType)) {
            std::memcpy(&v.mask, acl + pos + 4, 4);
            v.sid = acl + pos + ace_sid_offset();
        }
        out.push_back(v);
        pos += ah.AceSize;
    }
    return out;
}

// ---- security descriptors --------------------------------------------------------------

struct Desc {
    // Control bits as read; write_relative drops SE_SACL_PRESENT and adds SE_SELF_RELATIVE.
    WORD control = 0;
    // An empty vector means the descriptor has no owner or group.
    SidBytes owner, group;
    // False means no DACL at all, which granted_rights also treats as full access.
    bool dacl_present = false;
    std::vector<BYTE> dacl; // empty while present: a null DACL (everyone gets everything)
};

// Reads a descriptor the program handed over (absolute or self-relative).
DWORD read_program_desc(const void* sd, Desc& d) {
    // The revision byte (offset 0) and control word (offset 2) sit at the same place in both
    // layouts, so they are read before the layout is chosen.
    if (!sd)
        return ERROR_INVALID_SECURITY_DESCR;
    const auto* p = static_cast<const BYTE*>(sd);
    if (p[0] != SECURITY_DESCRIPTOR_REVISION)
        return ERROR_UNKNOWN_REVISION;
    d = Desc{};
    std::memcpy(&d.control, p + 2, 2);
    const void* owner;
    const void* group;
    const void* dacl;
    // Self-relative offsets count from the start of the descriptor, and zero means absent; the
    // absolute form holds pointers into program memory.
    if (d.control & SE_SELF_RELATIVE) {
        SECURITY_DESCRIPTOR_RELATIVE r;
        std::memcpy(&r, p, sizeof r);
        owner = r.Owner ? p + r.Owner : nullptr;
        group = r.Group ? p + r.Group : nullptr;
        dacl = r.Dacl ? p + r.Dacl : nullptr;
    } else {
        SECURITY_DESCRIPTOR a;
        std::memcpy(&a, p, sizeof a);
        owner = a.Owner;
        group = a.Group;
        dacl = a.Dacl;
    }
    if (owner) {
        // Program memory has no known bound, so SIDs are checked only by their header bytes and
        // copied by their declared length.
        if (!valid_sid(owner))
            return ERROR_INVALID_SECURITY_DESCR;
        d.owner = sid_copy(owner);
    }
    if (group) {
        if (!valid_sid(group))
            return ERROR_INVALID_SECURITY_DESCR;
        d.group = sid_copy(group);
    }
    d.dacl_present = (d.control & SE_DACL_PRESENT) != 0;
    // Present with a null pointer leaves d.dacl empty, which Desc reads as a null DACL.
    if (d.dacl_present && dacl) {
        // The ACL is checked against its own AclSize and then copied exactly that long.
        if (!valid_acl(static_cast<const ACL*>(dacl)))
            return ERROR_INVALID_ACL;
        const auto* a = static_cast<const BYTE*>(dacl);
        d.dacl.assign(a, a + static_cast<const ACL*>(dacl)->AclSize);
    }
    return ERROR_SUCCESS;
}

// Reads a stored self-relative descriptor, every offset checked against the blob.
bool read_stored_desc(const std::vector<BYTE>& blob, Desc& d) {
    // Any false return makes the callers ignore the attribute and derive the descriptor as if none
    // were stored.
    if (blob.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE))
        return false;
    SECURITY_DESCRIPTOR_RELATIVE r;
    std::memcpy(&r, blob.data(), sizeof r);
    // Only the self-relative form is accepted, the only one write_relative stores.
    if (r.Revision != SECURITY_DESCRIPTOR_REVISION || !(r.Control & SE_SELF_RELATIVE))
        return false;
    d = Desc{};
    d.control = r.Control;
    // A zero offset means absent; otherwise the offset must lie inside the blob and the SID must
    // fit in the bytes after it.
    auto sid_at = [&](DWORD off, SidBytes& out) {
        if (!off)
            return true;
        if (off >= blob.size() || !valid_sid_in(blob.data() + off, blob.size() - off))
            return false;
        out = sid_copy(blob.data() + off);
        return true;
    };
    if (!sid_at(r.Owner, d.owner) || !sid_at(r.Group, d.group))
        return false;
    d.dacl_present = (r.Control & SE_DACL_PRESENT) != 0;
    if (d.dacl_present && r.Dacl) {
        if (r.Dacl >= blob.size() || !valid_acl_in(blob.data() + r.Dacl, blob.size() - r.Dacl))
            return false;
        WORD size;
        // Reads AclSize at offset 2 of the ACL header, which valid_acl_in has just shown fits
        // inside the blob.
        std::memcpy(&size, blob.data() + r.Dacl + 2, 2);
        d.dacl.assign(blob.data() + r.Dacl, blob.data() + r.Dacl + size);
    }
    return true;
}

// Lays out the header, then the DACL, owner and group, each at the current end of the buffer.
// Example: a 20-byte header, a 68-byte DACL and two 12-byte SIDs give Dacl 20, Owner 88, Group 100
// and 112 bytes in all.
std::vector<BYTE> write_relative(const Desc& d) {
    std::vector<BYTE> out(sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    // Fields in order: revision, padding, control, then Owner, Group, Sacl and Dacl offsets, all
    // zero until set below. No SACL is ever written, so its flag is cleared.
    SECURITY_DESCRIPTOR_RELATIVE r{
        SECURITY_DESCRIPTOR_REVISION,
        0,
        static_cast<WORD>((d.control & ~SE_SACL_PRESENT) | SE_SELF_RELATIVE),
        0,
        0,
        0,
        0};
    // A null DACL keeps SE_DACL_PRESENT with offset 0, which read_stored_desc reads back as
    // present and empty, so a null DACL survives a store and reload.
    if (d.dacl_present && !d.dacl.empty()) {
        r.Dacl = static_cast<DWORD>(out.size());
        out.insert(out.end(), d.dacl.begin(), d.dacl.end());
    }
    if (!d.owner.empty()) {
        r.Owner = static_cast<DWORD>(out.size());
        out.insert(out.end(), d.owner.begin(), d.owner.end());
    }
    if (!d.group.empty()) {
        r.Group = static_cast<DWORD>(out.size());
        out.insert(out.end(), d.group.begin(), d.group.end());
    }
    std::memcpy(out.data(), &r, sizeof r);
    return out;
}

// ---- access checks ---------------------------------------------------------------------

ACCESS_MASK map_generic(ACCESS_MASK mask, const GENERIC_MAPPING& m) {
    // Keeps the standard and specific bits and swaps each generic bit for its mapping; with
    // kFileMapping, GENERIC_READ | DELETE becomes FILE_GENERIC_READ | DELETE.
    ACCESS_MASK out = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (mask & GENERIC_READ)
        out |= m.GenericRead;
    if (mask & GENERIC_WRITE)
        out |= m.GenericWrite;
    if (mask & GENERIC_EXECUTE)
        out |= m.GenericExecute;
    if (mask & GENERIC_ALL)
        out |= m.GenericAll;
    return out;
}

// The rights `desc` grants the token: entries in order, a denial of a right not yet granted
// wins, the owner always may read and change the access list.
ACCESS_MASK granted_rights(const Desc& desc, const TokenData& t, const GENERIC_MAPPING& m) {
    const ACCESS_MASK all = m.GenericAll | STANDARD_RIGHTS_ALL | SPECIFIC_RIGHTS_ALL;
    // No DACL or a null DACL grants everything. A present ACL with no entries is not an empty
    // vector, so it grants only the owner's rights below.
    if (!desc.dacl_present || desc.dacl.empty())
        return all;
    ACCESS_MASK granted = 0, denied = 0;
    // The owner's rights are granted before any entry is read, and a denial only takes bits not
    // yet granted, so no entry can remove them.
    if (!desc.owner.empty() && token_group_enabled(t, desc.owner.data()))
        granted |= READ_CONTROL | WRITE_DAC;
    for (const auto& ace : aces_of(desc.dacl.data())) {
        // Unknown entry types have no SID; inherit-only entries apply only to children. Audit
        // entries pass this test but match neither branch below.
        if (!ace.sid || (ace.flags & INHERIT_ONLY_ACE))
            continue;
        ACCESS_MASK mask = map_generic(ace.mask, m);
        // Allows need an enabled group, denials need only presence. Example: deny WRITE then allow
        // READ|WRITE gives READ; allow READ then deny READ keeps READ, since earlier entries win.
        if (ace.type == ACCESS_ALLOWED_ACE_TYPE && token_group_enabled(t, ace.sid))
            granted |= mask & ~denied;
        else if (ace.type == ACCESS_DENIED_ACE_TYPE && token_has_sid(t, ace.sid))
            denied |= mask & ~granted;
    }
    return granted;
}

// Whether every right in `desired` is granted.
bool check_rights(const Desc& desc, const TokenData& t, ACCESS_MASK desired,
                  const GENERIC_MAPPING& m) {
    // desired is mapped first so generic bits compare against specific ones; a zero request always
    // passes.
    ACCESS_MASK want = map_generic(desired, m);
    return (granted_rights(desc, t, m) & want) == want;
}

// ---- tokens ----------------------------------------------------------------------------

std::shared_ptr<TokenObject> token_object(HANDLE h, DWORD& error) {
    // The handle must name a TokenObject; any other kind of object counts as an invalid handle.
    auto obj = std::dynamic_pointer_cast<TokenObject>(lookup_handle(h));
    error = obj ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    return obj;
}

// ---- files -----------------------------------------------------------------------------

std::optional<std::vector<BYTE>> read_xattr(const fs::path& host) {
    // Tries a 4096-byte buffer, and on ERANGE asks for the current size and retries with one spare
    // byte; the attribute can grow between calls, hence up to three rounds. No attribute or any
    // other error gives nullopt.
    std::vector<BYTE> buf(4096);
    for (int tries = 0; tries < 3; ++tries) {
        ssize_t n = ::getxattr(host.c_str(), kSecurityXattr, buf.data(), buf.size());
        if (n >= 0) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (errno != ERANGE)
            return std::nullopt;
        ssize_t size = ::getxattr(host.c_str(), kSecurityXattr, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        buf.resize(static_cast<std::size_t>(size) + 1);
    }
    return std::nullopt;
}

DWORD write_xattr(const fs::path& host, const std::vector<BYTE>& blob) {
    // Flags 0 create the attribute or replace an existing one.
    if (::setxattr(host.c_str(), kSecurityXattr, blob.data(), blob.size(), 0) == 0)
        return ERROR_SUCCESS;
    int e = errno;
    // The host wants write permission for this; a read-only file (no write bits) still keeps
    // its security on Windows, so open it up for the moment of the write.
    struct stat st {};
    // Only a file lacking the owner write bit is retried; errno from the second write is saved
    // before chmod can change it, and the original mode is restored whether or not that write
    // worked.
    if (e == EACCES && ::stat(host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR) &&
        ::chmod(host.c_str(), st.st_mode | S_IWUSR) == 0) {
        int rc = ::setxattr(host.c_str(), kSecurityXattr, blob.data(), blob.size(), 0);
        e = errno;
        ::chmod(host.c_str(), st.st_mode);
        if (rc == 0)
            return ERROR_SUCCESS;
    }
    // The host file system has no user attributes.
    if (e == ENOTSUP)
        return ERROR_NOT_SUPPORTED;
    return error_from_errno(e);
}

std::vector<BYTE> full_control_ace(const SidBytes& sid, BYTE flags) {
    return make_ace(ACCESS_ALLOWED_ACE_TYPE, flags, FILE_ALL_ACCESS, sid.data());
}

// What Windows gives an object whose folder passes nothing on: the creator's default DACL.
Desc token_default(const TokenData& t) {
    // Owner, SYSTEM and the user each get full control with no inheritance flags; when the owner
    // is the user, the user appears twice.
    Desc d;
    d.owner = default_owner(t);
    d.group = primary_group(t.user);
    d.dacl_present = true;
    d.control = SE_DACL_PRESENT;
    d.dacl = make_acl({full_control_ace(d.owner, 0), full_control_ace(sid_system(), 0),
                       full_control_ace(t.user, 0)});
    return d;
}

// Builds a new object's descriptor from its parent's inheritable entries, with owner and group as
// given.
Desc inherit_from(const Desc& parent, bool is_dir, const SidBytes& owner, const SidBytes& group) {
    std::vector<std::vector<BYTE>> aces;
    if (parent.dacl_present && !parent.dacl.empty()) {
        for (const auto& a : aces_of(parent.dacl.data())) {
            BYTE f = a.flags;
            bool oi = f & OBJECT_INHERIT_ACE, ci = f & CONTAINER_INHERIT_ACE;
            bool np = f & NO_PROPAGATE_INHERIT_ACE;
            BYTE child;
            // A file takes only object-inherit entries, as plain inherited entries: a parent entry
            // with OI|CI gives the file INHERITED and a subfolder OI|CI|INHERITED.
            if (!is_dir) {
                if (!oi)
                    continue;
                child = INHERITED_ACE;
            } else if (ci) {
                // With no-propagate the entry applies to this folder and stops; otherwise its
                // OI/CI flags are kept so it passes further down.
                child = np ? INHERITED_ACE
                           : static_cast<BYTE>((f & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) |
                                               INHERITED_ACE);
            } else if (oi && !np) {
                // Passed on through the folder to the files below it, not for the folder.
                child = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE;
            } else {
                continue;
            }
            // The copy keeps type, mask and SID; byte 1 is AceFlags, replaced whole, so
            // inherit-only and no-propagate from the parent never carry over except where set
            // above.
            std::vector<BYTE> raw(a.raw, a.raw + a.size);
            raw[1] = child;
            aces.push_back(std::move(raw));
        }
    }
    Desc d;
    d.owner = owner;
    d.group = group;
    d.dacl_present = true;
    // Nothing inheritable: the current token's default list is used, without the auto-inherited
    // flag, while owner and group stay as passed.
    if (aces.empty()) {
        Desc fallback = token_default(*effective_token());
        d.dacl = fallback.dacl;
        d.control = SE_DACL_PRESENT;
    } else {
        d.dacl = make_acl(aces);
        d.control = SE_DACL_PRESENT | SE_DACL_AUTO_INHERITED;
    }
    return d;
}

// The drive roots' protected list: SYSTEM and Administrators full control, Users read and
// execute, all passed on to everything below.
Desc drive_root_desc() {
    constexpr BYTE kDown = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    Desc d;
    d.owner = sid_system();
    d.group = sid_system();
    d.dacl_present = true;
    d.control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
    d.dacl =
        make_acl({full_control_ace(sid_system(), kDown), full_control_ace(sid_admins(), kDown),
                  make_ace(ACCESS_ALLOWED_ACE_TYPE, kDown, kReadAndExecute, sid_users().data())});
    return d;
}

bool is_dir_host(const fs::path& host) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Desc effective_desc(const fs::path& host, int depth = 0) {
    // A readable stored descriptor wins; otherwise one is derived from the folders above.
    if (auto blob = read_xattr(host)) {
        Desc d;
        if (read_stored_desc(*blob, d))
            return d;
    }
    std::wstring win;
    const bool inside = Machine::current().to_windows(host, win);
    // Outside the machine's Windows tree, or deeper than 300 levels, the token default is used.
    if (!inside || depth > 300)
        return token_default(*effective_token());
    // A Windows path of three characters or fewer, such as C:\, is treated as a drive root.
    if (win.size() <= 3)
        return drive_root_desc();
    // Each level recurses on the host parent, so an object's result depends on every stored
    // descriptor above it.
    Desc parent = effective_desc(host.parent_path(), depth + 1);
    auto t = effective_token();
    return inherit_from(parent, is_dir_host(host), default_owner(*t), primary_group(t->user));
}

// The descriptor of what `rel` names beneath its drive, read through `fd` (O_PATH) when given.
// Its folders are read beneath the drive too, so no link lends them another's list.
Desc effective_desc(wchar_t drive, const std::string& rel, int fd, int depth = 0) {
    UniqueFd own;
    // Without an fd the path is opened beneath the drive and closed by own on return; ancestors
    // are always opened this way, one open per level.
    if (fd < 0) {
        own = UniqueFd(open_beneath(drive, rel, O_PATH));
        fd = own.get();
    }
    if (fd < 0 || depth > 300)
        return token_default(*effective_token());
    // The attribute is read through the path fd_path gives for the open descriptor, so it concerns
    // the object actually opened.
    const std::string at = fd_path(fd);
    if (auto blob = read_xattr(at)) {
        Desc d;
        if (read_stored_desc(*blob, d))
            return d;
    }
    // An empty rel is the drive itself.
    if (rel.empty())
        return drive_root_desc();
    // The parent is everything before the last slash: "Users/a/b.txt" gives "Users/a", and "Users"
    // gives the drive root.
    auto cut = rel.rfind('/');
    Desc parent = effective_desc(
        drive, cut == std::string::npos ? std::string() : rel.substr(0, cut), -1, depth + 1);
    struct stat st {};
    // fstat on the O_PATH descriptor decides between file and folder inheritance.
    bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    auto t = effective_token();
    return inherit_from(parent, dir, default_owner(*t), primary_group(t->user));
}

// What an existing path names, opened (O_PATH) beneath its drive.
DWORD open_existing(LPCWSTR path, HostPath& hp, UniqueFd& fd) {
    if (!path)
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = Machine::current().map(path, hp))
        return e;
    // A missing last component is ERROR_FILE_NOT_FOUND, a missing parent ERROR_PATH_NOT_FOUND.
    if (!hp.exists)
        return hp.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    fd = UniqueFd(open_beneath(hp, O_PATH));
    return fd ? ERROR_SUCCESS : error_from_errno(errno);
}

} // namespace

// ---- tokens ----------------------------------------------------------------------------

HANDLE GetCurrentThread() {
    // OpenThreadToken accepts only this pseudo handle.
    return kCurrentThreadHandle;
}

BOOL OpenProcessToken(HANDLE process, DWORD desired, HANDLE* token) {
    if (!token)
        return fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<TokenData> data;
    // The current-process pseudo handle shares the TokenData process_token returns, so privilege
    // changes through it reach the process token; any other handle found in the table gets a copy
    // instead.
    if (process == kCurrentProcessHandle)
        data = process_token();
    else if (lookup_handle(process))
        data = process_token()->copy(); // another process of this logon: its fresh token
    else
        return fail(ERROR_INVALID_HANDLE);
    // MAXIMUM_ALLOWED is granted as full token access.
    if (desired & MAXIMUM_ALLOWED)
        desired = TOKEN_ALL_ACCESS;
    *token = insert_handle(std::make_shared<TokenObject>(std::move(data), desired));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL OpenThreadToken(HANDLE thread, DWORD desired, BOOL /*open_as_self*/, HANDLE* token) {
    if (!token)
        return fail(ERROR_INVALID_PARAMETER);
    // Only the calling thread's token can be opened; open_as_self is ignored.
    if (thread != kCurrentThreadHandle)
        return fail(ERROR_INVALID_HANDLE);
    auto data = thread_token();
    // A thread that is not impersonating has no token to open.
    if (!data)
        return fail(ERROR_NO_TOKEN);
    if (desired & MAXIMUM_ALLOWED)
        desired = TOKEN_ALL_ACCESS;
    *token = insert_handle(std::make_shared<TokenObject>(std::move(data), desired));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ImpersonateSelf(int level) {
    if (level < SecurityAnonymous || level > SecurityDelegation)
        return fail(ERROR_INVALID_PARAMETER);
    // Impersonates with a copy of the process token at the given level; RevertToSelf clears it
    // again.
    auto t = process_token()->copy();
    t->impersonation = true;
    t->level = level;
    set_thread_token(std::move(t));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL RevertToSelf() {
    set_thread_token(nullptr);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR system_name, LPCWSTR name, LUID* luid) {
    if (!name || !luid)
        return fail(ERROR_INVALID_PARAMETER);
    // A null or empty name means this machine. Otherwise the configured computer name must match,
    // with or without the leading backslashes, ignoring case: for "box", both "\\BOX" and "box"
    // pass.
    if (system_name && *system_name) {
        std::wstring local =
            L"\\\\" + upper(from_utf8(Machine::current().setting("system", "computer_name", "")));
        if (!iequals(system_name, local) && !iequals(system_name, local.substr(2)))
            return fail(ERROR_BAD_NETPATH); // no other machine is reachable
    }
    if (!privilege_luid(name, *luid))
        return fail(ERROR_NO_SUCH_PRIVILEGE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all, TOKEN_PRIVILEGES* new_state,
                           DWORD buffer_length, TOKEN_PRIVILEGES* previous_state,
                           DWORD* return_length) {
    DWORD error = 0;
    auto obj = token_object(token, error);
    if (!obj)
        return fail(error);
    // QUERY access is needed only when the previous state is asked for.
    if (!(obj->access & TOKEN_ADJUST_PRIVILEGES) ||
        (previous_state && !(obj->access & TOKEN_QUERY)))
        return fail(ERROR_ACCESS_DENIED);
    if (!disable_all && !new_state)
        return fail(ERROR_INVALID_PARAMETER);
    TokenData& t = *obj->data;
    // The token's mutex is held through lookup, sizing and update, so the change is applied as one
    // step.
    std::lock_guard lock(t.mutex);

    // First the changes, so that the previous state can be sized and nothing is half done.
    struct Change {
        std::size_t index;
        DWORD attributes;
        bool remove;
    };
    std::vector<Change> changes;
    bool not_all = false;
    if (disable_all) {
        for (std::size_t i = 0; i < t.privileges.size(); ++i)
            if (t.privileges[i].attributes & SE_PRIVILEGE_ENABLED)
                changes.push_back({i, t.privileges[i].attributes & ~SE_PRIVILEGE_ENABLED, false});
    } else {
        // Privileges are matched by LUID; an unknown one sets not_all but the rest still apply and
        // the call returns TRUE.
        for (DWORD k = 0; k < new_state->PrivilegeCount; ++k) {
            const LUID_AND_ATTRIBUTES& want = new_state->Privileges[k];
            std::size_t i = 0;
            while (i < t.privileges.size() &&
                   !(t.privileges[i].luid.LowPart == want.Luid.LowPart &&
                     t.privileges[i].luid.HighPart == want.Luid.HighPart))
                ++i;
            if (i == t.privileges.size()) {
                not_all = true;
                continue;
            }
            DWORD old = t.privileges[i].attributes;
            // Removals keep the old attributes so the previous state reports them.
            if (want.Attributes & SE_PRIVILEGE_REMOVED) {
                changes.push_back({i, old, true});
                continue;
            }
            DWORD now = (want.Attributes & SE_PRIVILEGE_ENABLED) ? old | SE_PRIVILEGE_ENABLED
                                                                 : old & ~SE_PRIVILEGE_ENABLED;
            // Requests that change nothing are not recorded and do not appear in the previous
            // state.
            if (now != old)
                changes.push_back({i, now, false});
        }
    }
    if (previous_state) {
        // One DWORD count plus one entry per change, never less than a whole TOKEN_PRIVILEGES: two
        // changes need 4 + 2 * 12 = 28 bytes.
        DWORD needed =
            static_cast<DWORD>(sizeof(DWORD) + changes.size() * sizeof(LUID_AND_ATTRIBUTES));
        needed = std::max<DWORD>(needed, sizeof(TOKEN_PRIVILEGES));
        if (return_length)
            *return_length = needed;
        // Fails before anything is applied, so the token is unchanged.
        if (buffer_length < needed)
            return fail(ERROR_INSUFFICIENT_BUFFER);
        previous_state->PrivilegeCount = static_cast<DWORD>(changes.size());
        // Recorded before the update below, so these are the old attributes.
        for (std::size_t k = 0; k < changes.size(); ++k)
            previous_state->Privileges[k] = {t.privileges[changes[k].index].luid,
                                             t.privileges[changes[k].index].attributes};
    }
    // Applied from last to first; when changes are in ascending index order, as disable_all
    // produces, an erase leaves the indexes still to come valid.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->remove)
            t.privileges.erase(t.privileges.begin() + static_cast<std::ptrdiff_t>(it->index));
        else
            t.privileges[it->index].attributes = it->attributes;
    }
    SetLastError(not_all ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

// ---- SIDs ------------------------------------------------------------------------------

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0,
                              DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                              PSID* sid) {
    // At most eight sub-authorities; the buffer is 8 + 4 * count bytes, the s-values past count
    // are ignored, and FreeSid releases it with free.
    if (!authority || !sid || count > 8)
        return fail(ERROR_INVALID_PARAMETER);
    auto* p = static_cast<BYTE*>(std::calloc(1, 8 + 4 * static_cast<std::size_t>(count)));
    if (!p)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    p[0] = SID_REVISION;
    p[1] = count;
    std::memcpy(p + 2, authority->Value, 6);
    const DWORD subs[] = {s0, s1, s2, s3, s4, s5, s6, s7};
    std::memcpy(p + 8, subs, 4 * static_cast<std::size_t>(count));
    *sid = p;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Returns null to report success.
PSID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

BOOL IsValidSid(PSID sid) {
    if (!valid_sid(sid))
        return fail(ERROR_INVALID_SID);
    return TRUE;
}

DWORD GetLengthSid(PSID sid) {
    // An invalid SID gives 0 without setting an error.
    return valid_sid(sid) ? static_cast<DWORD>(sid_length(static_cast<BYTE*>(sid))) : 0;
}

BOOL EqualSid(PSID a, PSID b) {
    // FALSE means unequal when the last error is ERROR_SUCCESS, invalid input otherwise.
    if (!valid_sid(a) || !valid_sid(b))
        return fail(ERROR_INVALID_SID);
    SetLastError(ERROR_SUCCESS);
    return same_sid(static_cast<BYTE*>(a), static_cast<BYTE*>(b));
}

// ---- access lists ----------------------------------------------------------------------

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
    if (!acl)
        return fail(ERROR_INVALID_PARAMETER);
    if (length < sizeof(ACL))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    // AclSize is a WORD, hence the 0xFFFF limit; the length is rounded down to a multiple of 4, so
    // 70 becomes 68. Bytes after the header are not cleared.
    if (length > 0xFFFF || revision < ACL_REVISION || revision > ACL_REVISION_DS)
        return fail(ERROR_INVALID_PARAMETER);
    *acl = ACL{static_cast<BYTE>(revision), 0, static_cast<WORD>(length & ~3u), 0, 0};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL IsValidAcl(PACL acl) {
    return valid_acl(acl) ? TRUE : fail(ERROR_INVALID_ACL);
}

BOOL AddAce(PACL acl, DWORD revision, DWORD start_index, LPVOID ace_list, DWORD list_length) {
    std::size_t used = 0;
    // valid_acl bounds the ACL by its own size; the second walk yields used, where the entries
    // end.
    if (!valid_acl(acl) || !valid_acl_in(reinterpret_cast<BYTE*>(acl), acl->AclSize, &used))
        return fail(ERROR_INVALID_ACL);
    if (!ace_list || revision < ACL_REVISION || revision > ACL_REVISION_DS)
        return fail(ERROR_INVALID_PARAMETER);
    // Count and check the entries of the list before anything moves.
    const auto* list = static_cast<const BYTE*>(ace_list);
    WORD count = 0;
    // Only headers and sizes of the new entries are checked, not their SIDs; count becomes the
    // number of entries in the list.
    for (std::size_t pos = 0; pos < list_length; ++count) {
        if (pos + sizeof(ACE_HEADER) > list_length)
            return fail(ERROR_INVALID_PARAMETER);
        ACE_HEADER h;
        std::memcpy(&h, list + pos, sizeof h);
        if (h.AceSize < sizeof(ACE_HEADER) || pos + h.AceSize > list_length)
            return fail(ERROR_INVALID_PARAMETER);
        pos += h.AceSize;
    }
    // The list must fit in the free space after the used bytes.
    if (used + list_length > acl->AclSize)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    auto* base = reinterpret_cast<BYTE*>(acl);
    std::size_t at = sizeof(ACL);
    // MAXDWORD or an index past the end appends; otherwise the list goes before entry start_index.
    // Example: with three entries and start_index 1, entries 1 and 2 move right by list_length.
    if (start_index != MAXDWORD && start_index < acl->AceCount) {
        auto aces = aces_of(base);
        at = static_cast<std::size_t>(aces[start_index].raw - base);
    } else {
        at = used;
    }
    // memmove because the source and destination overlap.
    std::memmove(base + at + list_length, base + at, used - at);
    std::memcpy(base + at, list, list_length);
    acl->AceCount = static_cast<WORD>(acl->AceCount + count);
    // The revision is only ever raised.
    if (revision > acl->AclRevision)
        acl->AclRevision = static_cast<BYTE>(revision);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace {
// Appends one entry at the end; unlike AddAce, too little space is ERROR_ALLOTTED_SPACE_EXCEEDED.
BOOL add_ace(PACL acl, DWORD revision, BYTE type, DWORD flags, DWORD mask, PSID sid) {
    std::size_t used = 0;
    if (!valid_acl(acl) || !valid_acl_in(reinterpret_cast<BYTE*>(acl), acl->AclSize, &used))
        return fail(ERROR_INVALID_ACL);
    if (!valid_sid(sid))
        return fail(ERROR_INVALID_SID);
    // flags may hold only inheritance bits.
    if (revision < ACL_REVISION || revision > ACL_REVISION_DS || (flags & ~VALID_INHERIT_FLAGS))
        return fail(ERROR_INVALID_PARAMETER);
    auto ace = make_ace(type, static_cast<BYTE>(flags), mask, static_cast<BYTE*>(sid));
    if (used + ace.size() > acl->AclSize)
        return fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
    std::memcpy(reinterpret_cast<BYTE*>(acl) + used, ace.data(), ace.size());
    acl->AceCount = static_cast<WORD>(acl->AceCount + 1);
    if (revision > acl->AclRevision)
        acl->AclRevision = static_cast<BYTE>(revision);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
} // namespace

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    return add_ace(acl, revision, ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid);
}

BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
    return add_ace(acl, revision, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    return add_ace(acl, revision, ACCESS_DENIED_ACE_TYPE, 0, mask, sid);
}

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
    if (!valid_acl(acl))
        return fail(ERROR_INVALID_ACL);
    if (!ace || index >= acl->AceCount)
        return fail(ERROR_INVALID_PARAMETER);
    // The returned pointer is into the caller's own ACL, not into the temporary vector.
    auto aces = aces_of(reinterpret_cast<BYTE*>(acl));
    *ace = const_cast<BYTE*>(aces[index].raw);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetAclInformation(PACL acl, LPVOID info, DWORD length, ACL_INFORMATION_CLASS info_class) {
    std::size_t used = 0;
    if (!valid_acl(acl) || !valid_acl_in(reinterpret_cast<BYTE*>(acl), acl->AclSize, &used))
        return fail(ERROR_INVALID_ACL);
    if (!info)
        return fail(ERROR_INVALID_PARAMETER);
    if (info_class == AclRevisionInformation) {
        if (length < sizeof(ACL_REVISION_INFORMATION))
            return fail(ERROR_INSUFFICIENT_BUFFER);
        ACL_REVISION_INFORMATION r{acl->AclRevision};
        std::memcpy(info, &r, sizeof r);
    } else if (info_class == AclSizeInformation) {
        if (length < sizeof(ACL_SIZE_INFORMATION))
            return fail(ERROR_INSUFFICIENT_BUFFER);
        // Bytes in use end at the last entry, the rest of AclSize is free: AclSize 100 with one
        // 20-byte entry gives 28 in use and 72 free.
        ACL_SIZE_INFORMATION s{acl->AceCount, static_cast<DWORD>(used),
                               static_cast<DWORD>(acl->AclSize - used)};
        std::memcpy(info, &s, sizeof s);
    } else {
        return fail(ERROR_INVALID_PARAMETER);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- security descriptors --------------------------------------------------------------

namespace {
// The setters work only on the absolute form, whose pointers they can replace; a self-relative
// descriptor is refused.
DWORD absolute_sd(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR*& out) {
    if (!sd)
        return ERROR_INVALID_PARAMETER;
    out = static_cast<SECURITY_DESCRIPTOR*>(sd);
    if (out->Revision != SECURITY_DESCRIPTOR_REVISION)
        return ERROR_UNKNOWN_REVISION;
    if (out->Control & SE_SELF_RELATIVE)
        return ERROR_INVALID_SECURITY_DESCR;
    return ERROR_SUCCESS;
}
} // namespace

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
    if (!sd)
        return fail(ERROR_INVALID_PARAMETER);
    if (revision != SECURITY_DESCRIPTOR_REVISION)
        return fail(ERROR_UNKNOWN_REVISION);
    *static_cast<SECURITY_DESCRIPTOR*>(sd) =
        SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, 0, 0, nullptr, nullptr, nullptr, nullptr};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL* present, PACL* dacl,
                               BOOL* defaulted) {
    if (!sd || !present || !dacl || !defaulted)
        return fail(ERROR_INVALID_PARAMETER);
    const auto* p = static_cast<const BYTE*>(sd);
    if (p[0] != SECURITY_DESCRIPTOR_REVISION)
        return fail(ERROR_UNKNOWN_REVISION);
    WORD control;
    std::memcpy(&control, p + 2, 2);
    *present = (control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *dacl = nullptr;
    *defaulted = FALSE;
    if (*present) {
        if (control & SE_SELF_RELATIVE) {
            SECURITY_DESCRIPTOR_RELATIVE r;
            std::memcpy(&r, p, sizeof r);
            *dacl = r.Dacl ? reinterpret_cast<PACL>(const_cast<BYTE*>(p) + r.Dacl) : nullptr;
        } else {
            *dacl = static_cast<const SECURITY_DESCRIPTOR*>(sd)->Dacl;
        }
        *defaulted = (control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted) {
    SECURITY_DESCRIPTOR* a = nullptr;
    if (DWORD e = absolute_sd(sd, a))
        return fail(e);
    // Flags and pointer are cleared first so that present FALSE leaves nothing from an earlier
    // call.
    a->Control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    a->Dacl = nullptr;
    if (present) {
        a->Control |= SE_DACL_PRESENT;
        // The caller's pointer is stored, so that ACL must stay valid while the descriptor is in
        // use.
        a->Dacl = dacl;
        if (defaulted)
            a->Control |= SE_DACL_DEFAULTED;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted) {
    SECURITY_DESCRIPTOR* a = nullptr;
    if (DWORD e = absolute_sd(sd, a))
        return fail(e);
    // Stored as given; it is checked only when read_program_desc later reads the descriptor.
    a->Owner = owner;
    a->Control = static_cast<WORD>(defaulted ? a->Control | SE_OWNER_DEFAULTED
                                             : a->Control & ~SE_OWNER_DEFAULTED);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted) {
    SECURITY_DESCRIPTOR* a = nullptr;
    if (DWORD e = absolute_sd(sd, a))
        return fail(e);
    a->Group = group;
    a->Control = static_cast<WORD>(defaulted ? a->Control | SE_GROUP_DEFAULTED
                                             : a->Control & ~SE_GROUP_DEFAULTED);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID* owner, BOOL* defaulted) {
    if (!sd || !owner || !defaulted)
        return fail(ERROR_INVALID_PARAMETER);
    const auto* p = static_cast<const BYTE*>(sd);
    if (p[0] != SECURITY_DESCRIPTOR_REVISION)
        return fail(ERROR_UNKNOWN_REVISION);
    WORD control;
    std::memcpy(&control, p + 2, 2);
    if (control & SE_SELF_RELATIVE) {
        SECURITY_DESCRIPTOR_RELATIVE r;
        std::memcpy(&r, p, sizeof r);
        *owner = r.Owner ? const_cast<BYTE*>(p) + r.Owner : nullptr;
    } else {
        *owner = static_cast<const SECURITY_DESCRIPTOR*>(sd)->Owner;
    }
    *defaulted = (control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR_CONTROL* control,
                                  DWORD* revision) {
    if (!sd || !control || !revision)
        return fail(ERROR_INVALID_PARAMETER);
    const auto* p = static_cast<const BYTE*>(sd);
    *revision = p[0];
    if (p[0] != SECURITY_DESCRIPTOR_REVISION)
        return fail(ERROR_UNKNOWN_REVISION);
    std::memcpy(control, p + 2, 2);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits) {
    constexpr WORD kSettable = SE_DACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERIT_REQ |
                               SE_DACL_AUTO_INHERITED | SE_SACL_AUTO_INHERITED | SE_DACL_PROTECTED |
                               SE_SACL_PROTECTED | SE_DACL_UNTRUSTED | SE_SERVER_SECURITY;
    if (!sd)
        return fail(ERROR_INVALID_PARAMETER);
    auto* p = static_cast<BYTE*>(sd);
    if (p[0] != SECURITY_DESCRIPTOR_REVISION)
        return fail(ERROR_UNKNOWN_REVISION);
    // Only the auto-inherit, protected, untrusted and server-security bits may be named.
    if ((mask | bits) & ~kSettable)
        return fail(ERROR_INVALID_PARAMETER);
    WORD control;
    std::memcpy(&control, p + 2, 2);
    // Bits outside mask keep their value: mask SE_DACL_PROTECTED with bits 0 clears only that
    // flag.
    control = static_cast<WORD>((control & ~mask) | (bits & mask));
    std::memcpy(p + 2, &control, 2);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd) {
    Desc d;
    // ACL errors are reported as an invalid descriptor.
    if (DWORD e = read_program_desc(sd, d))
        return fail(e == ERROR_INVALID_ACL ? ERROR_INVALID_SECURITY_DESCR : e);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR sd) {
    Desc d;
    if (read_program_desc(sd, d))
        return 0;
    // The size of the self-relative form write_relative would produce, without any SACL, rather
    // than of the program's bytes: an owner and group of 12 bytes each and no DACL give 44. 0 when
    // the descriptor is invalid.
    return static_cast<DWORD>(write_relative(d).size());
}

// ---- membership and access -------------------------------------------------------------

BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* is_member) {
    if (!is_member)
        return fail(ERROR_INVALID_PARAMETER);
    if (!valid_sid(sid))
        return fail(ERROR_INVALID_SID);
    std::shared_ptr<TokenData> data;
    // A null token means the effective token; an explicit one must be an impersonation token
    // opened with query access.
    if (!token) {
        data = effective_token();
    } else {
        DWORD error = 0;
        auto obj = token_object(token, error);
        if (!obj)
            return fail(error);
        if (!obj->data->impersonation)
            return fail(ERROR_NO_IMPERSONATION_TOKEN);
        if (!(obj->access & TOKEN_QUERY))
            return fail(ERROR_ACCESS_DENIED);
        data = obj->data;
    }
    *is_member = token_group_enabled(*data, static_cast<BYTE*>(sid)) ? TRUE : FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void MapGenericMask(DWORD* mask, const GENERIC_MAPPING* mapping) {
    // Either pointer null: nothing happens and no error is set.
    if (mask && mapping)
        *mask = map_generic(*mask, *mapping);
}

BOOL AccessCheck(PSECURITY_DESCRIPTOR sd, HANDLE client_token, DWORD desired,
                 const GENERIC_MAPPING* mapping, PRIVILEGE_SET* privileges,
                 DWORD* privileges_length, DWORD* granted, BOOL* status) {
    if (!mapping || !privileges_length || !granted || !status)
        return fail(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    auto obj = token_object(client_token, error);
    if (!obj)
        return fail(error);
    if (!obj->data->impersonation)
        return fail(ERROR_NO_IMPERSONATION_TOKEN);
    if (obj->data->level < SecurityIdentification)
        return fail(ERROR_BAD_IMPERSONATION_LEVEL);
    if (!(obj->access & TOKEN_QUERY))
        return fail(ERROR_ACCESS_DENIED);
    Desc d;
    // Owner and group are both required here.
    if (read_program_desc(sd, d) || d.owner.empty() || d.group.empty())
        return fail(ERROR_INVALID_SECURITY_DESCR);
    // The caller must map generic rights first, e.g. with MapGenericMask.
    if (desired & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL))
        return fail(ERROR_GENERIC_NOT_MAPPED);
    // Room for one PRIVILEGE_SET is required; no privileges are ever reported as used.
    if (*privileges_length < sizeof(PRIVILEGE_SET)) {
        *privileges_length = sizeof(PRIVILEGE_SET);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (privileges) {
        privileges->PrivilegeCount = 0;
        privileges->Control = 0;
    }
    ACCESS_MASK rights = granted_rights(d, *obj->data, *mapping);
    if (token_privilege_enabled(*obj->data, L"SeSecurityPrivilege"))
        rights |= ACCESS_SYSTEM_SECURITY;
    ACCESS_MASK want = desired & ~MAXIMUM_ALLOWED;
    // With MAXIMUM_ALLOWED the call succeeds when every other requested bit is granted and at
    // least one right is, and reports all of them: a request of MAXIMUM_ALLOWED | READ_CONTROL
    // against READ_CONTROL | SYNCHRONIZE grants both. A refusal still returns TRUE, with status
    // FALSE.
    bool ok = (rights & want) == want && (!(desired & MAXIMUM_ALLOWED) || rights != 0);
    *granted = ok ? ((desired & MAXIMUM_ALLOWED) ? rights : want) : 0;
    *status = ok ? TRUE : FALSE;
    SetLastError(ok ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    return TRUE;
}

// ---- files -----------------------------------------------------------------------------

BOOL GetFileSecurityW(LPCWSTR path, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR sd,
                      DWORD length, DWORD* needed) {
    if (!needed)
        return fail(ERROR_INVALID_PARAMETER);
    HostPath hp;
    UniqueFd fd;
    if (DWORD e = open_existing(path, hp, fd))
        return fail(e);
    auto token = effective_token();
    // A SACL request needs the privilege even though no SACL is ever returned.
    if ((requested & SACL_SECURITY_INFORMATION) &&
        !token_privilege_enabled(*token, L"SeSecurityPrivilege"))
        return fail(ERROR_PRIVILEGE_NOT_HELD);
    Desc full = effective_desc(hp.drive, hp.rel, fd.get());
    // Owner, group and DACL all need READ_CONTROL on the object's effective descriptor.
    if ((requested &
         (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION)) &&
        !check_rights(full, *token, READ_CONTROL, kFileMapping))
        return fail(ERROR_ACCESS_DENIED);
    Desc out;
    if (requested & OWNER_SECURITY_INFORMATION)
        out.owner = full.owner;
    if (requested & GROUP_SECURITY_INFORMATION)
        out.group = full.group;
    if (requested & DACL_SECURITY_INFORMATION) {
        out.dacl_present = full.dacl_present;
        out.dacl = full.dacl;
        // Only DACL-related control bits are returned with the DACL.
        out.control = full.control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_AUTO_INHERITED |
                                      SE_DACL_PROTECTED);
    }
    std::vector<BYTE> blob = write_relative(out);
    *needed = static_cast<DWORD>(blob.size());
    if (!sd || length < blob.size())
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(sd, blob.data(), blob.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileSecurityW(LPCWSTR path, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR sd) {
    HostPath hp;
    UniqueFd fd;
    if (DWORD e = open_existing(path, hp, fd))
        return fail(e);
    Desc given;
    if (DWORD e = read_program_desc(sd, given))
        return fail(e == ERROR_INVALID_ACL ? ERROR_INVALID_SECURITY_DESCR : e);
    auto token = effective_token();
    // Starts from the effective descriptor, so parts not named in info keep their current values.
    // Once written, the object no longer follows changes to the folders above it, since a stored
    // descriptor wins in effective_desc.
    Desc d = effective_desc(hp.drive, hp.rel, fd.get());
    ACCESS_MASK needs = 0;
    if (info & DACL_SECURITY_INFORMATION)
        needs |= WRITE_DAC;
    if (info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION))
        needs |= WRITE_OWNER;
    if ((info & SACL_SECURITY_INFORMATION) &&
        !token_privilege_enabled(*token, L"SeSecurityPrivilege"))
        return fail(ERROR_PRIVILEGE_NOT_HELD);
    if (needs && !check_rights(d, *token, needs, kFileMapping))
        return fail(ERROR_ACCESS_DENIED);
    if (info & OWNER_SECURITY_INFORMATION) {
        // Only the user, or a group the token may own things with, can become the owner.
        bool allowed =
            !given.owner.empty() && (same_sid(given.owner.data(), token->user.data()) ||
                                     token_privilege_enabled(*token, L"SeRestorePrivilege"));
        for (const auto& g : token->groups)
            allowed = allowed || (!given.owner.empty() && (g.attributes & SE_GROUP_OWNER) &&
                                  same_sid(g.sid.data(), given.owner.data()));
        if (!allowed)
            return fail(ERROR_INVALID_OWNER);
        d.owner = given.owner;
    }
    if (info & GROUP_SECURITY_INFORMATION) {
        if (given.group.empty())
            return fail(ERROR_INVALID_PRIMARY_GROUP);
        d.group = given.group;
    }
    if (info & DACL_SECURITY_INFORMATION) {
        d.dacl_present = given.dacl_present;
        d.dacl = given.dacl;
        // keep holds the control bits not about the DACL; from takes the DACL bits from the given
        // descriptor.
        WORD keep = d.control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_AUTO_INHERITED |
                                  SE_DACL_PROTECTED | SE_DACL_AUTO_INHERIT_REQ);
        WORD from = given.control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_AUTO_INHERITED |
                                     SE_DACL_PROTECTED);
        if (info & PROTECTED_DACL_SECURITY_INFORMATION)
            from |= SE_DACL_PROTECTED;
        // Applied last, so when both flags are set the DACL ends up unprotected.
        if (info & UNPROTECTED_DACL_SECURITY_INFORMATION)
            from &= static_cast<WORD>(~SE_DACL_PROTECTED);
        d.control = keep | from;
    }
    // Written through the opened descriptor's path, so the object checked above is the one
    // changed.
    if (DWORD e = write_xattr(fd_path(fd.get()), write_relative(d)))
        return fail(e);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Stores the descriptor inherited from the parent of hp.rel on the object fd names; any stored
// descriptor the object had is replaced and write errors are ignored.
void apply_inherited_security(const HostPath& hp, int fd, bool is_dir) {
    auto cut = hp.rel.rfind('/');
    Desc parent = effective_desc(
        hp.drive, cut == std::string::npos ? std::string() : hp.rel.substr(0, cut), -1);
    auto t = effective_token();
    write_xattr(fd_path(fd), write_relative(inherit_from(parent, is_dir, default_owner(*t),
                                                         primary_group(t->user))));
}

void apply_inherited_security(const fs::path& host, bool is_dir) {
    Machine& m = Machine::current();
    std::wstring win;
    HostPath hp;
    // Quietly does nothing for a path outside the Windows tree, one that does not map, or one that
    // does not exist.
    if (!m.to_windows(host, win) || m.map(win, hp) != ERROR_SUCCESS || !hp.exists)
        return;
    UniqueFd fd(open_beneath(hp, O_PATH));
    if (fd)
        apply_inherited_security(hp, fd.get(), is_dir);
}

std::vector<BYTE> file_security_descriptor(const fs::path& host) {
    // Uses the host-path variant, which follows parent_path on the host rather than opening each
    // level beneath the drive.
    return write_relative(effective_desc(host));
}

// Gives drive_c the drive-root list, the user's profile folder a protected list for SYSTEM,
// Administrators and the user, and every other folder what it inherits from its parent, with
// Administrators as owner and SYSTEM as group; files are not touched.
void apply_default_folder_security(const fs::path& machine_root, const std::string& user_name,
                                   const std::string& user_sid) {
    const fs::path drive = machine_root / "drive_c";
    const fs::path profile = drive / "Users" / user_name;
    SidBytes user = sid_from_string(user_sid);
    std::map<fs::path, Desc> made;
    made[drive] = drive_root_desc();
    write_xattr(drive, write_relative(made[drive]));
    std::error_code ec;
    // The iterator visits a folder before its contents, so a parent's Desc is in made before its
    // children look it up; the walk stops at the first error.
    for (fs::recursive_directory_iterator it(drive, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec))
            continue;
        const fs::path& p = it->path();
        Desc d;
        // With an empty user SID the profile folder is handled like any other folder.
        if (p == profile && !user.empty()) {
            constexpr BYTE kDown = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
            d.owner = user;
            d.group = primary_group(user);
            d.dacl_present = true;
            d.control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
            d.dacl =
                make_acl({full_control_ace(sid_system(), kDown),
                          full_control_ace(sid_admins(), kDown), full_control_ace(user, kDown)});
        } else {
            auto parent = made.find(p.parent_path());
            // A folder whose parent was skipped is skipped too, and so are all folders below it.
            if (parent == made.end())
                continue;
            d = inherit_from(parent->second, true, sid_admins(), sid_system());
        }
        write_xattr(p, write_relative(d));
        made[p] = d;
    }
}

} // namespace win32

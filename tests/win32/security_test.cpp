/*
 * Runs the emulated Windows security layer inside a temporary machine and checks it against fixed
 * Windows results. The areas covered are token group membership and impersonation, privilege
 * switching, the byte layout of SIDs, ACLs and descriptors, AccessCheck's ordered weighing of
 * entries, and file descriptors. File descriptors are compared both within this process and
 * against a helper process. Settings passed to TempMachine shape the token, for example making
 * Administrators deny-only. Small helpers render bytes as hex and DACL entries as
 * "type:flags:mask:sid" strings, read descriptors with the usual size probe, and replay the
 * two-step sequences that callers use for admin checks and privilege changes.
 */
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/security.h"
#include "win32/text.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace win32;

namespace {

using dvtest::run;

// Two lowercase hex digits per byte, in memory order; buf holds the two digits plus the
// terminator, so a byte 0x2a adds "2a" and 16 bytes give 32 characters.
std::string hex(const void* data, std::size_t size) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<const unsigned char*>(data)[i]);
        out += buf;
    }
    return out;
}

// The Windows sequence for "is the caller an administrator" when CheckTokenMembership is not
// there: impersonate, then check a descriptor that grants Administrators only.
bool admin_by_access_check() {
    // Without a thread token there is nothing to check, so a failed impersonation reads as not an
    // administrator.
    if (!ImpersonateSelf(SecurityImpersonation))
        return false;
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    PSID admins = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    // Room for exactly one entry: an 8-byte ACL header, then the entry's 8 bytes of header and
    // mask, then the SID (16 bytes for Administrators, 32 in all).
    std::vector<BYTE> acl_buf(GetLengthSid(admins) + 16);
    auto* acl = reinterpret_cast<PACL>(acl_buf.data());
    EXPECT_TRUE(InitializeAcl(acl, static_cast<DWORD>(acl_buf.size()), ACL_REVISION));
    // The entry grants mask 3 and the check asks for 1, so status is TRUE only when the token's
    // Administrators group counts for allow entries.
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 3, admins));
    SECURITY_DESCRIPTOR sd;
    EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
    // Owner and group are filled in too, so the descriptor is complete for the validity check and
    // for AccessCheck.
    EXPECT_TRUE(SetSecurityDescriptorGroup(&sd, admins, FALSE));
    EXPECT_TRUE(SetSecurityDescriptorOwner(&sd, admins, FALSE));
    EXPECT_TRUE(IsValidSecurityDescriptor(&sd));
    // Generic read, write, execute and all map to 1, 2, 0 and 3; the request of 1 is not a generic
    // bit, so the mapping leaves it unchanged.
    GENERIC_MAPPING mapping{1, 2, 0, 3};
    BYTE privileges[20];
    DWORD length = sizeof privileges, granted = 0;
    BOOL status = FALSE;
    EXPECT_TRUE(AccessCheck(&sd, token, 1, &mapping, reinterpret_cast<PRIVILEGE_SET*>(privileges),
                            &length, &granted, &status));
    FreeSid(admins);
    // Drops the thread token set by ImpersonateSelf, so the caller's thread is back on the process
    // token.
    RevertToSelf();
    CloseHandle(token);
    return status == TRUE;
}

// Each token.administrators setting is checked both by CheckTokenMembership and by the
// access-check sequence, and the two must agree; only "enabled" makes the caller an administrator,
// while Users membership holds in every case.
TEST(Token, AdministratorsGroupAsMachineIniDescribesIt) {
    const struct {
        const char* setting;
        bool admin;
    } cases[] = {{"enabled", true}, {"deny_only", false}, {"absent", false}};
    for (const auto& c : cases) {
        dvtest::TempMachine tm({std::string("token.administrators=") + c.setting});
        PSID admins = nullptr, users = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                             DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
        ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                             DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users));
        // Starts at -1 so a call that leaves it unwritten matches neither TRUE nor FALSE.
        BOOL member = -1;
        // A null token makes CheckTokenMembership use the calling thread's token, or the process
        // token when not impersonating, as here.
        ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
        EXPECT_EQ(member, c.admin ? TRUE : FALSE) << c.setting;
        ASSERT_TRUE(CheckTokenMembership(nullptr, users, &member));
        EXPECT_EQ(member, TRUE);
        EXPECT_EQ(admin_by_access_check(), c.admin) << c.setting;
        FreeSid(admins);
        FreeSid(users);
    }
}

TEST(Token, ImpersonationAndThreadTokens) {
    dvtest::TempMachine tm;
    HANDLE token = nullptr;
    // Before any impersonation the thread has no token of its own.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    PSID users = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users));
    BOOL member = FALSE;
    // A process token is primary, so the explicit-handle form rejects it; only a handle from
    // OpenThreadToken after ImpersonateSelf is accepted.
    EXPECT_FALSE(CheckTokenMembership(token, users, &member)); // a primary token
    EXPECT_EQ(GetLastError(), ERROR_NO_IMPERSONATION_TOKEN);
    CloseHandle(token);
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    EXPECT_TRUE(CheckTokenMembership(token, users, &member));
    EXPECT_TRUE(member);
    CloseHandle(token);
    EXPECT_TRUE(RevertToSelf());
    // After RevertToSelf the thread token is gone again, with the same ERROR_NO_TOKEN as at the
    // start.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
    FreeSid(users);
}

// Switching a privilege the way the journal does: learn its state, then set the enabled bit.
bool enable_privilege(const wchar_t* name, bool enable, DWORD* last_error = nullptr) {
    HANDLE token = nullptr;
    // If the token cannot be opened, this returns false without writing *last_error.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    LUID luid{};
    bool ok = LookupPrivilegeValueW(nullptr, name, &luid);
    // The first pass uses attributes 0, so it switches the privilege off while capturing its
    // former state in previous.
    TOKEN_PRIVILEGES tp{1, {{luid, 0}}};
    TOKEN_PRIVILEGES previous{};
    DWORD length = 0;
    // A failed lookup short-circuits both adjustments, and GetLastError still holds the lookup's
    // error, e.g. ERROR_NO_SUCH_PRIVILEGE for an unknown name.
    ok = ok && AdjustTokenPrivileges(token, FALSE, &tp, sizeof previous, &previous, &length);
    if (ok) {
        // previous lists only what changed, so an already-disabled privilege comes back with count
        // 0; count and LUID are therefore rewritten before the enabled bit is set or cleared.
        previous.PrivilegeCount = 1;
        previous.Privileges[0].Luid = luid;
        if (enable)
            previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
        else
            previous.Privileges[0].Attributes &= ~SE_PRIVILEGE_ENABLED;
        ok = AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr);
    }
    // Read even on success, because AdjustTokenPrivileges returns TRUE for a privilege the token
    // lacks and reports that only through ERROR_NOT_ALL_ASSIGNED.
    if (last_error)
        *last_error = GetLastError();
    CloseHandle(token);
    return ok;
}

TEST(Token, PrivilegesAreSwitchedAsWindowsSwitchesThem) {
    // The token holds these two privileges but disabled, so privileged calls fail until one is
    // switched on.
    dvtest::TempMachine tm({"token.privileges=SeBackupPrivilege,SeShutdownPrivilege"});
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\P", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    const std::wstring file = tm.machine().user_profile() + L"\\AppData\\Local\\Temp\\p.reg";
    // RegSaveKeyW returns its error code directly instead of through GetLastError.
    EXPECT_EQ(RegSaveKeyW(key, file.c_str(), nullptr), ERROR_PRIVILEGE_NOT_HELD);

    DWORD error = 0;
    ASSERT_TRUE(enable_privilege(L"SeBackupPrivilege", true, &error));
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_EQ(RegSaveKeyW(key, file.c_str(), nullptr), 0);
    ASSERT_TRUE(enable_privilege(L"SeBackupPrivilege", false));
    // A fresh file name, so the earlier saved file cannot be the cause of this failure.
    EXPECT_EQ(RegSaveKeyW(key, (file + L"2").c_str(), nullptr), ERROR_PRIVILEGE_NOT_HELD);

    // A privilege the token lacks: accepted, with ERROR_NOT_ALL_ASSIGNED, and still not held.
    EXPECT_TRUE(enable_privilege(L"SeRestorePrivilege", true, &error));
    EXPECT_EQ(error, ERROR_NOT_ALL_ASSIGNED);
    // SeRestorePrivilege is not in the token, so the restore is refused even though
    // enable_privilege returned true.
    EXPECT_EQ(RegRestoreKeyW(key, file.c_str(), 0), ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_FALSE(enable_privilege(L"SeNoSuchPrivilege", true, &error));
    EXPECT_EQ(error, ERROR_NO_SUCH_PRIVILEGE);
    RegCloseKey(key);

    // The previous state lists what changed; a token opened for query only may not adjust.
    HANDLE token = nullptr;
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    LUID shutdown{};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &shutdown));
    TOKEN_PRIVILEGES on{1, {{shutdown, SE_PRIVILEGE_ENABLED}}}, previous{};
    DWORD length = 0;
    // The first enabling reports one change whose former state had the enabled bit clear.
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, sizeof previous, &previous, &length));
    EXPECT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED, 0u);
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, sizeof previous, &previous, &length));
    EXPECT_EQ(previous.PrivilegeCount, 0u); // nothing changed the second time
    CloseHandle(token);
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // A token opened without TOKEN_ADJUST_PRIVILEGES cannot be adjusted at all.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &on, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(token);
}

TEST(SecurityLayout, SidsAclsAndDescriptorsHaveTheWindowsBytes) {
    dvtest::TempMachine tm;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    ASSERT_TRUE(IsValidSid(admins));
    // Eight bytes of revision, count and authority plus 4 per subauthority: 8 + 2 * 4 = 16.
    ASSERT_EQ(GetLengthSid(admins), 16u);
    EXPECT_EQ(hex(admins, 16), "01020000000000052000000020020000");
    EXPECT_FALSE(IsValidSid(nullptr));

    // The single-entry list of the security layer: exactly room for one entry.
    const DWORD size = GetLengthSid(admins) + 16;
    std::vector<BYTE> buf(size);
    auto* acl = reinterpret_cast<PACL>(buf.data());
    ASSERT_TRUE(InitializeAcl(acl, size, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0x1F0001, admins));
    EXPECT_EQ(hex(buf.data(), size), "02002000010000000000180001001f00"
                                     "01020000000000052000000020020000");
    ACL_SIZE_INFORMATION info{};
    ASSERT_TRUE(GetAclInformation(acl, &info, sizeof info, AclSizeInformation));
    EXPECT_EQ(info.AceCount, 1u);
    EXPECT_EQ(info.AclBytesInUse, size);
    // All 32 bytes are in use, so the next add has no room and fails with
    // ERROR_ALLOTTED_SPACE_EXCEEDED.
    EXPECT_EQ(info.AclBytesFree, 0u);
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, 1, admins));
    EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &ace));
    // 4-byte header, 4-byte mask and the 16-byte SID.
    EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceSize, 24);
    EXPECT_FALSE(GetAce(acl, 1, &ace));
    // Four bytes cannot hold even the 8-byte ACL header.
    EXPECT_FALSE(InitializeAcl(acl, 4, ACL_REVISION));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    // Only SECURITY_DESCRIPTOR_REVISION is accepted; the revision read back below is 1.
    EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(&sd, &control, &revision));
    // Setting a non-defaulted DACL sets SE_DACL_PRESENT and no other control bit.
    EXPECT_EQ(control, SE_DACL_PRESENT);
    EXPECT_EQ(revision, 1u);
    ASSERT_TRUE(SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
    // SE_DACL_PRESENT is not among the bits SetSecurityDescriptorControl may change, unlike
    // SE_DACL_PROTECTED above.
    EXPECT_FALSE(SetSecurityDescriptorControl(&sd, SE_DACL_PRESENT, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    BOOL present = FALSE, defaulted = TRUE;
    PACL got = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &present, &got, &defaulted));
    EXPECT_TRUE(present);
    // The absolute descriptor keeps the pointer it was given, so the same address comes back.
    EXPECT_EQ(got, acl);
    EXPECT_TRUE(IsValidSecurityDescriptor(&sd));
    BYTE bad_sid[8] = {7, 0};
    // Validity covers the owner too: this owner's first byte, the SID revision, is not 1.
    sd.Owner = bad_sid;
    EXPECT_FALSE(IsValidSecurityDescriptor(&sd));
    FreeSid(admins);
}

TEST(SecurityCheck, AccessCheckWeighsEntriesInOrder) {
    // A deny-only Administrators group matches deny entries but not allow entries.
    dvtest::TempMachine tm({"token.administrators=deny_only"});
    // String forms of the Users and Administrators SIDs that other tests build with
    // AllocateAndInitializeSid.
    const SidBytes users = sid_from_string("S-1-5-32-545"),
                   admins = sid_from_string("S-1-5-32-544");
    struct Ace {
        BYTE type;
        const SidBytes* sid;
        DWORD mask;
    };
    // Entries are weighed in list order: a deny covering a still-ungranted requested bit refuses
    // the request, while bits granted earlier are not taken back, so in "grant first wins" mask 3
    // grants bit 1 before the deny of 1 is reached.
    const struct {
        const char* what;
        std::vector<Ace> aces;
        bool null_dacl;
        DWORD desired;
        bool granted;
    } cases[] = {
        {"allowed to Users", {{ACCESS_ALLOWED_ACE_TYPE, &users, 3}}, false, 1, true},
        {"only part allowed", {{ACCESS_ALLOWED_ACE_TYPE, &users, 1}}, false, 3, false},
        {"denial first wins",
         {{ACCESS_DENIED_ACE_TYPE, &users, 1}, {ACCESS_ALLOWED_ACE_TYPE, &users, 3}},
         false,
         1,
         false},
        {"grant first wins",
         {{ACCESS_ALLOWED_ACE_TYPE, &users, 3}, {ACCESS_DENIED_ACE_TYPE, &users, 1}},
         false,
         1,
         true},
        {"deny-only group grants nothing",
         {{ACCESS_ALLOWED_ACE_TYPE, &admins, 3}},
         false,
         1,
         false},
        {"deny-only group is denied",
         {{ACCESS_DENIED_ACE_TYPE, &admins, 1}, {ACCESS_ALLOWED_ACE_TYPE, &users, 1}},
         false,
         1,
         false},
        {"empty list", {}, false, 1, false},
        {"null list", {}, true, 1, true},
    };
    // One impersonation token serves every case.
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    for (const auto& c : cases) {
        // A fresh 512-byte ACL per case, ample for two entries.
        std::vector<BYTE> buf(512);
        auto* acl = reinterpret_cast<PACL>(buf.data());
        ASSERT_TRUE(InitializeAcl(acl, 512, ACL_REVISION));
        for (const auto& a : c.aces) {
            PSID sid = const_cast<BYTE*>(a.sid->data());
            ASSERT_TRUE(a.type == ACCESS_ALLOWED_ACE_TYPE
                            ? AddAccessAllowedAce(acl, ACL_REVISION, a.mask, sid)
                            : AddAccessDeniedAce(acl, ACL_REVISION, a.mask, sid));
        }
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        // "null list" sets a present but null DACL, which grants everything; "empty list" passes
        // an ACL with no entries, which grants nothing.
        SetSecurityDescriptorDacl(&sd, TRUE, c.null_dacl ? nullptr : acl, FALSE);
        SetSecurityDescriptorOwner(&sd, const_cast<BYTE*>(admins.data()), FALSE);
        SetSecurityDescriptorGroup(&sd, const_cast<BYTE*>(admins.data()), FALSE);
        GENERIC_MAPPING mapping{1, 2, 0, 3};
        PRIVILEGE_SET privileges{};
        DWORD length = sizeof privileges, granted = 0;
        BOOL status = -1;
        // AccessCheck itself succeeds in every case; a refusal shows only in status and granted.
        ASSERT_TRUE(
            AccessCheck(&sd, token, c.desired, &mapping, &privileges, &length, &granted, &status))
            << c.what;
        EXPECT_EQ(status == TRUE, c.granted) << c.what;
        // Nothing generic is requested, so granted equals the desired mask exactly, or 0 when
        // refused.
        EXPECT_EQ(granted, c.granted ? c.desired : 0u) << c.what;
    }
    CloseHandle(token);
    RevertToSelf();
}

// The ACEs of a self-relative descriptor's DACL: "type:flags:mask:sid" each.
std::vector<std::string> dacl_entries(const std::vector<BYTE>& sd, WORD* control = nullptr) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    auto* p = const_cast<BYTE*>(sd.data());
    EXPECT_TRUE(GetSecurityDescriptorDacl(p, &present, &acl, &defaulted));
    DWORD revision = 0;
    if (control)
        GetSecurityDescriptorControl(p, control, &revision);
    std::vector<std::string> out;
    // acl stays null when the DACL is absent or null, which gives an empty result.
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(acl, i, &ace);
        // Allowed and denied entries share the header, mask and SID layout, so one cast reads
        // both.
        auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char buf[64];
        // Type in decimal, flags as two hex digits and the mask as eight, then the SID string,
        // e.g. "0:10:001f01ff:S-1-5-18".
        std::snprintf(buf, sizeof buf, "%u:%02x:%08x:", a->Header.AceType, a->Header.AceFlags,
                      a->Mask);
        out.push_back(buf + sid_to_string(reinterpret_cast<BYTE*>(&a->SidStart)));
    }
    return out;
}

std::vector<BYTE> read_security(const std::wstring& path,
                                SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION) {
    DWORD needed = 0;
    // Size probe: with no buffer the call must fail with ERROR_INSUFFICIENT_BUFFER and report the
    // bytes needed.
    EXPECT_FALSE(GetFileSecurityW(path.c_str(), what, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> sd(needed);
    // The result is a self-relative descriptor held whole in the vector, so helpers can read it
    // without further allocation.
    EXPECT_TRUE(GetFileSecurityW(path.c_str(), what, sd.data(), needed, &needed));
    return sd;
}

TEST(FileSecurity, StandardFoldersAndNewFilesInheritTheirLists) {
    dvtest::TempMachine tm;
    WORD control = 0;
    // Program Files carries three inheritable entries.
    EXPECT_EQ(dacl_entries(read_security(L"C:\\Program Files"), &control),
              (std::vector<std::string>{"0:13:001f01ff:S-1-5-18", "0:13:001f01ff:S-1-5-32-544",
                                        "0:13:001200a9:S-1-5-32-545"}));
    // Both bits are masked, and only auto-inherited may be set: the folder takes inheritance and
    // is not protected.
    EXPECT_EQ(control & (SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED), SE_DACL_AUTO_INHERITED);
    auto profile = dacl_entries(read_security(tm.machine().user_profile()), &control);
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    ASSERT_EQ(profile.size(), 3u);
    // Only the first 17 characters are compared, so the third entry's SID is not pinned beyond its
    // "S-1" prefix.
    EXPECT_EQ(profile[2].substr(0, 17), "0:03:001f01ff:S-1");

    ASSERT_TRUE(CreateDirectoryW(L"C:\\Program Files\\Dravik", nullptr));
    HANDLE h = CreateFileW(L"C:\\Program Files\\Dravik\\a.txt", GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Same SIDs and masks as Program Files; only the flag byte differs for the inherited copies.
    EXPECT_EQ(dacl_entries(read_security(L"C:\\Program Files\\Dravik\\a.txt")),
              (std::vector<std::string>{"0:10:001f01ff:S-1-5-18", "0:10:001f01ff:S-1-5-32-544",
                                        "0:10:001200a9:S-1-5-32-545"}));
    std::vector<BYTE> owner =
        read_security(L"C:\\Program Files\\Dravik\\a.txt", OWNER_SECURITY_INFORMATION);
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(owner.data(), &sid, &defaulted));
    EXPECT_EQ(sid_to_string(static_cast<BYTE*>(sid)), "S-1-5-32-544"); // an elevated creator
}

TEST(FileSecurity, WrittenListReadsBackIdenticalFromAnotherProcess) {
    dvtest::TempMachine tm;
    const std::wstring path = L"C:\\Program Files\\data.bin";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    // What granting Users read, write and delete does: an explicit entry before the
    // inherited ones, and the descriptor's auto-inherit bits carried over.
    std::vector<BYTE> old = read_security(path);
    BOOL present = FALSE, defaulted = FALSE;
    PACL old_acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(old.data(), &present, &old_acl, &defaulted));
    PSID users = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users));
    ACL_SIZE_INFORMATION info{};
    ASSERT_TRUE(GetAclInformation(old_acl, &info, sizeof info, AclSizeInformation));
    // Room for the old entries, whose byte count includes the ACL header, plus one new entry: 8
    // bytes of header and mask plus the Users SID.
    std::vector<BYTE> buf(info.AclBytesInUse + GetLengthSid(users) + 8);
    auto* acl = reinterpret_cast<PACL>(buf.data());
    ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(buf.size()), ACL_REVISION));
    // The explicit entry is added first, so it comes before every inherited one.
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0x13019F, users));
    for (DWORD i = 0; i < old_acl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(old_acl, i, &ace));
        auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Any existing Users entry is dropped, so Users appears only in the explicit entry, as the
        // expected three-entry list shows.
        if (!EqualSid(&a->SidStart, users)) {
            // MAXDWORD appends at the end, so the inherited entries keep their order.
            ASSERT_TRUE(AddAce(acl, ACL_REVISION, MAXDWORD, ace, a->Header.AceSize));
        }
    }
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorControl(&sd, 0x500, 0x500));
    ASSERT_TRUE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &sd));
    FreeSid(users);

    std::vector<BYTE> now = read_security(path);
    EXPECT_EQ(dacl_entries(now),
              (std::vector<std::string>{"0:00:0013019f:S-1-5-32-545", "0:10:001f01ff:S-1-5-18",
                                        "0:10:001f01ff:S-1-5-32-544"}));
    PACL stored = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(now.data(), &present, &stored, &defaulted));
    // The stored ACL must match the written one byte for byte, size included.
    EXPECT_EQ(hex(stored, stored->AclSize), hex(acl, acl->AclSize));

    int status = -1;
    // The helper prints the file's descriptor as hex; status receives its exit code.
    std::string out = run(std::string(DV_PROBE) + " sd 'C:\\Program Files\\data.bin'", &status);
    ASSERT_EQ(status, 0);
    std::vector<BYTE> here =
        read_security(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    // The other process must see the same owner-and-DACL descriptor that this process reads,
    // followed by a newline.
    EXPECT_EQ(out, hex(here.data(), here.size()) + "\n");
    EXPECT_NE(out.find(hex(acl, acl->AclSize)), std::string::npos);
}

TEST(FileSecurity, StandardUserMayNotChangeProgramFiles) {
    dvtest::TempMachine tm({"token.administrators=deny_only"});
    std::vector<BYTE> sd = read_security(L"C:\\Program Files");
    // Writing back even the unchanged descriptor needs write access to the DACL, which Program
    // Files does not give this token.
    EXPECT_FALSE(SetFileSecurityW(L"C:\\Program Files", DACL_SECURITY_INFORMATION, sd.data()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // In the profile the user has full control.
    std::wstring docs = tm.machine().user_profile() + L"\\Documents";
    sd = read_security(docs);
    // The same write succeeds in the profile.
    EXPECT_TRUE(SetFileSecurityW(docs.c_str(), DACL_SECURITY_INFORMATION, sd.data()));
    DWORD needed = 0;
    // A missing path fails at the size probe with ERROR_FILE_NOT_FOUND instead of
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(GetFileSecurityW(L"C:\\Nope", DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace

// DSetup.dll: the DirectX setup library as the installer uses it. It installs nothing: it
// reports its version, checks that its setup files lie in the folder it is given, reports a
// progress step per file to the caller's callback, and returns its status. Like every module
// of the machine it reaches the layer through the program that loaded it (DvModuleAttach).
#include "product/dsetup.h"

#include <cstdlib>
#include <string>

#define DV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace dsetup;

namespace {

void* (*g_layer)(const char*) = nullptr;
DSETUP_CALLBACK g_callback = nullptr;

template <class F> F layer(const char* name) {
    return g_layer ? reinterpret_cast<F>(g_layer(name)) : nullptr;
}

// A switch of the machine, empty when unset or when the module was loaded without the layer.
std::string machine_switch(const char* key) {
    auto setting =
        layer<std::size_t (*)(const char*, const char*, char*, std::size_t)>("DvMachineSetting");
    if (!setting)
        return {};
    char value[64] = {};
    setting("switches", key, value, sizeof value);
    return value;
}

bool number_switch(const char* key, long& value) {
    const std::string text = machine_switch(key);
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0';
}

bool file_exists(const std::wstring& path) {
    auto attributes = layer<DWORD (*)(LPCWSTR)>("GetFileAttributesW");
    if (!attributes)
        return false;
    const DWORD a = attributes(path.c_str());
    return a != 0xFFFFFFFFu && !(a & 0x10); // not INVALID_FILE_ATTRIBUTES, not a folder
}

} // namespace

DV_EXPORT void DvModuleAttach(void* (*lookup)(const char*)) {
    g_layer = lookup;
}

DV_EXPORT int DirectXSetupGetVersion(DWORD* version, DWORD* revision) {
    if (machine_switch(versionQuerySwitch) == "fail")
        return 0;
    long v = libraryVersion, r = libraryRevision;
    number_switch(versionSwitch, v);
    number_switch(revisionSwitch, r);
    if (version)
        *version = static_cast<DWORD>(v);
    if (revision)
        *revision = static_cast<DWORD>(r);
    return 1;
}

DV_EXPORT int DirectXSetupSetCallback(DSETUP_CALLBACK callback) {
    g_callback = callback;
    return 0;
}

DV_EXPORT int DirectXSetupW(HWND, LPWSTR rootPath, DWORD flags) {
    if (!rootPath || !*rootPath || !(flags & 0x10000))
        return statusInvalidArguments;
    std::wstring folder = rootPath;
    if (folder.back() != L'\\')
        folder += L'\\';
    constexpr DWORD total = sizeof setupFiles / sizeof setupFiles[0];
    for (DWORD i = 0; i < total; ++i) {
        const std::wstring name = setupFiles[i];
        if (!file_exists(folder + name))
            return statusSourceFileMissing;
        if (g_callback) {
            Progress progress{i, total};
            const std::wstring message = L"Installing " + name;
            g_callback(progressReason, 0, message.c_str(), name.c_str(), &progress);
        }
    }
    long status = statusSuccess;
    number_switch(statusSwitch, status);
    return static_cast<int>(status);
}

/*
 * Imitates COM's per-thread initialisation count and the creation of in-process objects, with the
 * shell link as the only class served. CoCreateInstance reads only the calling thread's count, so
 * it needs an earlier successful CoInitializeEx on that same thread.
 */
#include "win32/com.h"

#include "win32/shelllink.h"

#include <cstdlib>

namespace win32 {

namespace {

// COM's state is per thread: how many successful initialisations wait for their
// CoUninitialize, and in which mode the first one put the thread.
struct Apartment {
    int count = 0;
    DWORD mode = 0;
};
thread_local Apartment t_apartment;

// Only this bit tells the two modes apart, since multithreaded is 0: flags 0x6 give mode 0x2, and
// flags 0x4 give mode 0.
constexpr DWORD kConcurrencyMask = COINIT_APARTMENTTHREADED;

} // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD co_init) {
    constexpr DWORD kKnown =
        COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (reserved || (co_init & ~kKnown))
        return E_INVALIDARG;
    const DWORD mode = co_init & kConcurrencyMask;
    if (t_apartment.count > 0) {
        if (t_apartment.mode != mode)
            return RPC_E_CHANGED_MODE;
        ++t_apartment.count;
        return S_FALSE;
    }
    t_apartment.count = 1;
    t_apartment.mode = mode;
    return S_OK;
}

void CoUninitialize() {
    // Extra calls at zero are ignored, so the count never goes negative.
    if (t_apartment.count > 0)
        --t_apartment.count;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (t_apartment.count == 0)
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!(context & CLSCTX_INPROC_SERVER) || !(clsid == CLSID_ShellLink))
        return REGDB_E_CLASSNOTREG;
    return create_shell_link(riid, object);
}

LPVOID CoTaskMemAlloc(SIZE_T bytes) {
    return std::malloc(bytes ? bytes : 1);
}

void CoTaskMemFree(LPVOID block) {
    std::free(block);
}

} // namespace win32

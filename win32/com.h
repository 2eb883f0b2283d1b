// COM as far as the program uses it: apartments per thread and in-process objects created
// by class identifier. The only class the layer serves is the shell's link object
// (win32/shelllink.h); interfaces are our own declarations with the Windows method names,
// reached through IUnknown::QueryInterface and released with Release.
#pragma once

#include "win32/types.h"

namespace win32 {

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Per thread, counted: the first call gives S_OK, each further call in the same mode S_FALSE
// (and needs its own CoUninitialize), a call in the other mode RPC_E_CHANGED_MODE (which
// needs none). E_INVALIDARG for a reserved pointer or unknown flags.
HRESULT CoInitializeEx(LPVOID reserved, DWORD co_init);
void CoUninitialize();

// CO_E_NOTINITIALIZED on a thread without COM, CLASS_E_NOAGGREGATION for an outer object,
// REGDB_E_CLASSNOTREG for a class the layer does not serve or a context without
// CLSCTX_INPROC_SERVER, E_NOINTERFACE when the object lacks the interface; *object is null on
// failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);

// The task allocator, which the shell uses for what it hands out (item-id lists). Null when
// out of memory; freeing null does nothing.
LPVOID CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

} // namespace win32

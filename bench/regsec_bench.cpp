// Costs of the registry, the file security and the loader: a durable value write (lock,
// re-read check, rewrite, fsync, rename), a cached read, a new file with its inherited
// descriptor against a bare host create, and loading the machine's advapi32.dll.
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/machine.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/security.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace win32;

namespace {

// One temporary machine shared by every benchmark in the file. `tm` and `key` are built before
// this constructor body runs, so the folder and the product's uninstall key are made on a machine
// that already exists.
struct BenchMachine {
    BenchMachine() {
        CreateDirectoryW(L"C:\\Program Files\\Bench", nullptr);
        // The opened key is kept in `key`, so the value benchmarks read and write through one open
        // handle instead of opening the key in each iteration.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marquetta 6", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    }
    // The destructor body runs before `tm` is destroyed, so the key is closed while its machine
    // still exists.
    ~BenchMachine() { RegCloseKey(key); }
    dvtest::TempMachine tm;
    HKEY key = nullptr;
};

// This is a function-local static, so it is built on the first call and torn down at exit. Each
// benchmark calls it before its loop so that the setup cost stays out of the timing.
BenchMachine& machine() {
    static BenchMachine m;
    return m;
}

// The same string is written in every iteration, so the value never grows. Every iteration pays
// for one full write of it.
void BM_RegSetValue(benchmark::State& state) {
    HKEY key = machine().key;
    const std::wstring text = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6\\Uninstall.exe";
    for (auto _ : state)
        RegSetValueExW(key, L"UninstallString", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()), reg_string_bytes(text));
}
BENCHMARK(BM_RegSetValue);

// The value is written once before the loop, so the timed part only reads it.
void BM_RegQueryValue(benchmark::State& state) {
    HKEY key = machine().key;
    DWORD lang = 3;
    RegSetValueExW(key, L"DvLanguage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lang), 4);
    for (auto _ : state) {
        // `size` is reset to 4 in every iteration because RegQueryValueExW writes the returned
        // byte count back into it.
        DWORD v = 0, size = 4;
        RegQueryValueExW(key, L"DvLanguage", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_RegQueryValue);

// Each iteration makes a new name (f0, f1, and so on) because CREATE_NEW fails on an existing
// file. The folder therefore gains one file per iteration.
void BM_NewFile_Layer(benchmark::State& state) {
    machine();
    int i = 0;
    for (auto _ : state) {
        std::wstring name = L"C:\\Program Files\\Bench\\f" + std::to_wstring(i++) + L".bin";
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(h);
    }
}
BENCHMARK(BM_NewFile_Layer);

// The names here use the prefix "h" and the layer's use "f", so the two benchmarks never collide
// in the shared folder. O_EXCL is the host's counterpart of CREATE_NEW.
void BM_NewFile_Host(benchmark::State& state) {
    fs::path dir = machine().tm.root() / "drive_c" / "Program Files" / "Bench";
    int i = 0;
    for (auto _ : state) {
        fs::path p = dir / ("h" + std::to_string(i++) + ".bin");
        ::close(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    }
}
BENCHMARK(BM_NewFile_Host);

// The part of a new file's cost that is its descriptor.
void BM_InheritSecurity(benchmark::State& state) {
    // The file is created once, outside the loop. Each iteration then applies the inherited
    // descriptor to that same file again.
    fs::path file = machine().tm.root() / "drive_c" / "Program Files" / "Bench" / "inherit.bin";
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    for (auto _ : state)
        apply_inherited_security(file, false);
}
BENCHMARK(BM_InheritSecurity);

// Calling machine() first ensures the temporary machine exists before the system folder is
// searched for advapi32.dll.
void BM_LoadAdvapi32(benchmark::State& state) {
    machine();
    for (auto _ : state) {
        HMODULE h = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        benchmark::DoNotOptimize(GetProcAddress(h, "CheckTokenMembership"));
        // FreeLibrary drops the reference that LoadLibraryExW took, so each iteration can pay for
        // a fresh load rather than a reference count bump.
        FreeLibrary(h);
    }
}
BENCHMARK(BM_LoadAdvapi32);

} // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();

// Cost of the file layer against the host's own calls: an open/write/close cycle pays for
// the path mapping and the share-mode lock file; streaming pays for the handle stream; a file
// installed by the engine pays for all of these and its read-back.
#include "package/extract.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/filestream.h"
#include "win32/handles.h"
#include "win32/internal/machine.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

dvtest::TempMachine& machine() {
    static dvtest::TempMachine m;
    static bool made = win32::CreateDirectoryW(L"C:\\Bench", nullptr);
    (void)made;
    return m;
}

void BM_CreateWriteClose_Layer(benchmark::State& state) {
    machine();
    std::vector<char> block(4096, 'x');
    for (auto _ : state) {
        win32::HANDLE h =
            win32::CreateFileW(L"C:\\Bench\\Some Folder Name.bin", win32::GENERIC_WRITE, 0, nullptr,
                               win32::CREATE_ALWAYS, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
        win32::DWORD n = 0;
        win32::WriteFile(h, block.data(), 4096, &n, nullptr);
        win32::CloseHandle(h);
    }
}
BENCHMARK(BM_CreateWriteClose_Layer);

void BM_CreateWriteClose_Host(benchmark::State& state) {
    fs::path p = machine().root() / "drive_c" / "Bench" / "Some Folder Name.bin";
    std::vector<char> block(4096, 'x');
    for (auto _ : state) {
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, block.data(), 4096));
        ::close(fd);
    }
}
BENCHMARK(BM_CreateWriteClose_Host);

// 8 MiB through the stream in 4096-byte writes, as the extraction engine writes.
void BM_StreamWrite8MiB(benchmark::State& state) {
    machine();
    std::vector<char> block(4096, 'y');
    for (auto _ : state) {
        win32::file_stream out(L"C:\\Bench\\stream.bin",
                               std::ios::out | std::ios::binary | std::ios::trunc, 0);
        for (int i = 0; i < 2048; ++i)
            out.write(block.data(), 4096);
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * 8 * 1024 * 1024);
}
BENCHMARK(BM_StreamWrite8MiB)->Unit(benchmark::kMillisecond);

// What the extraction engine does for each file it installs, without the decoding: create
// the file in a folder that fills up, several levels down as the product's are, write it in
// 4096-byte pieces, close it, read it back for its CRC.
void BM_InstallFiles(benchmark::State& state) {
    machine();
    constexpr int files = 100;
    const std::wstring base = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6\\Lang";
    std::string piece(4096, 'p');
    const auto size = static_cast<std::size_t>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        std::wstring folder = base + std::to_wstring(round++);
        for (int i = 0; i < files; ++i) {
            std::wstring path = folder + L"\\MqFile" + std::to_wstring(i) + L".dll";
            auto out = dv::open_output_file(path);
            for (std::size_t at = 0; at < size; at += piece.size())
                out->write(piece.data(),
                           static_cast<std::streamsize>(std::min(piece.size(), size - at)));
            out->close();
            benchmark::DoNotOptimize(dv::file_crc32(path));
        }
        state.PauseTiming();
        fs::remove_all(machine().host(folder));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * files);
}
BENCHMARK(BM_InstallFiles)->Arg(4096)->Arg(80 << 10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

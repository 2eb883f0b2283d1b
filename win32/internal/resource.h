// The resource directory of a host file, mapped in place, for the rest of win32/, the tools
// and the tests.
#pragma once

#include "win32/resource.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

// A type or name as the directory stores it.
struct ResourceKey {
    bool is_string = false;
    WORD id = 0;
    std::wstring name; // when is_string

    static ResourceKey from(LPCWSTR p); // MAKEINTRESOURCEW, "#123" or a name
    bool matches(const ResourceKey& other) const;
    std::string text() const; // "16" or "\"PACKAGE\""
};

// The resources of one file.
class ResourceImage {
public:
    struct Entry {
        ResourceKey type;
        ResourceKey name;
        WORD language = 0;
        const BYTE* data = nullptr;
        std::size_t size = 0;
    };

    // Maps a host file and reads its resource directory. Errors: the file's open error,
    // ERROR_BAD_FORMAT (11) for a file that is neither ours nor PE, 1812 when it holds none.
    static std::shared_ptr<ResourceImage> open(const std::filesystem::path& host, DWORD& error);
    // Reads the resources of bytes held by the caller (which must outlive the image).
    static std::shared_ptr<ResourceImage> parse(const BYTE* bytes, std::size_t size, DWORD& error);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    // With language 0 and `any_language`, the FindResourceW order above; else as FindResourceExW.
    const Entry* find(const ResourceKey& type, const ResourceKey& name, WORD language,
                      bool any_language, DWORD& error) const;
    bool owns(const void* entry) const;

private:
    ResourceImage() = default;
    bool read_ours(const BYTE* bytes, std::size_t size, DWORD& error);
    bool read_pe(const BYTE* bytes, std::size_t size, DWORD& error);

    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    std::vector<Entry> entries_;
};

// The resources of a module (null: the running program), mapped on first use and kept while
// the module stays loaded. Null with the error set when there are none.
std::shared_ptr<ResourceImage> module_resources(HMODULE module, DWORD& error);
// Forgets a module's mapping (its resource pointers become invalid), as FreeLibrary does.
void forget_module_resources(HMODULE module);

} // namespace win32

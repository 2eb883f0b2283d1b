// The shell-link writer of the support library, until dv/shell.h provides it.
#pragma once

#include <optional>
#include <string>

namespace dv {
bool create_shortcut(const std::wstring& target, const std::wstring& linkFolder,
                     const std::optional<std::wstring>& linkName = std::nullopt,
                     std::wstring* linkPath = nullptr);
}

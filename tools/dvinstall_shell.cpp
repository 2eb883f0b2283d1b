#include "tools/dvinstall_shell.h"

#include "win32/error.h"

namespace dv {

// No link writer yet: every shortcut is reported as not made.
bool create_shortcut(const std::wstring&, const std::wstring&, const std::optional<std::wstring>&,
                     std::wstring*) {
    win32::SetLastError(50); // ERROR_NOT_SUPPORTED
    return false;
}

} // namespace dv

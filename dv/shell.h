// Shell services of the publisher's library: shortcuts made through the shell's link object.
//
// Errors: create_shortcut answers true or false only; a failure is never shown to the user
// (the installation sequence logs "Failed" for its step). COM is initialised (single-threaded
// apartment) and uninitialised by the call itself; a thread already in that mode is fine.
#pragma once

#include <optional>
#include <string>

namespace dv {

// Writes the link `linkFolder`\`linkName`.lnk to `target`, working in the target's folder.
// Without `linkName`, the target's file name without its extension names the link. The link
// folder must exist; an existing link of the same name is replaced. True when the link file
// was written; then `linkPath`, when given, receives its path. False when the target has no
// folder part, a path does not fit MAX_PATH, COM cannot be initialised on this thread (or is
// in the other mode), or the link object, its file interface or the save fails.
bool create_shortcut(const std::wstring& target, const std::wstring& linkFolder,
                     const std::optional<std::wstring>& linkName = std::nullopt,
                     std::wstring* linkPath = nullptr);

} // namespace dv

// dvmachine's commands that work on the machine in use, each given its parsed arguments.
// Each returns the exit code; a value that makes no sense throws cli::UsageError.
#pragma once

#include <optional>
#include <string>
#include <vector>

// KEY: HKLM\..., HKCU\..., HKCR\..., HKU\... (or the long root names); an empty VALUE
// names the default value.
int reg_query(const std::string& key, const std::optional<std::string>& value);
int reg_set(const std::string& key, const std::string& value, const std::string& type,
            const std::string& data);
int reg_delete(const std::string& key, const std::optional<std::string>& value);
int reg_export(const std::string& key, const std::string& file);

int version_command(const std::string& path);
int notifications_command();
int lnk_command(const std::string& path);
int run_command(const std::string& path, const std::vector<std::string>& arguments);

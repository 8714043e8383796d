#pragma once
// Property lists (XML or binary) read into JSON values with libplist.
// Dates become seconds since 1970 as numbers, data becomes base64 text.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

std::optional<nlohmann::json> DNPropertyListFromBytes(std::string_view bytes);
// nullopt when the file is missing or is not a property list.
std::optional<nlohmann::json> DNReadPropertyList(const std::filesystem::path& file);

#pragma once
// A small reader of keyed archives (the "$archiver"/"$objects"/"$top" form a
// keyed archiver writes into a property list): dictionaries, arrays, texts,
// numbers, Booleans and data are rebuilt as JSON (data as base64 text).
// Anything else, a dangling or circular reference or a nesting deeper than
// 64 fails with a reason.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

struct DNUnarchiveResult {
    std::optional<nlohmann::json> root;
    std::string error; // set when root is empty
};

DNUnarchiveResult DNUnarchiveKeyedArchive(std::string_view plistBytes);

// The inverse for the types above, as a binary property list (tools and
// tests that write such files).
std::string DNArchiveKeyedArchive(const nlohmann::json& root);

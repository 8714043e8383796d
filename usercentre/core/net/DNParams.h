/*
 * Puts single values into the JSON object that becomes a request's parameters, replacing a key
 * already there; the choice of helper decides what the server sees for an absent value.
 */
#pragma once
// Filling request parameter dictionaries. Keyed assignment (DNSet) leaves an
// absent value's key out; the field helpers store a stand-in instead.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using DNParams = nlohmann::json;

inline void DNSet(DNParams& dict, const std::string& key, const std::optional<std::string>& value) {
    if (value)
        dict[key] = *value;
}
// Keeps the JSON type, so a number stays a number; null counts as absent.
inline void DNSet(DNParams& dict, const std::string& key, const nlohmann::json& value) {
    if (!value.is_null())
        dict[key] = value;
}
// A plain string fits the optional and the JSON overload equally well, so without this one the
// call would be ambiguous. The next overload does the same for literals.
inline void DNSet(DNParams& dict, const std::string& key, const std::string& value) {
    dict[key] = value;
}
inline void DNSet(DNParams& dict, const std::string& key, const char* value) {
    dict[key] = value;
}

// The value comes before the key here, the reverse of DNSet.
struct DNParamFields {
    // Absent: the empty text "".
    static void setObjectForField(DNParams& dict, const std::optional<std::string>& value,
                                  const std::string& key) {
        dict[key] = value ? *value : std::string();
    }
    // Absent: null.
    static void setObjectForFKField(DNParams& dict, const std::optional<std::string>& value,
                                    const std::string& key) {
        dict[key] = value ? nlohmann::json(*value) : nlohmann::json();
    }
    // Absent: the number 0.
    static void setObjectForTMField(DNParams& dict, const std::optional<std::string>& value,
                                    const std::string& key) {
        // A present value stays text, so "5" is stored as "5", not as the number 5.
        dict[key] = value ? nlohmann::json(*value) : nlohmann::json(0);
    }
    // Absent: nothing.
    static void setObjectForOPField(DNParams& dict, const std::optional<std::string>& value,
                                    const std::string& key) {
        if (value)
            dict[key] = *value;
    }
};

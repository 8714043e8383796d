#pragma once
// What a request reported, filled by its blocks on the main loop. Held by a
// shared pointer so a late block never touches a finished test's stack.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace uctest {

struct Outcome {
    int calls = 0;
    bool succeeded = false;
    std::optional<std::string> message;
    nlohmann::json code;
    nlohmann::json value; // what the success block got, as JSON where it makes sense
};

using OutcomePtr = std::shared_ptr<Outcome>;
inline OutcomePtr makeOutcome() {
    return std::make_shared<Outcome>();
}

// Blocks that record into an outcome.
inline auto failedCode(OutcomePtr o) {
    return [o](const std::optional<std::string>& message, const nlohmann::json& code) {
        ++o->calls;
        o->message = message;
        o->code = code;
    };
}
inline auto failed(OutcomePtr o) {
    return [o](const std::optional<std::string>& message) {
        ++o->calls;
        o->message = message;
    };
}
template <typename Model> auto succeeded(OutcomePtr o) {
    return [o](const Model&) {
        ++o->calls;
        o->succeeded = true;
    };
}

} // namespace uctest

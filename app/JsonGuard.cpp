/*
 * Checks nesting depth before handing text to the JSON parser, and shortens long texts for the
 * log.
 */
#include "app/JsonGuard.h"

#include "platform/foundation/JsonDepth.h"

namespace jsonguard {

nlohmann::json parse(std::string_view text, bool* tooDeep) {
    // A depth of 256 still passes; 257 is refused.
    const bool deep = platform::jsonNestingDepth(text) > kMaxDepth;
    if (tooDeep)
        *tooDeep = deep;
    if (deep)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

std::string excerpt(std::string_view text, std::size_t cap) {
    if (text.size() <= cap)
        return std::string(text);
    // text[cut] is the first byte to be dropped. For "abcé" (5 bytes) and a cap of 4 it is the
    // second byte of "é", so the cut moves back to 3 and gives "abc... (5 bytes)". The note comes
    // on top of the cap.
    std::size_t cut = cap;
    // Back off continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

} // namespace jsonguard

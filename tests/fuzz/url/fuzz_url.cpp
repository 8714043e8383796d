// Parses and resolves arbitrary text as URLs; the canonical text must parse
// back to itself and cache names must be computable. The same for the web
// address parser under them: what it writes out it reads back as itself.
#include "engine/runtime/base/Url.h"
#include "platform/foundation/WebUrl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(const nimbo::Url& u) {
    if (!u.isValid())
        return;
    std::string text = u.toString();
    nimbo::Url again(text.c_str());
    if (!again.isValid() || again.toString() != text)
        std::abort();
    (void)u.toCachePath();
}

void checkWeb(const std::string& ref, const std::string& base) {
    const auto href = platform::resolveWebUrl(ref, base);
    if (!href)
        return;
    const auto again = platform::resolveWebUrl(*href);
    if (!again || *again != *href)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    // The first NUL splits base and reference.
    size_t cut = input.find('\0');
    std::string base = input.substr(0, cut);
    std::string ref = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    check(nimbo::Url(base.c_str()));
    check(nimbo::Url(base.c_str(), ref.c_str()));
    check(nimbo::Url(("http://h/d/" + base).c_str(), ref.c_str()));
    checkWeb(base, {});
    checkWeb(ref, base);
    checkWeb(ref, "http://h/d/");
    nimbo::Url u(base.c_str());
    u.removeLastPathSegment();
    check(u);
    return 0;
}

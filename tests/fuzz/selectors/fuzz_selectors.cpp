// Reads arbitrary bytes as a selector list, as a page's script may hand any
// text to querySelectorAll, and matches what parses against every element of
// a small page (ancestors, siblings and attributes of each kind). Parsing
// and matching must end and touch nothing outside the text and the tree.
#include "engine/services/dom/DomDocument.h"
#include "engine/services/dom/Selectors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

struct QuietHost : nimbo::DomDocumentHost {
    void loadScript(const std::string&, std::unique_ptr<nimbo::ScriptLoadCallback>) override {}
    void runScriptUrl(const std::string&) override {}
    void runInlineScript(const std::string&, const std::string&, int) override {}
    void onDocumentLoaded() override {}
};

nimbo::DomDocument& page() {
    static QuietHost host;
    static nimbo::DomDocument* doc = [] {
        auto* d = new nimbo::DomDocument();
        d->beginParse(
            &host, "http://fuzz/",
            "<!DOCTYPE html><html><head><title>t</title></head><body>"
            "<canvas id=c class='game a'></canvas><div id=b class=box><canvas id=d data-k=v></canvas>"
            "</div><ul lang=en-US><li class='item first' title='a b'>1</li><li data-x=pre-mid>2</li>"
            "<li>3</li></ul><my-widget data-k='v v2'></my-widget><p>x<span></span><em></em></p>"
            "</body></html>");
        return d;
    }();
    return *doc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<nimbo::SelectorList> list = nimbo::SelectorList::parse(text);
    if (!list)
        return 0;
    page().forEachNode([&](nimbo::DomNode* n) { list->matches(n); });
    return 0;
}

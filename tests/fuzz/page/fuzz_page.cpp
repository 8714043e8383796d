// Loads arbitrary bytes as a page. Inline scripts act on their text: "w:"
// writes the rest, "q:" looks the rest up as an id (a flush), "a:" appends a
// new element to the body; external scripts are answered at once, loaded or
// failed by turns. The page must always finish and the tree stay a tree.
#include "engine/services/dom/DomDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct FuzzHost : nimbo::DomDocumentHost {
    nimbo::DomDocument* doc = nullptr;
    int loads = 0;
    int runs = 0;
    void loadScript(const std::string& url, std::unique_ptr<nimbo::ScriptLoadCallback> callback) override {
        if (++loads % 2)
            callback->onLoaded(url);
        else
            callback->onError();
    }
    void runScriptUrl(const std::string&) override {}
    void runInlineScript(const std::string& source, const std::string&, int) override {
        if (++runs > 200)
            return; // a page writing itself forever is not our concern here
        std::string rest = source.size() > 2 ? source.substr(2) : std::string();
        if (source.rfind("w:", 0) == 0)
            doc->write(rest);
        else if (source.rfind("q:", 0) == 0)
            doc->getElementById(rest);
        else if (source.rfind("a:", 0) == 0) {
            auto bodies = doc->getElementsByTagName("body");
            if (!bodies.empty())
                doc->appendChild(bodies.front(), doc->createElement(rest));
        }
    }
    void onDocumentLoaded() override {}
};

void checkTree(const nimbo::DomNode* root) {
    std::vector<const nimbo::DomNode*> stack{root};
    std::size_t seen = 0;
    while (!stack.empty()) {
        const nimbo::DomNode* n = stack.back();
        stack.pop_back();
        if (++seen > 10000000)
            std::abort(); // a cycle
        for (const nimbo::DomNode* c : n->children) {
            if (c->parent != n)
                std::abort();
            stack.push_back(c);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost host;
    nimbo::DomDocument doc;
    host.doc = &doc;
    doc.enableScripts();
    doc.beginParse(&host, "http://fuzz/", std::string(reinterpret_cast<const char*>(data), size));
    if (!doc.isLoaded())
        std::abort();
    checkTree(doc.documentNode());
    return 0;
}

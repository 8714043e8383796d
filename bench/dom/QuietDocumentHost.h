#pragma once
// A document host that loads and runs nothing: the page's own parse and
// layout are what a benchmark of it measures.
#include <memory>
#include <string>

#include "engine/services/dom/DomDocument.h"

namespace nimbo {

struct QuietDocumentHost : DomDocumentHost {
    void loadScript(const std::string&, std::unique_ptr<ScriptLoadCallback>) override {}
    void runScriptUrl(const std::string&) override {}
    void runInlineScript(const std::string&, const std::string&, int) override {}
    void onDocumentLoaded() override {}
};

} // namespace nimbo

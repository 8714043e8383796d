// The page loader on pages of the same number of elements: flat paragraphs
// (the baseline of the run), one inline script before each paragraph, and
// the elements nested inside each other. A page of many scripts, or a deep
// one, should cost a small multiple of the flat page, growing with the page
// in step with it.
#include "engine/services/dom/DomDocument.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace nimbo;

namespace {

struct QuietHost : DomDocumentHost {
    void loadScript(const std::string&, std::unique_ptr<ScriptLoadCallback>) override {}
    void runScriptUrl(const std::string&) override {}
    void runInlineScript(const std::string&, const std::string&, int) override {}
    void onDocumentLoaded() override {}
};

enum Shape { Flat = 0, Scripts = 1, Nested = 2 };

std::string page(Shape shape, int n) {
    std::string html = "<!DOCTYPE html><body>";
    for (int i = 0; i < n; ++i) {
        if (shape == Scripts)
            html += "<script>s</script>";
        html += shape == Nested ? "<div>" : "<p>x</p>";
    }
    return html;
}

void BM_LoadPage(benchmark::State& state) {
    const std::string html = page(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        QuietHost host;
        DomDocument doc;
        doc.enableScripts();
        doc.beginParse(&host, "http://bench.test/", html);
        benchmark::DoNotOptimize(doc.nodeCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

BENCHMARK(BM_LoadPage)
    ->ArgNames({"shape", "elements"})
    ->ArgsProduct({{Flat, Scripts, Nested}, {1000, 4000}})
    ->Unit(benchmark::kMillisecond);

} // namespace

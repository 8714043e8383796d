// The page loader on pages of the same number of elements: flat paragraphs
// (the baseline of the run), one inline script before each paragraph, and
// the elements nested inside each other. A page of many scripts, or a deep
// one, should cost a small multiple of the flat page, growing with the page
// in step with it.
#include "bench/dom/QuietDocumentHost.h"
#include "engine/services/dom/DomDocument.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace nimbo;

namespace {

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
        QuietDocumentHost host;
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

// The matcher alone (no script objects) on the trees of the selector
// comparison with Chromium (bench/selector-compare-chromium.py): a chain of
// nested divs, or a row of sibling divs, built as a script builds them.
enum Tree { Chain = 0, Row = 1 };

struct Query {
    Tree tree;
    int size;
    const char* selectors;
};

std::string repeated(const char* word, int n) {
    std::string out = word;
    for (int i = 1; i < n; ++i)
        out += std::string(" ") + word;
    return out;
}

void BM_SelectorQuery(benchmark::State& state) {
    static const std::string deep = repeated("div", 29) + " div:not(x)";
    static const std::string long31 = "p " + repeated("div", 30);
    const Query queries[] = {
        {Chain, 1000, "p div div div"}, {Chain, 40, long31.c_str()},  {Chain, 10000, deep.c_str()},
        {Row, 100000, ":first-child"},  {Row, 100000, ":last-child"}, {Row, 100000, ":nth-child(2n+1)"},
        {Row, 100000, "div + div"},     {Row, 10000, "div ~ div"},    {Row, 10000, "p ~ div"},
    };
    const Query& q = queries[state.range(0)];
    QuietDocumentHost host;
    DomDocument doc;
    doc.beginParse(&host, "http://bench.test/", "<!DOCTYPE html><body><main id=top></main>");
    DomNode* top = doc.getElementById("top");
    DomNode* at = top;
    for (int i = 0; i < q.size; ++i) {
        DomNode* div = doc.createElement("div");
        doc.appendChild(at, div);
        if (q.tree == Chain)
            at = div;
    }
    std::size_t found = 0;
    for (auto _ : state)
        found = doc.querySelectorAll(q.selectors, top).value().size();
    state.SetLabel(std::string(q.selectors).substr(0, 24) + " found " + std::to_string(found));
}

BENCHMARK(BM_SelectorQuery)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

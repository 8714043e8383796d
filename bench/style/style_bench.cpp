// A page's big style sheets: reading 10,000 rules (about 1 MB of text),
// taking them into the cascade (every selector parsed by the page's
// matcher), and the cascade of one canvas against all of them, as a layout
// of the page does after a sheet changed. Each should stay well under a
// frame's worth of milliseconds per sheet (a noticeable pause is several
// frames).
#include "bench/dom/QuietDocumentHost.h"
#include "engine/services/dom/DomDocument.h"
#include "engine/services/style/StyleCascade.h"
#include "engine/services/style/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace nimbo;

namespace {

// Rules of the kinds a framework's or a page's sheet holds, about 100 bytes
// each.
std::string sheet(int rules) {
    std::string text;
    for (int i = 0; i < rules; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:
            text +=
                "#panel-" + n + " > .item-" + n + " { position: absolute; left: " + n + "px; width: 50%; }\n";
            break;
        case 1:
            text += "div.box-" + n + ", span.label-" + n + " { color: #336699; margin: 0 4px !important; }\n";
            break;
        case 2:
            text += "@media (min-width: " + n + "px) { .wide-" + n + " { height: 100vh; top: 0; } }\n";
            break;
        default:
            text += "body canvas[data-layer=\"" + n +
                    "\"] { display: block; background-color: rgba(0,0,0,0.5); }\n";
        }
    }
    return text;
}

void BM_ParseSheet(benchmark::State& state) {
    const std::string text = sheet(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseStyleSheet(text));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseSheet)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TakeRulesAndCascadeACanvas(benchmark::State& state) {
    const std::vector<CssRule> rules = parseStyleSheet(sheet(static_cast<int>(state.range(0))));
    QuietDocumentHost host;
    DomDocument doc;
    doc.beginParse(
        &host, "http://game.test/",
        "<!DOCTYPE html><body><div id=panel-0><canvas class=item-0 data-layer=3></canvas></div></body>");
    DomNode* canvas = doc.getElementsByTagName("canvas").at(0);
    for (auto _ : state) {
        StyleCascade cascade;
        for (const CssRule& r : rules) {
            if (r.kind == CssRule::Kind::Style)
                cascade.addRule(r.prelude, r.declarations);
            else
                for (const CssRule& inner : r.rules)
                    cascade.addRule(inner.prelude, inner.declarations);
        }
        benchmark::DoNotOptimize(cascade.cascade(canvas));
    }
}
BENCHMARK(BM_TakeRulesAndCascadeACanvas)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

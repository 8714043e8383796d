// The drawn view layer on a full phone screen (375 x 800 points at 2 pixels
// per point) holding a table of 20 rows of text:
//   * BM_TableFullRedraw, the baseline of the run: the whole screen drawn;
//   * BM_TableOneRowChange: one row's label changes and only its area is
//     drawn again;
//   * BM_OverlayFrameNothingChanged: what each presented frame costs the
//     overlay when no view changed (a check, no drawing).
// Compare each "frames_per_second" figure with the baseline's.
#include "platform/uikit/UIRenderer.h"
#include "platform/uikit/UITableView.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace platform;

namespace {

struct Rows : UITableViewDataSource {
    std::string texts[20];
    Rows() {
        for (int i = 0; i < 20; ++i)
            texts[i] = "第 " + std::to_string(i + 1) + " 行 Row number " + std::to_string(i + 1);
    }
    int numberOfRows(UITableView&, int) override { return 20; }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& t, NSIndexPath p) override {
        auto cell = t.dequeueReusableCell("r");
        if (!cell)
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "r");
        cell->textLabel().setText(texts[p.row]);
        cell->detailTextLabel().setText(std::to_string(p.row));
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

struct Screen {
    std::shared_ptr<UIView> root = std::make_shared<UIView>(CGRect(0, 0, 375, 800));
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRect(0, 0, 375, 800));
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    UIRenderer renderer{root};
    Screen() {
        root->setBackgroundColor(UIColor::whiteColor());
        root->addSubview(table);
        table->setRowHeight(40);
        table->setDataSource(rows);
        renderer.render(2);
    }
};

void BM_TableFullRedraw(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        s.root->setNeedsDisplay();
        benchmark::DoNotOptimize(s.renderer.render(2));
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableFullRedraw)->Unit(benchmark::kMillisecond);

void BM_TableOneRowChange(benchmark::State& state) {
    Screen s;
    auto cell = s.table->cellForRow({0, 7});
    int n = 0;
    for (auto _ : state) {
        cell->textLabel().setText("第 8 行 changed " + std::to_string(++n));
        benchmark::DoNotOptimize(s.renderer.render(2));
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableOneRowChange)->Unit(benchmark::kMillisecond);

void BM_OverlayFrameNothingChanged(benchmark::State& state) {
    Screen s;
    const auto version = s.renderer.version();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.renderer.render(2));
    if (s.renderer.version() != version)
        state.SkipWithError("a frame with no change drew");
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OverlayFrameNothingChanged)->Unit(benchmark::kMicrosecond);

} // namespace

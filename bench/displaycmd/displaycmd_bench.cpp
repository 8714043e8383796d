// One frame's edits of 10,000 sprites (position and rotation, the usual
// per-frame traffic of a game) made two ways:
//   * BM_Edits_Setters: the node setters called directly (the baseline);
//   * BM_Edits_CommandBuffer: the same edits as one nrUpdate buffer of
//     command words, located, checked and decoded by the reader.
// Compare BM_Edits_CommandBuffer against BM_Edits_Setters of the same run:
// the ratio is the reader's cost per command.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/display/DisplayCommands.h"
#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/NodeTypes.h"

using namespace nimbo;

namespace {

constexpr int kSprites = 10000;

struct Scene {
    Scene() {
        DisplayList::init();
        stage = new ContainerNode();
        for (int i = 0; i < kSprites; i++) {
            auto* b = new BitmapNode();
            stage->addChildAt(b, i);
            sprites.push_back(b);
        }
    }
    std::vector<std::uint32_t> words(float t) const {
        std::vector<std::uint32_t> w = {0, 0};
        auto f = [&](float v) {
            std::uint32_t u;
            std::memcpy(&u, &v, 4);
            w.push_back(u);
        };
        for (int i = 0; i < kSprites; i++) {
            const auto id = static_cast<std::uint32_t>(sprites[static_cast<std::size_t>(i)]->id);
            w.insert(w.end(), {CMD_X, id});
            f(static_cast<float>(i % 100) + t);
            w.insert(w.end(), {CMD_Y, id});
            f(static_cast<float>(i / 100) + t);
            w.insert(w.end(), {CMD_ROTATION, id});
            f(t * static_cast<float>(i));
        }
        w[1] = static_cast<std::uint32_t>(w.size());
        return w;
    }
    ContainerNode* stage;
    std::vector<BitmapNode*> sprites;
};

Scene& scene() {
    static Scene* s = new Scene();
    return *s;
}

void BM_Edits_Setters(benchmark::State& state) {
    Scene& s = scene();
    float t = 0;
    for (auto _ : state) {
        t += 1;
        for (int i = 0; i < kSprites; i++) {
            BitmapNode* b = s.sprites[static_cast<std::size_t>(i)];
            b->setX(static_cast<float>(i % 100) + t);
            b->setY(static_cast<float>(i / 100) + t);
            b->setRotation(t * static_cast<float>(i));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSprites * 3);
}
BENCHMARK(BM_Edits_Setters);

void BM_Edits_CommandBuffer(benchmark::State& state) {
    Scene& s = scene();
    // Buffers are written ahead, as the script has written them before
    // nrUpdate; only the reading is measured.
    std::vector<std::vector<std::uint32_t>> buffers;
    for (int k = 1; k <= 8; k++)
        buffers.push_back(s.words(static_cast<float>(k)));
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& w = buffers[k++ % buffers.size()];
        DisplayList::executeCommands(DisplayList::current(), w.data(), w.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSprites * 3);
}
BENCHMARK(BM_Edits_CommandBuffer);

} // namespace

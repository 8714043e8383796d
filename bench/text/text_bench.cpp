// One line of text, 44 Latin characters or 12 Han characters at 24 px:
//   * measured by the text renderer (shaping only, nothing rasterised);
//   * rasterised by a text command into the shared text bitmap (CPU only,
//     no upload);
//   * drawn by Cairo with the same font file into an image surface of the
//     same size, the baseline of the same run.
// Compare the "items_per_second" figures (lines per second).
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cmath>
#include <string>

#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextRenderer.h"

using namespace nimbo;

namespace {

const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr float kSize = 24;
const float kIdentity[6] = {1, 0, 0, 1, 0, 0};

struct Line {
    const char* font;
    int faceIndex;
    std::string text;
};

const Line& line(int which) {
    static const Line lines[2] = {
        {kSans, 0, "The quick brown fox jumps over the lazy dog 0"},
        {kCjk, 2,
         "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE6\xB5\x8B\xE8\xAF\x95"
         "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE6\xB5\x8B\xE8\xAF\x95"},
    };
    return lines[which];
}

void BM_Measure(benchmark::State& state) {
    const Line& l = line(static_cast<int>(state.range(0)));
    TextRenderer r;
    r.setFontPath(l.font);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.measureWidth(l.text, false, false, kSize));
    state.SetItemsProcessed(state.iterations());
    FontCache::clear();
}

void BM_Rasterise(benchmark::State& state) {
    const Line& l = line(static_cast<int>(state.range(0)));
    TextRenderer r;
    r.setFontPath(l.font);
    auto command = r.makeFillTextCommand(l.text, 0xFFFFFFFFu, false, false, 0, 0, kIdentity, 0, 0, kSize, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(command->rasterise());
    state.SetItemsProcessed(state.iterations());
    FontCache::clear();
}

void BM_CairoBaseline(benchmark::State& state) {
    const Line& l = line(static_cast<int>(state.range(0)));
    TextRenderer r;
    r.setFontPath(l.font);
    const int w = static_cast<int>(std::ceil(r.measureWidth(l.text, false, false, kSize)));
    const int h = static_cast<int>(std::ceil(r.getLineHeight(false, false, kSize)));
    FontCache::clear();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, l.font, l.faceIndex, &face) != 0) {
        state.SkipWithError("font missing");
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* cface = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, cface);
    cairo_set_font_size(cr, kSize);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    for (auto _ : state) {
        // A fresh line each time, as a text command rasterises anew.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_move_to(cr, 0, kSize);
        cairo_show_text(cr, l.text.c_str());
        cairo_surface_flush(surface);
    }
    state.SetItemsProcessed(state.iterations());
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(cface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace

// Argument: 0 Latin line, 1 Han line.
BENCHMARK(BM_Measure)->Arg(0)->Arg(1);
BENCHMARK(BM_Rasterise)->Arg(0)->Arg(1);
BENCHMARK(BM_CairoBaseline)->Arg(0)->Arg(1);

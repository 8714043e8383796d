// A game's save kept through Emscripten's IDBFS, for
// bench/idb-compare-chromium.py: with ?save=KIB it writes 18 files of KIB
// KiB in all under /save (sizes growing as a game's levels, maps and
// pictures do) and persists them (FS.syncfs(false)); without, a new process,
// it loads the save back (FS.syncfs(true), timed) and checks every byte.
// It prints
//   idb-idbfs saved <files> <bytes> <ms>
//   idb-idbfs loaded <files> <bytes> <ms> <bad files>
// or "idb-idbfs error <what>".
#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#define FILES 18

static double started;

static long sizeOf(int i, long totalKiB) {
    // (i + 1)^2 parts of the whole: sum of the squares 1..18 is 2109.
    return (long)((double)(i + 1) * (i + 1) * totalKiB * 1024 / 2109);
}

static unsigned char byteAt(int i, long j) {
    return (unsigned char)((i * 131 + j * 7 + (j >> 9)) & 255);
}

static void path(char* out, size_t room, int i) {
    snprintf(out, room, "/save/slot1/file%02d.bin", i);
}

EMSCRIPTEN_KEEPALIVE void saved(int failed) {
    if (failed) {
        printf("idb-idbfs error save\n");
        return;
    }
    long bytes = 0;
    struct stat st;
    char p[64];
    for (int i = 0; i < FILES; ++i) {
        path(p, sizeof p, i);
        if (stat(p, &st) == 0)
            bytes += st.st_size;
    }
    printf("idb-idbfs saved %d %ld %.1f\n", FILES, bytes, emscripten_get_now() - started);
}

EMSCRIPTEN_KEEPALIVE void loaded(int failed) {
    const double ms = emscripten_get_now() - started;
    if (failed) {
        printf("idb-idbfs error load\n");
        return;
    }
    long bytes = 0;
    int files = 0, bad = 0;
    char p[64];
    for (int i = 0; i < FILES; ++i) {
        path(p, sizeof p, i);
        FILE* f = fopen(p, "rb");
        if (!f)
            continue;
        ++files;
        long j = 0;
        int c, good = 1;
        while ((c = fgetc(f)) != EOF) {
            good = good && c == byteAt(i, j);
            ++j;
        }
        fclose(f);
        bytes += j;
        bad += good ? 0 : 1;
    }
    printf("idb-idbfs loaded %d %ld %.1f %d\n", files, bytes, ms, bad);
}

EMSCRIPTEN_KEEPALIVE void save(int totalKiB) {
    mkdir("/save/slot1", 0777);
    char p[64];
    for (int i = 0; i < FILES; ++i) {
        const long size = sizeOf(i, totalKiB);
        unsigned char* data = malloc((size_t)size);
        for (long j = 0; j < size; ++j)
            data[j] = byteAt(i, j);
        path(p, sizeof p, i);
        FILE* f = fopen(p, "wb");
        fwrite(data, 1, (size_t)size, f);
        fclose(f);
        free(data);
    }
    started = emscripten_get_now();
    EM_ASM(FS.syncfs(
        false, function(err) { _saved(err ? 1 : 0); }););
}

int main(void) {
    // The page's query: ?save=KIB writes, else the save is loaded.
    const int totalKiB = EM_ASM_INT({
        var m = /[?&]save=([0-9]+)/.exec(location.search);
        return m ? Number(m[1]) : 0;
    });
    EM_ASM(FS.mkdir('/save'); FS.mount(IDBFS, {}, '/save'););
    started = emscripten_get_now();
    if (totalKiB > 0) {
        // The directory as a game that starts finds it: loaded first.
        EM_ASM(FS.syncfs(
            true,
            function(err) {
                if (err)
                    console.log('idb-idbfs error first load');
                else
                    _save($0);
            });
               , totalKiB);
    } else {
        EM_ASM(FS.syncfs(
            true, function(err) { _loaded(err ? 1 : 0); }););
    }
    return 0;
}

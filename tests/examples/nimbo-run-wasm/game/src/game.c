// A small game as Emscripten builds them: a main loop on the browser's
// animation frames, a level read from its preloaded data, a click and a key
// taken through Emscripten's HTML5 events, and a save kept in IndexedDB
// through IDBFS. Built twice: drawing with WebGL (GAME_GL) and with a 2D
// canvas (SDL's surface, which Emscripten's SDL draws with putImageData).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef GAME_GL
#include <GLES2/gl2.h>
#else
#include <SDL/SDL.h>
// Set once in main before the loop starts; fill and frame draw to it without checking it for null.
static SDL_Surface* screen;
#endif

enum { W = 320, H = 240 };
static unsigned char sky[3] = {0, 0, 0};
// A clickX of -1 means no click yet and a keyCode of 0 no key yet; frame tests both before drawing
// their marks.
static int clickX = -1, clickY = -1, keyCode = 0, frames = 0, dirty = 1;

// Takes the top left corner with y counted downwards in both builds, so callers need not know
// which one draws.
static void fill(int x, int y, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
#ifdef GAME_GL
    // glClear ignores the viewport but obeys the scissor box, which is what limits the clear to
    // one rectangle.
    glEnable(GL_SCISSOR_TEST);
    // The red block, y 60 and height 40, starts at GL row 240 - 60 - 40 = 140.
    glScissor(x, H - y - h, w, h); // GL counts rows from the bottom
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
#else
    SDL_Rect rect = {(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
    SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, r, g, b));
#endif
}

static void frame(void) {
    ++frames;
    // WebGL's drawing buffer is cleared after each presented frame, so the
    // whole picture is drawn every frame.
    fill(0, 0, W, H, sky[0], sky[1], sky[2]);
    fill(100, 60, 40, 40, 230, 30, 30);
    // Centred on the click: 200,150 fills columns 190 to 209 and rows 140 to 159.
    if (clickX >= 0)
        fill(clickX - 10, clickY - 10, 20, 20, 20, 220, 60);
    // Drawn last, so the bar covers a click mark that reaches the top ten rows.
    if (keyCode)
        fill(0, 0, W, 10, 250, 250, 40);
#ifndef GAME_GL
    SDL_Flip(screen);
#endif
    if (frames == 1 || frames == 30)
        printf("game: frame %d\n", frames);
}

static void hex(const char* label, const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        printf("game: %s %s unreadable\n", label, path);
        return;
    }
    char line[2048];
    int n = snprintf(line, sizeof line, "game: %s %s ", label, path);
    int c;
    // Each byte needs two digits and the terminator; a file too long for the line is cut short.
    while ((c = fgetc(f)) != EOF && n < (int)sizeof line - 3)
        n += snprintf(line + n, sizeof line - n, "%02x", c);
    fclose(f);
    printf("%s\n", line);
}

static void list(const char* dir) {
    DIR* d = opendir(dir);
    if (!d)
        return;
    struct dirent* e;
    while ((e = readdir(d))) {
        // Skips "." and "..", which would otherwise make the recursion below endless, and hidden
        // files too.
        if (e->d_name[0] == '.')
            continue;
        char path[512];
        snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
        struct stat st;
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
            list(path);
        else
            hex("file", path);
    }
    closedir(d);
}

// Called from JavaScript when the load begun in main ends; KEEPALIVE keeps it exported. "listed"
// is printed even after a failure.
EMSCRIPTEN_KEEPALIVE void savesLoaded(int failed) {
    printf("game: saves loaded%s\n", failed ? " (failed)" : "");
    list("/save");
    printf("game: listed\n");
}

EMSCRIPTEN_KEEPALIVE void savesWritten(int failed) {
    printf("game: saved%s\n", failed ? " (failed)" : "");
}

static void save(void) {
    FILE* f = fopen("/save/state.bin", "wb");
    for (int i = 0; i < 256; ++i)
        fputc(i, f);
    // Only the low byte is kept: 200 is stored as 200, but 300 as 44.
    fputc(clickX & 255, f);
    fputc(clickY & 255, f);
    fclose(f);
    // On later clicks the directory already exists and the ignored failure does no harm.
    mkdir("/save/notes", 0777);
    f = fopen("/save/notes/hello.txt", "w");
    fprintf(f, "clicked at %d,%d\n", clickX, clickY);
    fclose(f);
    // false copies memory to IndexedDB. This runs asynchronously, so "saved" appears only once the
    // callback comes.
    EM_ASM(FS.syncfs(
        false, function(err) { _savesWritten(err ? 1 : 0); }););
}

static EM_BOOL onClick(int type, const EmscriptenMouseEvent* e, void* data) {
    (void)type;
    (void)data;
    clickX = (int)e->targetX;
    clickY = (int)e->targetY;
    printf("game: click %d %d\n", clickX, clickY);
    // Must follow the assignments above, since save writes clickX and clickY.
    save();
    return EM_TRUE;
}

static EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* data) {
    (void)type;
    (void)data;
    keyCode = (int)e->keyCode;
    printf("game: key %s %d\n", e->key, keyCode);
    return EM_TRUE;
}

int main(void) {
    FILE* f = fopen("/data/level.txt", "r");
    int r = 0, g = 0, b = 0;
    if (!f || fscanf(f, "%d %d %d", &r, &g, &b) != 3) {
        printf("game: no level\n");
        return 1;
    }
    fclose(f);
    sky[0] = (unsigned char)r, sky[1] = (unsigned char)g, sky[2] = (unsigned char)b;
    printf("game: level %d %d %d\n", r, g, b);

    emscripten_set_canvas_element_size("#canvas", W, H);
#ifdef GAME_GL
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.alpha = 0;
    attrs.antialias = 0;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attrs);
    if (context <= 0) {
        printf("game: no webgl\n");
        return 1;
    }
    emscripten_webgl_make_context_current(context);
    printf("game: webgl %s\n", (const char*)glGetString(GL_VERSION));
#else
    SDL_Init(SDL_INIT_VIDEO);
    screen = SDL_SetVideoMode(W, H, 32, SDL_SWSURFACE);
    if (!screen) {
        printf("game: no canvas\n");
        return 1;
    }
    printf("game: canvas 2d\n");
#endif
    emscripten_set_click_callback("#canvas", 0, EM_TRUE, onClick);
    // Listening on the window means the canvas needs no focus to get keys.
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, 0, EM_TRUE, onKey);

    // The directory must exist before the mount, and true copies IndexedDB into memory. main goes
    // on meanwhile, so frames may be drawn before the saves are listed.
    EM_ASM(FS.mkdir('/save'); FS.mount(IDBFS, {}, '/save'); FS.syncfs(
        true, function(err) { _savesLoaded(err ? 1 : 0); }););
    // A rate of 0 uses animation frames; the last 0 lets this call return, and the loop goes on
    // after main ends.
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}

# Every library comes from a Debian package listed in scripts/debian-packages.txt.
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(RapidJSON REQUIRED)
if(NIMBO_BUILD_TESTS OR NIMBO_BUILD_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(NIMBO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The libraries pkg-config knows, each as the target PkgConfig::<NAME>; one
# script asks for all of them (CMake's own module started about 700 processes
# here, a quarter of every configure).
include(cmake/PkgModules.cmake)
nimbo_pkg_modules(
  REQUIRED JSC=javascriptcoregtk-4.1 EGL=egl GLES2=glesv2 X11=x11 CURL=libcurl NSPR=nspr MINIZIP=minizip
           GUMBO=gumbo PNG=libpng JPEG=libjpeg WEBP=libwebp SQLITE=sqlite3 PLIST=libplist-2.0 FREETYPE=freetype2
           # The 2D canvas's text: family matching, shaping and character
           # boundaries; word wrap matches its break rule with ICU's regular
           # expressions.
           FONTCONFIG=fontconfig HARFBUZZ=harfbuzz ICUUC=icu-uc ICUI18N=icu-i18n
           # Cairo draws the reference pictures of the rasteriser tests; the
           # view layer draws its controls with it and lays out text with
           # Pango (fonts through fontconfig).
           CAIRO=cairo PANGOCAIRO=pangocairo,cairo,fontconfig
           # Pixman composites the 2D canvas's pictures in frames drawn on
           # the processor, and the windows over a frame shown from memory.
           PIXMAN=pixman-1
           # Screen power and brightness on X: the screen-saver, DPMS and
           # RandR extensions.
           XSS=xscrnsaver XEXT=xext XRANDR=xrandr
           # The X server scales an enlarged picture (RENDER), its pixels
           # handed over in shared memory (MIT-SHM, in Xext).
           XRENDER=xrender
           # The characters of X keysyms, for what a web page is told of
           # the keys typed in the window.
           XKBCOMMON=xkbcommon
           # GDBus: the desktop's sensor service on the system bus.
           GIO=gio-2.0
           # The main loop runs the work of GLib-based libraries (the
           # script engine's deferred work) as its own.
           GLIB=glib-2.0
           # Web views show pages with WebKitGTK where a display lets GTK run.
           WEBKIT=webkit2gtk-4.1
           # The keychain's store: the desktop's secret service.
           LIBSECRET=libsecret-1
           # stb: Debian builds the implementations into libstb.
           STB=stb
           # SVG pictures of an image element: librsvg renders them.
           RSVG=librsvg-2.0
           # Audio: OpenAL Soft plays, libsndfile decodes; FFmpeg decodes what
           # libsndfile cannot (AAC) and the frames of videos.
           OPENAL=openal SNDFILE=sndfile AVFORMAT=libavformat AVCODEC=libavcodec AVUTIL=libavutil
           SWSCALE=libswscale SWRESAMPLE=libswresample
           # A media element's playbackRate: SoundTouch stretches the sound
           # in time and keeps its pitch.
           SOUNDTOUCH=soundtouch
           # The HTTP servers of the tests and of the stand-in tools.
           HTTPLIB=cpp-httplib
           # The tests' server compresses each text body once, with brotli.
           BROTLIENC=libbrotlienc
           # Game pads: SDL2's game controllers and their mapping database.
           SDL2=sdl2
           # WebGL's shader front end: glslang parses and checks a page's
           # shaders before the GL driver is given them.
           GLSLANG=glslang
  # Tests drive the X11 window through XTest where it is there.
  OPTIONAL XTST=xtst)

# A library linked only into the programs that use it (see
# engine/services/media).
set(CMAKE_LINK_LIBRARY_USING_AS_NEEDED "LINKER:--push-state,--as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_AS_NEEDED_SUPPORTED TRUE)

# rapidjson's CMake package exports only variables.
add_library(nimbo_rapidjson INTERFACE)
target_include_directories(nimbo_rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
target_compile_definitions(nimbo_rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)

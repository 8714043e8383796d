# Every library comes from a Debian package listed in scripts/debian-packages.txt.
find_package(PkgConfig REQUIRED)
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

pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(NSPR REQUIRED IMPORTED_TARGET nspr)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# The 2D canvas's text: family matching, shaping and character boundaries.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(ICUUC REQUIRED IMPORTED_TARGET icu-uc)

# cairo draws the reference pictures of the rasteriser tests and its benchmark.
if(NIMBO_BUILD_TESTS OR NIMBO_BUILD_BENCH)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()

# The view layer draws its controls with Cairo and lays out text with Pango
# (fonts through fontconfig); tests drive the X11 window through XTest.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo fontconfig)
pkg_check_modules(XTST IMPORTED_TARGET xtst)
# Screen power and brightness on X: the screen-saver, DPMS and RandR extensions.
pkg_check_modules(XSS REQUIRED IMPORTED_TARGET xscrnsaver)
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
# GDBus: the desktop's sensor service on the system bus.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Web views show pages with WebKitGTK where a display lets GTK run.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

# rapidjson's CMake package exports only variables.
add_library(nimbo_rapidjson INTERFACE)
target_include_directories(nimbo_rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
target_compile_definitions(nimbo_rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)

# stb: Debian builds the implementations into libstb.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

# Audio: OpenAL Soft plays, libsndfile decodes; FFmpeg decodes what libsndfile
# cannot (AAC) and the frames of videos.
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample)

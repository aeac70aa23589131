# Third-party libraries of the platform layer, wrapped as tm:: targets.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(TM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(TM_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(TM_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(TM_ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(TM_FFMPEG REQUIRED IMPORTED_TARGET
                  libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(TM_VORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)

add_library(tm::sdl2 ALIAS PkgConfig::TM_SDL2)
add_library(tm::freetype ALIAS PkgConfig::TM_FREETYPE)
add_library(tm::fontconfig ALIAS PkgConfig::TM_FONTCONFIG)
add_library(tm::enet ALIAS PkgConfig::TM_ENET)
add_library(tm::ffmpeg ALIAS PkgConfig::TM_FFMPEG)
add_library(tm::vorbis ALIAS PkgConfig::TM_VORBIS)

# stb_image is header-only (Debian's libstb-dev puts it under include/stb).
find_path(TM_STB_INCLUDE stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(tm_stb INTERFACE)
target_include_directories(tm_stb SYSTEM INTERFACE ${TM_STB_INCLUDE})
add_library(tm::stb ALIAS tm_stb)

if(TM_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TM_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: benchmarks are not built")
    set(TM_BUILD_BENCH OFF)
  else()
    # Peers the benchmarks measure against in the same run (SDL2 comes with platform).
    pkg_check_modules(TM_LZ4 REQUIRED IMPORTED_TARGET liblz4)
    pkg_check_modules(TM_ZLIB REQUIRED IMPORTED_TARGET zlib)
    pkg_check_modules(TM_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
    add_library(tm_bench_peers INTERFACE)
    target_link_libraries(tm_bench_peers INTERFACE PkgConfig::TM_LZ4 PkgConfig::TM_ZLIB PkgConfig::TM_PIXMAN)
    add_library(tm::bench_peers ALIAS tm_bench_peers)
  endif()
endif()

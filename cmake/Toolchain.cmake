# Compiler launcher, linker and warning/sanitizer flags shared by every project target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # Paths hash relative to the source root, so a fresh clone elsewhere reuses the cache.
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
endif()
# Some forty programs each carry the libraries' line tables and names: uncompressed they fill some 6 GB of a
# build directory, compressed a quarter of that, and gdb and perf read them either way.
add_link_options(-Wl,--compress-debug-sections=zlib)

add_library(divezuz_warnings INTERFACE)
target_compile_options(divezuz_warnings INTERFACE -Wall -Wextra)
if(DIVEZUZ_WERROR)
    target_compile_options(divezuz_warnings INTERFACE -Werror)
endif()
# A class of one file may hold a type from that file's anonymous namespace. In a batch the file is no
# longer the main file and gcc warns, though the batch is one translation unit and nothing leaks out of it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(divezuz_warnings
                           INTERFACE $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
endif()

# Test programs: their own code is assertions, fixtures and peers' plumbing, and at -O1 it compiles in two
# thirds of the time -O2 takes. What they test is built with the build's own optimisation.
add_library(divezuz_test_code INTERFACE)
target_compile_options(divezuz_test_code INTERFACE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)

if(DIVEZUZ_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(DIVEZUZ_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT DIVEZUZ_SANITIZE STREQUAL "")
    message(FATAL_ERROR "DIVEZUZ_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(DIVEZUZ_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DIVEZUZ_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()

if(DIVEZUZ_FUZZ)
    # Coverage instrumentation for everything the fuzz targets link.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

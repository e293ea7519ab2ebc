# Third-party libraries, all from Debian packages listed in tools/packages.txt.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS url)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(date REQUIRED CONFIG)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

if(DIVEZUZ_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(DIVEZUZ_BENCH)
    find_package(benchmark REQUIRED)
endif()

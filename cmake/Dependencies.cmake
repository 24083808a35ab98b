# Every system library Pendra uses, found once here (scripts/install-deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(X11 REQUIRED COMPONENTS Xtst Xi Xfixes XRes)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

# asio is header-only (Debian's libasio-dev); its standalone form needs no Boost.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(pendra_asio INTERFACE)
target_include_directories(pendra_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(pendra_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(pendra_asio INTERFACE Threads::Threads)

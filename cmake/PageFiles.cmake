# The settings page: Vite builds page/ into the build folder's page-dist/ (whenever its sources change),
# and tools/embed_files turns every file there (Brotli-compressed), the default window icon and the page
# bridge script into one generated source of pendra_lib. Nothing is written into the source tree.
find_program(PENDRA_NPM npm REQUIRED)

# The sanitized build inside a build by another compiler (tests/CMakeLists.txt) takes that build's page
# and embedded files rather than building them again.
set(PENDRA_PAGE_DIR ${PROJECT_SOURCE_DIR}/page)
if(PENDRA_SANITIZED_ONLY)
  set(PENDRA_DIST_DIR ${PENDRA_OUTER_DIST_DIR})
  list(APPEND PENDRA_GENERATED_SOURCES ${PENDRA_OUTER_EMBEDDED_SOURCE})
  return()
endif()

set(PENDRA_DIST_DIR ${PROJECT_BINARY_DIR}/page-dist)
set(page_modules ${PENDRA_PAGE_DIR}/node_modules/.package-lock.json)
set(page_stamp ${PROJECT_BINARY_DIR}/page-build.stamp)
set(PENDRA_EMBEDDED_SOURCE ${PROJECT_BINARY_DIR}/generated/embedded_files.cpp)
file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${PENDRA_PAGE_DIR}/src/* ${PENDRA_PAGE_DIR}/public/*)

# scripts/install-deps installs the npm packages before every build; this keeps a bare cmake build
# working too (and installs nothing when they are current).
add_custom_command(OUTPUT ${page_modules}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/page-packages
  DEPENDS ${PENDRA_PAGE_DIR}/package-lock.json
  COMMENT "Checking the page's npm packages"
  VERBATIM)

add_custom_command(OUTPUT ${page_stamp}
  COMMAND ${PENDRA_NPM} run --silent build -- --logLevel warn --outDir ${PENDRA_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${page_stamp}
  DEPENDS ${page_sources} ${page_modules} ${PENDRA_PAGE_DIR}/index.html ${PENDRA_PAGE_DIR}/package.json
          ${PENDRA_PAGE_DIR}/vite.config.ts ${PENDRA_PAGE_DIR}/tsconfig.json
  WORKING_DIRECTORY ${PENDRA_PAGE_DIR}
  COMMENT "Building the settings page into page-dist/"
  VERBATIM)

add_executable(embed_files ${PROJECT_SOURCE_DIR}/tools/embed_files.cpp)
target_link_libraries(embed_files PRIVATE pendra_warnings PkgConfig::BROTLI)

add_custom_command(OUTPUT ${PENDRA_EMBEDDED_SOURCE}
  COMMAND embed_files ${PENDRA_EMBEDDED_SOURCE} ${PENDRA_DIST_DIR} ${PROJECT_SOURCE_DIR}/icons/icon-512.png
          ${PROJECT_SOURCE_DIR}/src/shell/bridge.js
  DEPENDS embed_files ${page_stamp} ${PROJECT_SOURCE_DIR}/icons/icon-512.png ${PROJECT_SOURCE_DIR}/src/shell/bridge.js
  COMMENT "Embedding the page files"
  VERBATIM)

add_custom_target(pendra_page DEPENDS ${PENDRA_EMBEDDED_SOURCE})
list(APPEND PENDRA_GENERATED_SOURCES ${PENDRA_EMBEDDED_SOURCE})
set(PENDRA_PAGE_TARGET pendra_page)

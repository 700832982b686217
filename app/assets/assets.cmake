# The web UI, built from frontend/ and embedded into quorvelline_app_lib twice: as stored for the HTTP
# server, Brotli-compressed for the desktop window. Included from app/CMakeLists.txt after the library.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(QV_FRONTEND_DIR "${PROJECT_SOURCE_DIR}/frontend")
set(QV_FRONTEND_DIST "${QV_FRONTEND_DIR}/dist")

find_program(QV_NPM npm)
find_program(QV_NODE node)
if(NOT QV_NPM OR NOT QV_NODE)
  message(FATAL_ERROR "Frontend not built: node and npm are needed to build the web UI. "
                      "Install Node.js 20 with npm 11, then run scripts/install-deps.sh.")
endif()
if(NOT EXISTS "${QV_FRONTEND_DIR}/node_modules")
  message(FATAL_ERROR "Frontend not built: ${QV_FRONTEND_DIR}/node_modules is missing. "
                      "Run scripts/install-deps.sh (it runs npm ci in frontend/).")
endif()

# Everything the front-end build reads. CONFIGURE_DEPENDS notices added and removed files.
file(GLOB_RECURSE _qv_frontend_inputs CONFIGURE_DEPENDS
  "${QV_FRONTEND_DIR}/src/*" "${QV_FRONTEND_DIR}/public/*")
file(GLOB _qv_frontend_configs CONFIGURE_DEPENDS "${QV_FRONTEND_DIR}/tsconfig*.json")
list(APPEND _qv_frontend_inputs ${_qv_frontend_configs}
  "${QV_FRONTEND_DIR}/index.html"
  "${QV_FRONTEND_DIR}/package.json"
  "${QV_FRONTEND_DIR}/package-lock.json"
  "${QV_FRONTEND_DIR}/vite.config.ts"
  "${QV_FRONTEND_DIR}/scripts/check-dist.mjs"
  "${QV_FRONTEND_DIR}/scripts/png.mjs")

set(_qv_frontend_stamp "${CMAKE_CURRENT_BINARY_DIR}/frontend-build.stamp")
add_custom_command(
  OUTPUT "${_qv_frontend_stamp}"
  COMMAND "${CMAKE_COMMAND}" "-DNPM=${QV_NPM}" "-DFRONTEND_DIR=${QV_FRONTEND_DIR}" "-DSTAMP=${_qv_frontend_stamp}"
          -P "${CMAKE_CURRENT_LIST_DIR}/build_frontend.cmake"
  DEPENDS ${_qv_frontend_inputs} "${CMAKE_CURRENT_LIST_DIR}/build_frontend.cmake"
  COMMENT "Building the web UI (npm run build in frontend/)"
  VERBATIM)
add_custom_target(quorvelline_frontend DEPENDS "${_qv_frontend_stamp}")

add_executable(quorvelline_embed_assets "${PROJECT_SOURCE_DIR}/tools/embed/embed_assets.cpp")
target_link_libraries(quorvelline_embed_assets PRIVATE PkgConfig::BROTLIENC quorvelline_warnings)

set(_qv_embedded_cpp "${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp")
add_custom_command(
  OUTPUT "${_qv_embedded_cpp}"
  COMMAND quorvelline_embed_assets "${QV_FRONTEND_DIST}" "${_qv_embedded_cpp}" "${_qv_embedded_cpp}.d"
  DEPENDS "${_qv_frontend_stamp}" quorvelline_embed_assets
  DEPFILE "${_qv_embedded_cpp}.d"
  COMMENT "Embedding the web UI"
  VERBATIM)

target_sources(quorvelline_app_lib PRIVATE "${_qv_embedded_cpp}")
target_link_libraries(quorvelline_app_lib PRIVATE PkgConfig::BROTLIDEC)

# The web page: the same core as the command line, its plain functions over numbers and bytes
# (src/doors/entry_web.cpp) called by the page's own script, as one HTML file that holds its
# WebAssembly, the same core as JavaScript, and needs nothing from the network.
add_executable(quorvel_page src/doors/entry_web.cpp)
target_link_libraries(quorvel_page PRIVATE quorvel_core quorvel_warnings)
set_target_properties(quorvel_page PROPERTIES OUTPUT_NAME quorvel SUFFIX .html)
# The page's own script is web/page.mjs and the modules it imports, npm packages among them,
# bundled into one script that the page holds.
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/node_modules/esbuild)
  message(FATAL_ERROR "The page is built with the npm packages of package-lock.json: run npm ci in ${CMAKE_SOURCE_DIR}")
endif()
file(GLOB_RECURSE quorvel_page_modules CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.mjs ${CMAKE_SOURCE_DIR}/web/lang/*.json)
set(quorvel_page_script ${CMAKE_BINARY_DIR}/page.js)
add_custom_command(
  OUTPUT ${quorvel_page_script}
  COMMAND ${NODE_JS_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/web/bundle.mjs ${quorvel_page_script}
  DEPENDS ${quorvel_page_modules} ${CMAKE_SOURCE_DIR}/tools/web/bundle.mjs ${CMAKE_SOURCE_DIR}/package-lock.json
  VERBATIM)
# The same core once more as JavaScript (WebAssembly turned into script, no eval), for a browser
# whose WebAssembly is off: a factory the page holds too and starts only then.
add_executable(quorvel_page_script_core src/doors/entry_web.cpp)
target_link_libraries(quorvel_page_script_core PRIVATE quorvel_core quorvel_warnings)
set_target_properties(quorvel_page_script_core PROPERTIES OUTPUT_NAME quorvel-script-core SUFFIX .js)
target_link_options(quorvel_page_script_core PRIVATE
  -sWASM=0 -sSINGLE_FILE -sDYNAMIC_EXECUTION=0 -sENVIRONMENT=web
  -sMODULARIZE -sEXPORT_NAME=createQuorvelScriptCore -sALLOW_MEMORY_GROWTH=1)
# The page as Emscripten's shell: web/quorvel.html with its release, the script core and its script.
set(quorvel_page_shell ${CMAKE_BINARY_DIR}/quorvel-shell.html)
add_custom_command(
  OUTPUT ${quorvel_page_shell}
  COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_SOURCE_DIR}/web/quorvel.html -DSCRIPT=${quorvel_page_script}
          -DSCRIPT_CORE=$<TARGET_FILE:quorvel_page_script_core>
          -DPROJECT_VERSION=${PROJECT_VERSION} -DSHELL=${quorvel_page_shell} -P ${CMAKE_SOURCE_DIR}/cmake/web-shell.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/web/quorvel.html ${quorvel_page_script} quorvel_page_script_core
          ${CMAKE_SOURCE_DIR}/cmake/web-shell.cmake
  VERBATIM)
add_custom_target(quorvel_page_shell DEPENDS ${quorvel_page_shell})
add_dependencies(quorvel_page quorvel_page_shell)
target_link_options(quorvel_page PRIVATE
  --shell-file ${quorvel_page_shell}
  -sSINGLE_FILE -sMINIFY_HTML=0 -sENVIRONMENT=web
  # The runtime's own names stay inside the factory, away from the page's script.
  -sMODULARIZE -sEXPORT_NAME=createQuorvel
  # The core's memory starts as the default's: it holds one piece of a file at a time. It grows
  # only for the paths of the images among many files given at once, which it puts in order.
  -sALLOW_MEMORY_GROWTH=1)
set_property(TARGET quorvel_page APPEND PROPERTY LINK_DEPENDS ${quorvel_page_shell})

# The hosted copy, a folder for any static web server: the page as index.html, which once
# visited can be installed and works offline, its manifest, service worker and icons.
set(quorvel_site ${CMAKE_BINARY_DIR}/site)
set(quorvel_site_files index.html manifest.webmanifest sw.js icon-192.png icon-512.png)
list(TRANSFORM quorvel_site_files PREPEND ${quorvel_site}/ OUTPUT_VARIABLE quorvel_site_outputs)
add_custom_command(
  OUTPUT ${quorvel_site_outputs}
  COMMAND ${NODE_JS_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/web/make-icons.mjs ${quorvel_site}
  COMMAND ${CMAKE_COMMAND} -DPAGE=$<TARGET_FILE:quorvel_page> -DSITE=${quorvel_site}
          -DSOURCE=${CMAKE_SOURCE_DIR}/web -DDESCRIPTION=${PROJECT_DESCRIPTION} -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/cmake/web-site.cmake
  DEPENDS quorvel_page ${CMAKE_SOURCE_DIR}/tools/web/make-icons.mjs ${CMAKE_SOURCE_DIR}/web/manifest.webmanifest.in
          ${CMAKE_SOURCE_DIR}/web/sw.js.in ${CMAKE_SOURCE_DIR}/cmake/web-site.cmake
  VERBATIM)
add_custom_target(quorvel_site ALL DEPENDS ${quorvel_site_outputs})

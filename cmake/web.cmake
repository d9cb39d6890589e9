# The web page: the same core as the command line with the page's own host (src/entry_web.cpp),
# as one HTML file that holds its WebAssembly and needs nothing from the network.
add_executable(quorvel_page src/entry_web.cpp)
target_link_libraries(quorvel_page PRIVATE quorvel_core quorvel_warnings)
set_target_properties(quorvel_page PROPERTIES OUTPUT_NAME quorvel SUFFIX .html)
set(quorvel_page_shell ${CMAKE_SOURCE_DIR}/web/quorvel.html)
target_link_options(quorvel_page PRIVATE
  --shell-file ${quorvel_page_shell}
  -sSINGLE_FILE -sMINIFY_HTML=0 -sENVIRONMENT=web
  # The runtime's own names stay inside the factory, away from the page's script.
  -sMODULARIZE -sEXPORT_NAME=createQuorvel
  # The run waits for the browser to read and write the file.
  -sASYNCIFY -sEXPORTED_RUNTIME_METHODS=[ccall] -sEXPORTED_FUNCTIONS=[_quorvel_fix]
  # Room for the 16 MiB buffer from the start: growing the memory later costs a copy.
  -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=0)
set_property(TARGET quorvel_page APPEND PROPERTY LINK_DEPENDS ${quorvel_page_shell})

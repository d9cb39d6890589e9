# Writes the page that Emscripten fills in (cmake -P, from cmake/web.cmake): PAGE with its
# release (PROJECT_VERSION), and the core as JavaScript (SCRIPT_CORE) and the page's script
# (SCRIPT) in place of its marker, into SHELL.
file(READ "${PAGE}" page)
string(CONFIGURE "${page}" page @ONLY)
set(marker "<!-- the page's script -->")
string(FIND "${page}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no \"${marker}\"")
endif()
# Each as a script of its own (string(), not list(): scripts hold semicolons).
set(scripts "")
foreach(path IN ITEMS "${SCRIPT_CORE}" "${SCRIPT}")
  file(READ "${path}" script)
  if(script MATCHES "</script")
    message(FATAL_ERROR "${path} holds </script, which would end it early in the page")
  endif()
  if(NOT scripts STREQUAL "")
    string(APPEND scripts "\n")
  endif()
  string(APPEND scripts "<script>\n${script}</script>")
endforeach()
string(REPLACE "${marker}" "${scripts}" page "${page}")
file(WRITE "${SHELL}" "${page}")

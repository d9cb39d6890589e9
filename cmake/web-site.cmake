# Writes the hosted copy of the page into SITE (cmake -P, from cmake/web.cmake): the page as
# index.html with the manifest and the home-screen icon linked and the service worker allowed, the manifest,
# and the service worker, whose cache is named after everything else in the folder. The icons
# are already there.
file(READ "${PAGE}" page)
set(site_links [[<link rel="manifest" href="manifest.webmanifest">
<link rel="apple-touch-icon" href="icon-192.png">]])
function(replace_in_page from to)
  string(FIND "${page}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} has no \"${from}\" to replace")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${page}")
  set(page "${replaced}" PARENT_SCOPE)
endfunction()
replace_in_page("<!-- hosted: the site's links -->" "${site_links}")
# The browser fetches the manifest's icons under the page's own policy.
replace_in_page("img-src data:" "img-src data: 'self'")
replace_in_page("form-action 'none'" "form-action 'none'; manifest-src 'self'; worker-src 'self'")
file(WRITE "${SITE}/index.html" "${page}")

set(PROJECT_DESCRIPTION "${DESCRIPTION}")
set(PROJECT_VERSION "${VERSION}")
configure_file("${SOURCE}/manifest.webmanifest.in" "${SITE}/manifest.webmanifest" @ONLY)

set(contents "")
foreach(name index.html manifest.webmanifest icon-192.png icon-512.png)
  file(SHA256 "${SITE}/${name}" hash)
  string(APPEND contents "${hash} ${name}\n")
endforeach()
string(SHA256 QUORVEL_SITE_HASH "${contents}")
string(SUBSTRING "${QUORVEL_SITE_HASH}" 0 16 QUORVEL_SITE_HASH)
configure_file("${SOURCE}/sw.js.in" "${SITE}/sw.js" @ONLY)

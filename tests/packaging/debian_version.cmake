# The Debian package's version must be the project's version: the newest
# changelog entry is the one dpkg-buildpackage stamps on the package.
# Usage: cmake -DCHANGELOG=debian/changelog -DVERSION=x.y.z -P debian_version.cmake
file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^travik \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: no 'travik (VERSION)' entry on its first line: ${first}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at ${CMAKE_MATCH_1}, the project at ${VERSION}: "
                      "add a changelog entry for ${VERSION}")
endif()

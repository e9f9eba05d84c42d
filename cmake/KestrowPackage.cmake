# The Debian package: `cpack -G DEB` in a build folder makes kestrow_<version>-1_<arch>.deb from the
# install rules (the program and kestrow-pass, the icons, the desktop entry, the manual pages,
# copyright and changelog), installed under /usr.
set(CPACK_PACKAGE_NAME kestrow)
set(CPACK_PACKAGE_VENDOR Quorvil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copies wanted files out of a web browser's cache")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrow watches a web browser's cache folder and, on a timer, copies the cached\n\
files that meet your criteria (extensions, size, age, not in use, not yet\n\
copied, picture size) into a folder of your choice, so that what you browsed\n\
survives after the browser throws it away. It lives in the notification area,\n\
keeps its settings per user and runs once per user. Its user interface is\n\
Japanese. The command kestrow-pass makes the same passes from a terminal or a\n\
script, and lists the user's browser caches.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrow developers <kestrow@quorvil.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps. Qt loads the plugin that talks to the
# display at run time, so no linked library names it: without it the program cannot open a window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every text of the windows is Japanese: without a font that has its characters they are empty boxes.
# Any Japanese Gothic face does, as the program takes whichever the system's font fallback picks.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic | fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

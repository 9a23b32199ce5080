# Installs the program like any Linux program and packs it as a Debian
# package (scripts/package.sh). The modules go where app/modules.cpp looks
# for them, relative to the installed executable, so any prefix works.

set(STARBURST_HOMEPAGE "https://starburst.example.org" CACHE STRING
    "Home page named in the AppStream metadata; the screenshot is docs/final-screen.png under it")
option(STARBURST_DEBIAN_LAYOUT
       "Install as a Debian package expects: gzipped manual page and changelog, Debian copyright"
       OFF)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(data ${PROJECT_SOURCE_DIR}/data)
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/starburst)

install(TARGETS starburst RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(STARBURST_MODULES)
  foreach(name window terminal recording video)
    if(TARGET starburst_${name})
      install(TARGETS starburst_${name}
              LIBRARY DESTINATION ${STARBURST_MODULE_INSTALL_DIR}
              PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endif()

# The screensaver hosts find the program where they look for theirs, as
# links to it (the program finds its modules from its own real place):
# xscreensaver in libexec/xscreensaver, with its settings file, and
# xsecurelock as libexec/xsecurelock/saver_starburst, which it starts with
# XSCREENSAVER_WINDOW set and no arguments.
set(saver_links ${PROJECT_BINARY_DIR}/saver-links)
foreach(host xscreensaver xsecurelock)
  set(name starburst)
  if(host STREQUAL xsecurelock)
    set(name saver_starburst)
  endif()
  file(RELATIVE_PATH target "/${CMAKE_INSTALL_LIBEXECDIR}/${host}"
       "/${CMAKE_INSTALL_BINDIR}/starburst")
  file(MAKE_DIRECTORY ${saver_links}/${host})
  file(CREATE_LINK ${target} ${saver_links}/${host}/${name} SYMBOLIC)
  install(FILES ${saver_links}/${host}/${name} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${host})
endforeach()
install(FILES ${data}/starburst.xscreensaver.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config RENAME starburst.xml)

# The desktop entry starts the window; the icons are the final screen.
# It names the program as cmake/desktop-entry.cmake decides, from where the
# install (which `cmake --install --prefix` may move) puts it.
install(CODE "
  set(desktop_source \"${data}/starburst.desktop\")
  set(desktop_target
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${STARBURST_APP_ID}.desktop\")
  set(program \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:starburst>\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/desktop-entry.cmake\")")
foreach(size 16 32 48 64 128 256)
  install(FILES ${data}/icons/starburst-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME starburst.png)
endforeach()
configure_file(${data}/starburst.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${STARBURST_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${STARBURST_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${STARBURST_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME starburst)

if(STARBURST_DEBIAN_LAYOUT)
  # The compiler's name and version in .comment are of no use in a package.
  set(elf_files "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:starburst>")
  foreach(name window terminal recording video)
    if(STARBURST_MODULES AND TARGET starburst_${name})
      list(APPEND elf_files
           "${STARBURST_MODULE_INSTALL_DIR}/$<TARGET_FILE_NAME:starburst_${name}>")
    endif()
  endforeach()
  if(CMAKE_OBJCOPY)
    foreach(file IN LISTS elf_files)
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)")
    endforeach()
  endif()
  find_program(GZIP gzip REQUIRED)
  set(gzipped ${PROJECT_BINARY_DIR}/debian-docs)
  # -n leaves the name and the time out, so the package is reproducible.
  add_custom_command(
    OUTPUT ${gzipped}/starburst.6.gz ${gzipped}/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gzipped}
    COMMAND ${GZIP} -9nc ${STARBURST_MAN_PAGE} > ${gzipped}/starburst.6.gz
    COMMAND ${GZIP} -9nc ${data}/changelog > ${gzipped}/changelog.Debian.gz
    DEPENDS ${STARBURST_MAN_PAGE} ${data}/changelog
    COMMENT "Compressing the manual page and the changelog")
  add_custom_target(starburst_debian_docs ALL
    DEPENDS ${gzipped}/starburst.6.gz ${gzipped}/changelog.Debian.gz)
  add_dependencies(starburst_debian_docs starburst)
  install(FILES ${gzipped}/starburst.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${data}/copyright ${gzipped}/changelog.Debian.gz DESTINATION ${docdir})
else()
  # The manual page names the folders of the modules and the screensaver
  # links as the build's prefix has them, but `cmake --install --prefix`
  # may put them under another: the page installed names where they are.
  set(man_dirs "")
  foreach(pair "${CMAKE_INSTALL_FULL_LIBDIR}/starburst|${STARBURST_MODULE_INSTALL_DIR}"
               "${CMAKE_INSTALL_FULL_LIBEXECDIR}|${CMAKE_INSTALL_LIBEXECDIR}"
               "${CMAKE_INSTALL_FULL_DATADIR}|${CMAKE_INSTALL_DATADIR}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 1 relative)
    if(NOT IS_ABSOLUTE "${relative}")
      list(GET pair 0 full)
      string(APPEND man_dirs "
        string(REPLACE \"${full}/\" \"\${CMAKE_INSTALL_PREFIX}/${relative}/\" page \"\${page}\")")
    endif()
  endforeach()
  install(CODE "
    set(man \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man6/starburst.6\")
    message(STATUS \"Installing: \${man}\")
    file(READ \"${STARBURST_MAN_PAGE}\" page)${man_dirs}
    file(WRITE \"\${man}\" \"\${page}\")
    file(CHMOD \"\${man}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${man}\")")
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${docdir})
endif()

# The Debian package. Its dependencies come from the shared libraries that
# the program and the modules link (dpkg-shlibdeps reads every ELF file).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME starburst)
set(CPACK_PACKAGE_VENDOR "The starburst developers")
set(CPACK_PACKAGE_CONTACT "The starburst developers <starburst@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "draws rays and a starburst rosette over six video pages, then plays them")
set(CPACK_PACKAGE_DESCRIPTION
    "A faithful re-creation of an old PC graphics animation. On a 16-colour paged
320 x 200 screen it draws four ornamented rays and a starburst rosette one dot
at a time, spreading the drawing over six video pages, so that the figure grows
as a flickering six-frame animation. Then it plays those pages in a loop; the
arrow keys change the speed. Every pixel matches the original machine's
arithmetic bit for bit.

It shows in a window (SDL2), full screen in a terminal (braille, sixel or
kitty images) or nowhere, and can write its pages as PNG images and record
what it shows as an animated GIF.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${STARBURST_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The font of the window's caption and keys' list, which no library names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# CPack's Installed-Size counts the links as the program and the folders as
# 4 KiB each; the package gets what its files take instead.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-installed-size.cmake)
include(CPack)

# Run by cpack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# sets the package's Installed-Size to what its files take. CPack adds up
# the sizes stat gives every path it packs, so each of the screensaver
# hosts' links counted as the whole program and each folder as 4 KiB: the
# field said 2.4 times the files. This counts as dpkg-gencontrol does: a
# file or a link its size in KiB, rounded up; a folder 1 KiB.
find_program(DPKG_DEB dpkg-deb REQUIRED)
set(compression xz)
if(CPACK_DEBIAN_COMPRESSION_TYPE)
  set(compression ${CPACK_DEBIAN_COMPRESSION_TYPE})
endif()
# A step that fails takes its scratch files with it and leaves no package,
# since cpack's has the wrong size; the package is rebuilt under another
# name and renamed, so a half-written one never stands under its name.
macro(give_up why)
  file(REMOVE_RECURSE "${tree}" "${part}" "${deb}")
  message(FATAL_ERROR "CPackDeb: ${deb}: ${why}")
endmacro()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  set(part "${deb}.part")
  file(REMOVE_RECURSE "${tree}" "${part}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${deb}" "${tree}" RESULT_VARIABLE failed)
  if(failed)
    give_up("dpkg-deb --raw-extract: ${failed}")
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
  set(kib 1)  # the package's top folder
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    set(path "${tree}/${entry}")
    if(IS_SYMLINK "${path}")
      file(READ_SYMLINK "${path}" target)
      string(LENGTH "${target}" size)
    elseif(IS_DIRECTORY "${path}")
      set(size 1)
    else()
      file(SIZE "${path}" size)
    endif()
    math(EXPR kib "${kib} + (${size} + 1023) / 1024")
  endforeach()
  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "\nInstalled-Size: [0-9]+\n")
    give_up("its control file has no Installed-Size")
  endif()
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control
         "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Z${compression} --build "${tree}" "${part}"
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    give_up("dpkg-deb --build: ${failed}")
  endif()
  file(RENAME "${part}" "${deb}")
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "CPackDeb: Installed-Size ${kib} KiB")
endforeach()

# Run at install time (cmake/install.cmake): writes the desktop entry with
# the program named as a desktop can start it. Where the program goes into a
# folder on the usual PATH, the entry names it by its name, as desktop
# entries do; elsewhere (a prefix such as /opt/starburst or ~/.local) by its
# installed path, since a launcher's PATH need not hold that folder.
# Expects desktop_source, desktop_target (under DESTDIR) and program (the
# installed path, without DESTDIR).
set(usual_path /usr/local/bin /usr/bin /bin /usr/local/games /usr/games)
get_filename_component(folder "${program}" DIRECTORY)
string(REGEX REPLACE "/+" "/" folder "${folder}")
string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
get_filename_component(name "${program}" NAME)
list(FIND usual_path "${folder}" usual)
if(usual GREATER -1)
  set(command "${name}")
else()
  if(program MATCHES "[\n\r\t]")
    message(FATAL_ERROR "The desktop entry cannot name ${program}: a command line there "
                        "cannot hold a tab or a line break")
  endif()
  set(command "${program}")
  if(command MATCHES "[] \"'\\\\><~|&;$*?#()`=[]")
    # Quoted as the desktop entry's Exec key quotes an argument: ", `, $ and
    # \ after a backslash.
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" command "${command}")
    set(command "\"${command}\"")
  endif()
  # The key's value is a string, in which a backslash is written twice, and
  # a per cent sign would start a field code.
  string(REPLACE "\\" "\\\\" command "${command}")
  string(REPLACE "%" "%%" command "${command}")
endif()
file(READ "${desktop_source}" entry)
string(REPLACE "\nExec=starburst " "\nExec=${command} " entry "${entry}")
message(STATUS "Installing: ${desktop_target}")
file(WRITE "${desktop_target}" "${entry}")
file(CHMOD "${desktop_target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${desktop_target}")

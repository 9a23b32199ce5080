# Reads the two key tables, machine/hardware/keys.def (the PC keys: name,
# character, scan code) and frontends/host/key_list.def (the keys' list), for
# what is made from them outside C++: the page's key map and list, and the
# manual page's sections of keys (cmake/usage.cmake). Works in a project and
# in script mode. A row that is not understood stops the build.

# CMake lists split at ';': inside the rows' texts it stands masked as the
# control character 1, as in cmake/usage.cmake.
string(ASCII 1 STARBURST_KEYS_SEMI)

function(_starburst_key_rows file prefix out)
  file(READ "${file}" content)
  string(REPLACE ";" "${STARBURST_KEYS_SEMI}" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(rows "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^${prefix}\\(")
      list(APPEND rows "${line}")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^//")
      message(FATAL_ERROR "${file}: not a row: ${line}")
    endif()
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

# STARBURST_KEY_NAMES: the names of the PC keys in table order; for each,
# STARBURST_KEY_<name> is "character;scan" as decimal numbers.
function(starburst_read_keys file)
  _starburst_key_rows("${file}" "STARBURST_KEY" rows)
  set(names "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^STARBURST_KEY\\(([A-Za-z0-9]+), ('.'|[0-9]+), 0x([0-9A-F][0-9A-F])\\)$")
      message(FATAL_ERROR "${file}: not understood: ${row}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(character "${CMAKE_MATCH_2}")
    math(EXPR scan "0x${CMAKE_MATCH_3}")
    if(character MATCHES "^'(.)'$")
      string(HEX "${CMAKE_MATCH_1}" hex)
      math(EXPR character "0x${hex}")
    endif()
    list(APPEND names "${name}")
    set(STARBURST_KEY_${name} "${character};${scan}" PARENT_SCOPE)
  endforeach()
  set(STARBURST_KEY_NAMES "${names}" PARENT_SCOPE)
endfunction()

# STARBURST_KEY_ROWS: the numbers of the keys' list's rows; for each,
# STARBURST_KEY_ROW_<n>_GROUP, _WHERE, _KEYS, _TEXT and _MANUAL, with ';'
# masked.
function(starburst_read_key_list file)
  _starburst_key_rows("${file}" "STARBURST_KEY_ROW" rows)
  set(numbers "")
  set(n 0)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES
       "^STARBURST_KEY_ROW\\(([A-Za-z]+), ([A-Za-z]+), \"([^\"]+)\", \"([^\"]+)\", \"([^\"]*)\"\\)$")
      message(FATAL_ERROR "${file}: not understood: ${row}")
    endif()
    math(EXPR n "${n} + 1")
    list(APPEND numbers ${n})
    set(STARBURST_KEY_ROW_${n}_GROUP "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(STARBURST_KEY_ROW_${n}_WHERE "${CMAKE_MATCH_2}" PARENT_SCOPE)
    set(STARBURST_KEY_ROW_${n}_KEYS "${CMAKE_MATCH_3}" PARENT_SCOPE)
    set(STARBURST_KEY_ROW_${n}_TEXT "${CMAKE_MATCH_4}" PARENT_SCOPE)
    set(STARBURST_KEY_ROW_${n}_MANUAL "${CMAKE_MATCH_5}" PARENT_SCOPE)
  endforeach()
  set(STARBURST_KEY_ROWS "${numbers}" PARENT_SCOPE)
endfunction()

# Whether a row of the keys' list is one a front end has: `frontend` is
# window, terminal or page.
function(starburst_key_row_listed out where frontend)
  if(where STREQUAL "All")
    set(listed TRUE)
  elseif(where STREQUAL "NotTerminal")
    if(frontend STREQUAL "terminal")
      set(listed FALSE)
    else()
      set(listed TRUE)
    endif()
  elseif(where STREQUAL "Terminal" OR where STREQUAL "Window" OR where STREQUAL "Page")
    string(TOLOWER "${where}" lower)
    if(lower STREQUAL frontend)
      set(listed TRUE)
    else()
      set(listed FALSE)
    endif()
  else()
    message(FATAL_ERROR "keys.cmake: no such place as ${where}")
  endif()
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

# The manual page's lines (in app/usage.txt's markup) for one group of the
# keys' list: each row a term, the keys in bold, and the text after the last
# row that shares it. The rows' ';' stay masked; the page's own keys are
# not the program's.
function(starburst_key_manual_lines group out)
  set(lines "")
  foreach(n IN LISTS STARBURST_KEY_ROWS)
    if(NOT STARBURST_KEY_ROW_${n}_GROUP STREQUAL group OR STARBURST_KEY_ROW_${n}_WHERE STREQUAL "Page")
      continue()
    endif()
    string(REPLACE ", " ";" keys "${STARBURST_KEY_ROW_${n}_KEYS}")
    set(term "")
    foreach(key IN LISTS keys)
      string(REGEX REPLACE "^([^ ]+)" "`\\1`" key "${key}")
      if(term STREQUAL "")
        set(term "${key}")
      else()
        string(APPEND term ", ${key}")
      endif()
    endforeach()
    if(STARBURST_KEY_ROW_${n}_WHERE STREQUAL "Terminal")
      string(APPEND term ", in the terminal")
    elseif(STARBURST_KEY_ROW_${n}_WHERE STREQUAL "Window")
      string(APPEND term ", in the window")
    endif()
    list(APPEND lines ": ${term}")
    if(NOT STARBURST_KEY_ROW_${n}_MANUAL STREQUAL "")
      list(APPEND lines "${STARBURST_KEY_ROW_${n}_MANUAL}")
    endif()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# A part of the program built as a module (a front end, the recording
# formats), which the program loads only for a run that uses it: the module
# exports only its entry point. Without modules it is a static library.
function(starburst_module name)
  if(STARBURST_MODULES)
    add_library(starburst_${name} MODULE ${ARGN})
    set_target_properties(starburst_${name} PROPERTIES
      PREFIX "" OUTPUT_NAME "starburst-${name}"
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    file(WRITE ${script} "{ global: starburst_${name}_module; local: *; };\n")
    target_link_options(starburst_${name} PRIVATE
      -Wl,--version-script=${script} -Wl,--no-undefined)
  else()
    add_library(starburst_${name} STATIC ${ARGN})
  endif()
  set_target_properties(starburst_${name} PROPERTIES STARBURST_MODULE TRUE)
endfunction()

# The names of the modules, from their registries (frontends/front_ends.def,
# output/recording_modules.def), in their order: the front ends, then the
# recordings'. Works in script mode too (cmake/usage.cmake).
function(starburst_module_names out)
  set(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..")
  set(names "")
  foreach(pair "frontends/front_ends.def;STARBURST_FRONT_END\\([A-Za-z]+, ([a-z]+),"
               "output/recording_modules.def;STARBURST_RECORDING_MODULE\\(([a-z]+),")
    list(GET pair 0 file)
    list(GET pair 1 pattern)
    file(STRINGS "${root}/${file}" rows REGEX "^${pattern}")
    foreach(row IN LISTS rows)
      string(REGEX REPLACE "^${pattern}.*$" "\\1" name "${row}")
      list(APPEND names "${name}")
    endforeach()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The front ends of frontends/front_ends.def, in its order.
function(starburst_front_end_names out)
  set(pattern "STARBURST_FRONT_END\\([A-Za-z]+, ([a-z]+),")
  file(STRINGS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../frontends/front_ends.def" rows
       REGEX "^${pattern}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^${pattern}.*$" "\\1" name "${row}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The help's lists of the recording formats of output/recording_formats.def:
# in `animations` those that loop, in `videos` the videos (module "video"),
# each as its endings (".png or .apng") and what it is, in brackets.
function(starburst_recording_format_lists animations videos)
  set(pattern "^STARBURST_RECORDING_FORMAT\\([A-Za-z0-9]+, \"([a-z0-9 ]+)\", \"([a-z]*)\", \"([^\"]*)\"\\)$")
  file(STRINGS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../output/recording_formats.def" rows
       REGEX "^STARBURST_RECORDING_FORMAT\\(")
  set(loops "")
  set(films "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "${pattern}")
      message(FATAL_ERROR "output/recording_formats.def: not understood: ${row}")
    endif()
    set(module "${CMAKE_MATCH_2}")
    set(what "${CMAKE_MATCH_3}")
    string(REPLACE " " " or ." text ".${CMAKE_MATCH_1}")
    if(NOT what STREQUAL "")
      string(APPEND text " (${what})")
    endif()
    if(module STREQUAL "video")
      list(APPEND films "${text}")
    else()
      list(APPEND loops "${text}")
    endif()
  endforeach()
  # The animations are a list that goes on ("each looping for ever"); the
  # videos are alternatives, the last after an "or".
  list(JOIN loops ", " loops)
  list(POP_BACK films last)
  list(JOIN films ", " films)
  if(NOT films STREQUAL "")
    string(APPEND films " or ")
  endif()
  string(APPEND films "${last}")
  set(${animations} "${loops}" PARENT_SCOPE)
  set(${videos} "${films}" PARENT_SCOPE)
endfunction()

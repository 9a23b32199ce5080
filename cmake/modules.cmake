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

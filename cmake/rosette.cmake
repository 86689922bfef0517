# What the native build and the page's build share: the warnings, the report
# of what was left out, and the libraries that keep the layout.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
get_filename_component(ROSETTE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

option(ROSETTE_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast)
if(ROSETTE_WERROR)
  add_compile_options(-Werror)
endif()

# Optional parts that cannot be built here say so once, together, at the end.
function(rosette_left_out part why)
  set_property(GLOBAL APPEND PROPERTY ROSETTE_LEFT_OUT "${part} (${why})")
endfunction()

function(rosette_report_left_out)
  get_property(left_out GLOBAL PROPERTY ROSETTE_LEFT_OUT)
  foreach(part IN LISTS left_out)
    message(STATUS "Left out: ${part}")
  endforeach()
endfunction()

# rosette_layout_library(<name> <folder> [SOURCES ...] [LINKS ...]): the library
# of one folder of the layout. Its include path is a folder of the build that
# holds nothing but a link to <folder>, so a source sees another folder's
# headers only through a library it links: an include the layout forbids does
# not compile. With no sources it is headers alone.
function(rosette_layout_library name folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LINKS")
  set(stage ${CMAKE_BINARY_DIR}/layout/${name})
  # Made anew each time: a library whose folder moved below its old one would
  # otherwise find its old link on the way, and place the new one in the sources.
  # (Links are removed, never followed.)
  file(REMOVE_RECURSE ${stage})
  get_filename_component(parent ${stage}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${ROSETTE_ROOT}/${folder} ${stage}/${folder} SYMBOLIC)
  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${stage})
    target_link_libraries(${name} PUBLIC ${arg_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${stage})
    target_link_libraries(${name} INTERFACE ${arg_LINKS})
  endif()
endfunction()

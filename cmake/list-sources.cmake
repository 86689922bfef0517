# cmake -DFOLDERS="driver;figure" -P cmake/list-sources.cmake prints, on one
# line, the sources each folder's library is built from, as paths from the top
# of the tree: the lists of the folders' own CMakeLists.txt, for a build that
# is not CMake's (ROSETTE.COM, in the Makefile).
function(rosette_layout_library name folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LINKS")
  foreach(source IN LISTS arg_SOURCES)
    set_property(GLOBAL APPEND PROPERTY ROSETTE_LISTED_SOURCES ${folder}/${source})
  endforeach()
endfunction()

get_filename_component(root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
foreach(listed_folder IN LISTS FOLDERS)
  include(${root}/${listed_folder}/CMakeLists.txt)
endforeach()
get_property(sources GLOBAL PROPERTY ROSETTE_LISTED_SOURCES)
list(JOIN sources " " line)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")

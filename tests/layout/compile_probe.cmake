# cmake -DCOMPILER=c++ -DINCLUDES=a|b -DHEADER=x.h -DEXPECT=compiles|refused -DWORK=dir -P compile_probe.cmake
# One source holding nothing but #include "HEADER", compiled with a library's
# include path: a header the layout forbids it must not be found at all.
string(REPLACE "|" ";" includes "${INCLUDES}")
list(TRANSFORM includes PREPEND "-I")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/probe.cpp "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${includes} probe.cpp
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET TIMEOUT 120)
if(status MATCHES "timeout")
  message(FATAL_ERROR "the compiler did not finish with ${HEADER} in 120 s")
endif()
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(EXPECT STREQUAL "compiles")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${HEADER} should compile with this include path, but:\n${errors}")
  endif()
elseif(status EQUAL 0)
  message(FATAL_ERROR "${HEADER} compiled with this include path, which the layout forbids it")
elseif(NOT errors MATCHES "${header_pattern}.*(No such file|not found)")
  message(FATAL_ERROR "${HEADER} was refused, but not as a header not found:\n${errors}")
endif()

# Builds one layer probe (cmake -P): -DBINARY_DIR= -DTARGET= -DHEADER= -DEXPECT=compiles|fails.
# A probe that is to fail must fail on its include, not on anything else.
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target ${TARGET}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "compiles")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET}: #include \"${HEADER}\" should compile:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "${TARGET}: #include \"${HEADER}\" compiled, the layer should not see it")
elseif(NOT output MATCHES "${HEADER}[^\n]*(No such file|not found)")
  message(FATAL_ERROR "${TARGET}: failed, but not for want of ${HEADER}:\n${output}")
endif()

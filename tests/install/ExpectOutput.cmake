# Runs COMMAND (a ;-list) and fails unless it exits with EXIT_CODE (0 unless given) and its
# standard output matches the regular expression OUTPUT.
if(NOT DEFINED EXIT_CODE)
  set(EXIT_CODE 0)
endif()
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL "${EXIT_CODE}")
  message(FATAL_ERROR "exit code ${code}, expected ${EXIT_CODE}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT out MATCHES "${OUTPUT}")
  message(FATAL_ERROR "stdout does not match ${OUTPUT}:\n${out}\nstderr: ${err}")
endif()

# Writes the program's version source: the project's version, followed by what git describe says
# of the checkout when the sources are one. Run at every build; the file changes only when the
# text does, so nothing rebuilds for an unchanged checkout.
# Inputs: SOURCE_DIR, VERSION, TEMPLATE, OUTPUT.
set(SORIVANTA_VERSION_TEXT "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --always --dirty
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE describe
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND NOT describe STREQUAL "")
    set(SORIVANTA_VERSION_TEXT "${VERSION} (${describe})")
  endif()
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)

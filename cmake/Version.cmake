# The one version of the program, project(VERSION) above, as a small library both programs link:
# programVersion() in app/version/ProgramVersion.h. From a git checkout it carries git describe.
set(SORIVANTA_VERSION_SOURCE "${PROJECT_BINARY_DIR}/generated/ProgramVersion.cpp")
add_custom_target(sorivanta_version_source
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DVERSION=${PROJECT_VERSION}"
          "-DTEMPLATE=${PROJECT_SOURCE_DIR}/app/version/ProgramVersion.cpp.in"
          "-DOUTPUT=${SORIVANTA_VERSION_SOURCE}" -P "${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake"
  BYPRODUCTS "${SORIVANTA_VERSION_SOURCE}"
  COMMENT "Version from git describe"
  VERBATIM)
add_library(sorivanta_version STATIC "${SORIVANTA_VERSION_SOURCE}")
add_library(Sorivanta::version ALIAS sorivanta_version)
add_dependencies(sorivanta_version sorivanta_version_source)
target_include_directories(sorivanta_version PUBLIC "${PROJECT_SOURCE_DIR}")

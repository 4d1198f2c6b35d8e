# Per-target warnings; -Werror when SORIVANTA_WERROR is on (CI).
function(sorivanta_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${SORIVANTA_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                             $<$<BOOL:${SORIVANTA_WERROR}>:-Werror>)
    # GCC 12 reports std::string concatenation in optimised builds as overlapping copies (a
    # known false positive of -Wrestrict), so that warning is off for GCC.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()

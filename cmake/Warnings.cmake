# Per-target warnings; -Werror when SORIVANTA_WERROR is on (CI).
function(sorivanta_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${SORIVANTA_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                             $<$<BOOL:${SORIVANTA_WERROR}>:-Werror>)
  endif()
endfunction()

# Warnings for the project's own targets; third-party headers come in as SYSTEM.
# -Wshadow=local is GCC's; clang (the fuzz build) has no such level.
# With VELTRIX_WERROR (scripts/test turns it on) every warning fails the build.
function(veltrix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                                             -Wnon-virtual-dtor -Wno-missing-field-initializers)
    if(VELTRIX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

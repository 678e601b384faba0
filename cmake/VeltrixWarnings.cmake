# Warnings for the project's own targets; third-party headers come in as SYSTEM.
# -Wshadow=local is GCC's; clang (the fuzz build) has no such level. MSVC (the
# Windows build) has its own spelling. With VELTRIX_WERROR (scripts/test turns it
# on) every warning fails the build.
function(veltrix_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
        if(VELTRIX_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                                                 -Wnon-virtual-dtor -Wno-missing-field-initializers)
        if(VELTRIX_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
endfunction()

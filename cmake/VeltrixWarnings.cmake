# Warnings for the project's own targets; third-party headers come in as SYSTEM.
# -Wshadow=local is GCC's; clang (the fuzz build) has no such level. MSVC (the
# Windows build) has its own spelling.
function(veltrix_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                                                 -Wnon-virtual-dtor -Wno-missing-field-initializers)
    endif()
endfunction()

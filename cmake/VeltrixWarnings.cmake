# Warnings for the project's own targets; third-party headers come in as SYSTEM.
# -Wshadow=local is GCC's; clang (the fuzz build) has no such level.
function(veltrix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                                             -Wnon-virtual-dtor -Wno-missing-field-initializers)
endfunction()

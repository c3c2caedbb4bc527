# terv-check is started once per run, often by scripts over many forms, and a run over one form
# is over in milliseconds: what the dynamic loader does before main() counts. A program given
# to terv_quick_start carries the C++ runtime inside itself and needs no library it does not
# call, so the loader maps and relocates the C library alone; its own relative relocations are
# packed (DT_RELR, which the C library it is built against reads since 2.36). The program stays
# position-independent, as Debian builds programs, and binds symbols lazily: binding them all at
# start (-z now) cost more than it saved, and leaving PIE saved a few tens of microseconds.
include(CheckLinkerFlag)
check_linker_flag(CXX LINKER:-z,pack-relative-relocs TERV_LINKER_PACKS_RELOCATIONS)

function(terv_quick_start target)
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR TERV_SANITIZE)
    return()  # Windows links statically already; the sanitizers want their shared runtime
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed LINKER:-O1)
  if(TERV_LINKER_PACKS_RELOCATIONS)
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endfunction()

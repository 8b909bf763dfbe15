# The usual distribution hardening for every build: stack protector,
# stack-clash probes, control-flow protection (IBT/SHSTK), full RELRO and PIE.
#
# _FORTIFY_SOURCE needs optimisation (glibc ignores it at -O0, with a warning)
# and the sanitizers replace the very functions it checks, so it is set only
# for optimised builds without a sanitizer. Level 3 checks sizes known only at
# run time; GCC 12 and Clang 14 with glibc 2.34 or later support it.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection=full)
add_link_options(-Wl,-z,relro,-z,now -Wl,-z,noexecstack)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Clang leaves the options out of the debug info unless asked; the hardening
  # test reads them there.
  add_compile_options(-grecord-command-line)
endif()

if(TRAVIK_SANITIZE OR TRAVIK_FUZZ)
  set(TRAVIK_FORTIFY OFF)
else()
  set(TRAVIK_FORTIFY ON)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
endif()

# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): fortified calls where the compiler optimises, a strong
# stack protector, format strings checked, stack clash and control-flow
# protection, a read-only relocation table bound at start, and a
# position-independent program. Compiler or linker options the toolchain
# does not know are left out rather than failing the build.
#
# _FORTIFY_SOURCE is left out of a build with sanitizers in its flags
# (-fsanitize=...): their checks replace it, and the two together misreport.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(OSTRELIN_HARDENING "Build with the hardening flags Debian packages use" ON)
if(NOT OSTRELIN_HARDENING)
  return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)

# "-Werror=format-security" is checked with "-Wformat", without which it is ignored.
foreach(flags -fstack-protector-strong "-Wformat -Werror=format-security" -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "have${flags}" have)
  check_cxx_compiler_flag("${flags}" ${have})
  if(${have})
    separate_arguments(flags UNIX_COMMAND "${flags}")
    add_compile_options(${flags})
  endif()
endforeach()

string(FIND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" "-fsanitize" sanitized)
if(sanitized EQUAL -1)
  # Fortification needs optimisation: not in a Debug build.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

foreach(flag -Wl,-z,relro -Wl,-z,now)
  string(MAKE_C_IDENTIFIER "have${flag}" have)
  check_linker_flag(CXX ${flag} ${have})
  if(${have})
    add_link_options(${flag})
  endif()
endforeach()

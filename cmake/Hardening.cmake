# The hardening Debian builds its own packages with (dpkg-buildflags with
# hardening=+all): stack protector, checked string and memory functions, and
# a relocation table that is read-only once the program has started. GCC on
# Debian makes position-independent executables already.
#
# Only for the program's own build: the sanitizer build (fuzz/) takes this
# project in as a subdirectory and brings flags of its own; the checked
# functions are known to get in AddressSanitizer's way.
if(NOT PROJECT_IS_TOP_LEVEL OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

add_compile_options(-fstack-protector-strong)
# The checked functions need the optimiser; a Debug build would only warn.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)

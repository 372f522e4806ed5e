# QUORVA_SANITIZE=address builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; QUORVA_SANITIZE=thread with ThreadSanitizer.
#
# The runtime options every test needs are set for ctest itself (an include file
# of the top-level test list sets them in ctest's environment, which each test
# inherits), so a plain `ctest` in the build folder runs the tests the way
# scripts/test does. Options already set in the environment win.
set(QUORVA_SANITIZE "" CACHE STRING "Build with sanitizers: address (ASan + UBSan), thread (TSan) or empty")
set_property(CACHE QUORVA_SANITIZE PROPERTY STRINGS "" address thread)

set(QUORVA_SANITIZER_DIR "${PROJECT_SOURCE_DIR}/scripts/sanitizers")
# The integration tests' extra environment: the shell runs GLib's main loop for
# its whole life, and the leak suppressions for what GTK, WebKit and GLib keep
# until exit would hide the shell's own leaks there too; so integration tests
# check memory errors and undefined behaviour, and leaks are the unit tests' job.
set(QUORVA_SANITIZER_INTEGRATION_ENV "")

if(QUORVA_SANITIZE STREQUAL "address")
  # No dynamic-type (vptr) check: libstdc++'s out-of-line shared_ptr release is
  # a weak symbol, so JavaScriptCore's own calls to it bind to the instrumented
  # copy in our executables, which cannot see the library's hidden type
  # information and reports valid objects as having an invalid vptr (and such
  # reports cannot be suppressed when every check aborts).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(asan "abort_on_error=1:detect_stack_use_after_return=0")
  if(QUORVA_ENGINE STREQUAL "qtwebengine")
    # Qt WebEngine frees some of its own objects at exit with a sized delete of
    # another size than it allocated, entirely inside the library: a report of
    # that class would stop every test at exit, so the class is off for the
    # shells on this engine (nothing else is silenced).
    set(asan "${asan}:new_delete_type_mismatch=0")
  endif()
  set(QUORVA_SANITIZER_INTEGRATION_ENV "ASAN_OPTIONS=detect_leaks=0:${asan}")
  file(WRITE "${PROJECT_BINARY_DIR}/sanitizer_env.cmake"
    "if(NOT DEFINED ENV{ASAN_OPTIONS})\n"
    "  set(ENV{ASAN_OPTIONS} \"detect_leaks=1:${asan}\")\n"
    "endif()\n"
    "if(NOT DEFINED ENV{LSAN_OPTIONS})\n"
    "  set(ENV{LSAN_OPTIONS} \"suppressions=${QUORVA_SANITIZER_DIR}/lsan.supp:print_suppressions=0\")\n"
    "endif()\n"
    "if(NOT DEFINED ENV{UBSAN_OPTIONS})\n"
    "  set(ENV{UBSAN_OPTIONS} \"print_stacktrace=1:halt_on_error=1\")\n"
    "endif()\n")
elseif(QUORVA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  file(WRITE "${PROJECT_BINARY_DIR}/sanitizer_env.cmake"
    "if(NOT DEFINED ENV{TSAN_OPTIONS})\n"
    "  set(ENV{TSAN_OPTIONS} \"suppressions=${QUORVA_SANITIZER_DIR}/tsan.supp:halt_on_error=1:second_deadlock_stack=1\")\n"
    "endif()\n")
elseif(NOT QUORVA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVA_SANITIZE must be address, thread or empty, not \"${QUORVA_SANITIZE}\"")
else()
  file(WRITE "${PROJECT_BINARY_DIR}/sanitizer_env.cmake" "")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES
             "${PROJECT_BINARY_DIR}/sanitizer_env.cmake")

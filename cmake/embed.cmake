# Embeds files into the program as read-only arrays, without generated headers:
# each file becomes an assembler object that pulls the bytes in with .incbin.
#
#   quorva_embed(<target> SYMBOL <name> FILE <path>)
#
# defines, for C++ users (extern "C"):
#   const unsigned char <name>[];      the first byte
#   const unsigned char <name>_end[];  one past the last byte (a NUL follows, so text
#                                      files can also be read as C strings)
function(quorva_embed target)
  cmake_parse_arguments(ARG "" "SYMBOL;FILE" "" ${ARGN})
  if(NOT ARG_SYMBOL OR NOT ARG_FILE)
    message(FATAL_ERROR "quorva_embed needs SYMBOL and FILE")
  endif()
  get_filename_component(file "${ARG_FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed/${ARG_SYMBOL}.S")
  file(CONFIGURE OUTPUT "${asm}" CONTENT [=[
    .section .rodata.@ARG_SYMBOL@,"a",@progbits
    .global @ARG_SYMBOL@
    .type @ARG_SYMBOL@, @object
    .balign 16
@ARG_SYMBOL@:
    .incbin "@file@"
    .global @ARG_SYMBOL@_end
    .type @ARG_SYMBOL@_end, @object
@ARG_SYMBOL@_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
]=] @ONLY)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${file}" GENERATED TRUE)
  target_sources(${target} PRIVATE "${asm}")
endfunction()

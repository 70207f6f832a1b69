# quillo_embed_files(NAME ROOT OUT_VAR FILES...)
# Generates ${NAME}.cpp in the build folder: the FILES (under ROOT) Brotli-
# compressed into one blob, with their paths, sizes and SHA-256 hashes, behind
# the accessor quillo::desktop::NAME(). Re-runs whenever one of the files, or
# the generator itself, changes.
function(quillo_embed_files name root out_var)
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  set(out_bin ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.bin)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/embedded
    COMMAND quillo_embed_gen ${name} ${root} ${out_cpp} ${out_bin} ${ARGN}
    DEPENDS quillo_embed_gen ${ARGN}
    COMMENT "Embedding ${name}"
    VERBATIM)
  # The source names the blob through .incbin, which the compiler's dependency
  # scan does not see.
  set_source_files_properties(${out_cpp} PROPERTIES OBJECT_DEPENDS ${out_bin})
  set(${out_var} ${out_cpp} PARENT_SCOPE)
endfunction()

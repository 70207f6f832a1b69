# quillo_embed_text(NAME OUT_VAR SYMBOL FILE [SYMBOL FILE]...)
# Generates ${NAME}.cpp in the build folder that defines, for each pair, a
# `const std::string_view quillo::desktop::embedded_text::SYMBOL` holding the
# file's text as it is. Re-runs whenever one of the files changes.
set(QUILLO_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuilloEmbedTextWrite.cmake)

function(quillo_embed_text name out_var)
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  set(pairs ${ARGN})
  set(files)
  list(LENGTH pairs n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 1 ${last} 2)
    list(GET pairs ${i} file)
    list(APPEND files ${file})
  endforeach()
  string(REPLACE ";" "|" pairs_arg "${pairs}")
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} "-DPAIRS=${pairs_arg}" -P ${QUILLO_EMBED_TEXT_SCRIPT}
    DEPENDS ${files} ${QUILLO_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${name}"
    VERBATIM)
  set(${out_var} ${out_cpp} PARENT_SCOPE)
endfunction()

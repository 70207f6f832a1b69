# Build helpers for the libraries, the test suites and the benchmarks.

# Compiles each target's C++ files a batch at a time: one generated source per
# batch includes its files by paths relative to itself, so that the batch (and
# with it its compiled object) is the same in every clone of the project and
# ccache can share it between them. CMake's own unity build names the files by
# absolute path, which no other clone can hit.

# Every target made in `dir` and the folders below it.
function(quillo_targets_below dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillo_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# Replaces the C++ files of `target` that lie in the source tree by batches of
# at most `size` files each, as even in size as their count allows (the fewer the
# batches, the fewer times the templates that every file uses are compiled).
# Files of one batch share their file-local names: a file whose local names clash
# with another's gets a batch group of its own, and files of different groups
# never share a batch:
#   set_source_files_properties(worklogs.cpp PROPERTIES QUILLO_BATCH_GROUP worklogs)
function(quillo_compile_in_batches target size)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "EXECUTABLE|LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  set(kept)
  set(groups)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE file)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${file} in_tree)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${file} generated)
    if(generated)
      set(in_tree FALSE)
    endif()
    # A file with flags of its own is compiled alone, with them.
    get_source_file_property(own_options ${file} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(source MATCHES "\\.cpp$" AND in_tree AND EXISTS ${file} AND NOT own_options)
      get_source_file_property(group ${file} TARGET_DIRECTORY ${target} QUILLO_BATCH_GROUP)
      if(NOT group)
        set(group common)
      endif()
      string(MAKE_C_IDENTIFIER "${group}" group)
      list(APPEND groups ${group})
      list(APPEND batched_${group} ${file})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  set(batch_dir ${binary_dir}/${target}.batches)
  set(index 0)
  foreach(group IN LISTS groups)
    list(LENGTH batched_${group} count)
    if(count LESS 2)
      list(APPEND kept ${batched_${group}})
      continue()
    endif()
    math(EXPR batches "(${count} + ${size} - 1) / ${size}")
    math(EXPR group_size "(${count} + ${batches} - 1) / ${batches}")
    set(content "")
    set(in_batch 0)
    foreach(file IN LISTS batched_${group})
      file(RELATIVE_PATH relative ${batch_dir} ${file})
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
      if(in_batch EQUAL group_size)
        file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
        list(APPEND kept ${batch_dir}/batch_${index}.cpp)
        math(EXPR index "${index} + 1")
        set(content "")
        set(in_batch 0)
      endif()
    endforeach()
    if(in_batch GREATER 0)
      file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
      list(APPEND kept ${batch_dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# quillo_test_paths(TARGET NAME FILE [NAME FILE ...]): each NAME a macro that
# gives FILE (of the checkout or the build; generator expressions allowed) by its
# path from the test program's folder, not by an absolute path that would make
# the compiled test differ from one checkout to the next. The program resolves
# it with `quillo::testing::from_test_folder` (tests/support).
function(quillo_test_paths target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name file)
    target_compile_definitions(${target} PRIVATE
      "${name}=::quillo::testing::from_test_folder(\"$<PATH:RELATIVE_PATH,${file},$<TARGET_FILE_DIR:${target}>>\")")
  endwhile()
endfunction()

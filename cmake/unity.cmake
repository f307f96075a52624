# Unity builds: a library's or test program's files compile a few at a time, as one translation
# unit per batch. Each translation unit pays a fixed price of several CPU-seconds before its own
# code (loading the precompiled header, instantiating the JSON library's templates, generating the
# sanitizers' code for them), which was most of a clean build. A batch holds files of one folder
# family (src/connectors/payments, tests/core/engine, ...) so an edit recompiles only its
# neighbours, and adding a file reshuffles only its own family.
#
# The files of a batch share one scope: names at file level, in anonymous namespaces or `static`,
# must be unique within their family, which names that say what they do make them anyway.
option(MORVI_UNITY_BUILD "Compile each folder family's files in batches (faster clean builds)" ON)
set(MORVI_UNITY_BATCH_SIZE 12 CACHE STRING "Largest number of files compiled together in a unity build")

# morvi_unity_batches(target base depth): batches the target's sources by their folder below base,
# cut to its first `depth` levels, in batches of at most MORVI_UNITY_BATCH_SIZE files.
function(morvi_unity_batches target base depth)
  if(NOT MORVI_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(families "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_dir})
    file(RELATIVE_PATH relative ${base} ${path})
    get_filename_component(folder ${relative} DIRECTORY)
    string(REPLACE "/" ";" parts "${folder}")
    list(LENGTH parts length)
    if(length GREATER depth)
      list(SUBLIST parts 0 ${depth} parts)
    endif()
    string(JOIN "_" family ${parts})
    if(family STREQUAL "")
      set(family "top")
    endif()
    list(APPEND families ${family})
    list(APPEND members_${family} ${path})
  endforeach()
  list(REMOVE_DUPLICATES families)
  foreach(family IN LISTS families)
    list(SORT members_${family})
    list(LENGTH members_${family} count)
    # Even batches: 13 files make batches of 7 and 6, not 12 and 1.
    math(EXPR batches "(${count} + ${MORVI_UNITY_BATCH_SIZE} - 1) / ${MORVI_UNITY_BATCH_SIZE}")
    set(index 0)
    foreach(path IN LISTS members_${family})
      math(EXPR batch "${index} * ${batches} / ${count}")
      set_source_files_properties(${path} TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP ${target}_${family}_${batch})
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

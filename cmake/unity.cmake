# Unity builds: a library's or test program's files compile a few at a time, as one translation
# unit per batch. Each translation unit pays a fixed price of several CPU-seconds before its own
# code (loading the precompiled header, instantiating the JSON library's templates, generating the
# sanitizers' code for them), which was most of a clean build. A batch holds the files of one
# folder, cut to two levels (src/core/model, tests/core/engine, src/connectors/payments): a
# connector family compiles as one batch, so an edit recompiles its family, and adding a file
# reshuffles only its own folder's batches.
#
# The files of a batch share one scope: names at file level, in anonymous namespaces or `static`,
# must be unique within their folder. A connector keeps its file-level code in a namespace of its
# own (morvi::stripe), so its family's files never collide.
option(MORVI_UNITY_BUILD "Compile each folder's files in batches (faster clean builds)" ON)
set(MORVI_UNITY_BATCH_SIZE 12 CACHE STRING "Largest number of files compiled together in a unity build")

# morvi_unity_batches(target base depth [largest]): batches the target's sources by their folder
# below base, cut to its first `depth` levels, in batches of at most `largest` files
# (MORVI_UNITY_BATCH_SIZE when not given; 0 puts each folder in one batch).
function(morvi_unity_batches target base depth)
  if(NOT MORVI_UNITY_BUILD)
    return()
  endif()
  set(largest ${MORVI_UNITY_BATCH_SIZE})
  if(ARGC GREATER 3)
    set(largest ${ARGV3})
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(folder_keys "")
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
    string(JOIN "_" folder_key ${parts})
    if(folder_key STREQUAL "")
      set(folder_key "top")
    endif()
    list(APPEND folder_keys ${folder_key})
    list(APPEND members_${folder_key} ${path})
  endforeach()
  list(REMOVE_DUPLICATES folder_keys)
  foreach(folder_key IN LISTS folder_keys)
    list(SORT members_${folder_key})
    list(LENGTH members_${folder_key} count)
    # Even batches: 13 files make batches of 7 and 6, not 12 and 1.
    set(batches 1)
    if(largest GREATER 0)
      math(EXPR batches "(${count} + ${largest} - 1) / ${largest}")
    endif()
    set(index 0)
    foreach(path IN LISTS members_${folder_key})
      math(EXPR batch "${index} * ${batches} / ${count}")
      set_source_files_properties(${path} TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP ${target}_${folder_key}_${batch})
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Each connector describes its provider in `<name>_catalogue.json` beside its code. The build
# compiles the text in: it becomes `<name>_catalogue.h` at the same path below the build's
# generated/ folder, holding it as `morvi::catalogue_text::<name>`. Configuring again on an edit of
# any catalogue keeps the text current.
function(morvi_compile_catalogues target)
  file(GLOB_RECURSE catalogues CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/connectors/*_catalogue.json)
  foreach(MORVI_CATALOGUE_SOURCE IN LISTS catalogues)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${MORVI_CATALOGUE_SOURCE})
    string(REGEX REPLACE "_catalogue\\.json$" "_catalogue.h" header ${relative})
    get_filename_component(MORVI_CATALOGUE_NAME ${MORVI_CATALOGUE_SOURCE} NAME)
    string(REGEX REPLACE "_catalogue\\.json$" "" MORVI_CATALOGUE_NAME ${MORVI_CATALOGUE_NAME})
    file(READ ${MORVI_CATALOGUE_SOURCE} MORVI_CATALOGUE_TEXT)
    if(MORVI_CATALOGUE_TEXT MATCHES "\\)catalogue\"")
      message(FATAL_ERROR "${relative} holds the text that ends its embedding: )catalogue\"")
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/cmake/catalogue.h.in ${CMAKE_BINARY_DIR}/generated/${header} @ONLY)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORVI_CATALOGUE_SOURCE})
  endforeach()
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()

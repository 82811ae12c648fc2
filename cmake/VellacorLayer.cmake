# One static library per source folder. Sources are globbed so that adding a class needs no
# edit here; CONFIGURE_DEPENDS re-runs the glob at build time. A folder with no source yet
# gives an interface library, so the layering holds from the first commit.
function(vellacor_layer name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|qrc)$")
  if(sources)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(vellacor_${name} STATIC ${sources} ${headers})
    target_include_directories(vellacor_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(vellacor_${name} PUBLIC ${L_LIBS})
  else()
    add_library(vellacor_${name} INTERFACE)
    target_include_directories(vellacor_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(vellacor_${name} INTERFACE ${L_LIBS})
  endif()
endfunction()

# Links a private dependency only when the layer has sources of its own.
function(vellacor_layer_private name)
  get_target_property(type vellacor_${name} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(vellacor_${name} PRIVATE ${ARGN})
  endif()
endfunction()

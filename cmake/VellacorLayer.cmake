# One static library per source folder. Sources are globbed so that adding a class needs no
# edit here; CONFIGURE_DEPENDS re-runs the glob at build time. A folder with no source yet
# gives an interface library, so the layering holds from the first commit.
# SUBDIRS names folders inside the layer's folder that group its files (src/ui: widgets, views,
# dialogs, window); each is globbed the same way and is on the include path, so a header is
# included by its name wherever it lives in the layer.
function(vellacor_layer name)
  cmake_parse_arguments(L "" "" "LIBS;SUBDIRS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub ${L_SUBDIRS})
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(sources "")
  set(headers "")
  foreach(dir ${dirs})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.qrc)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND sources ${dir_sources})
    list(APPEND headers ${dir_headers})
  endforeach()
  if(sources)
    add_library(vellacor_${name} STATIC ${sources} ${headers})
    target_include_directories(vellacor_${name} PUBLIC ${dirs})
    target_link_libraries(vellacor_${name} PUBLIC ${L_LIBS})
  else()
    add_library(vellacor_${name} INTERFACE)
    target_include_directories(vellacor_${name} INTERFACE ${dirs})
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

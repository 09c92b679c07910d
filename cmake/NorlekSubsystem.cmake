# nrk_subsystem(name [QT]) - one static library from the .cpp files of the
# calling folder. QT lets the library see Qt headers (only the platform layer).
function(nrk_subsystem name)
  cmake_parse_arguments(ARG "QT" "" "" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A subsystem that has no code yet still exists, so that programs can link it.
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
  endif()
endfunction()

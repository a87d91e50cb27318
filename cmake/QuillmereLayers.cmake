# Layers whose headers only their dependents can see.
#
# No target puts the source folder on the include path. Each layer's headers
# are linked into a folder of their own under the build tree, at the same
# relative path ("engine/server/ObjectModel.h"), and that folder is the
# layer's include directory. A source can therefore include a header only when
# its target links the header's layer: a wrong include fails to compile.

set(QUILLMERE_LAYER_STAGE ${CMAKE_BINARY_DIR}/layers)

# ODBC's headers sit in /usr/include, which every compile sees. Layers other
# than the ODBC backend get a folder of stand-ins that stop the build instead.
set(QUILLMERE_ODBC_FENCE ${CMAKE_BINARY_DIR}/layers/.odbc-fence)
foreach(h sql.h sqlext.h sqltypes.h sqlucode.h odbcinst.h)
  file(WRITE ${QUILLMERE_ODBC_FENCE}/${h}
       "#error \"ODBC headers belong to the ODBC backend (engine/server/odbc); link quillmere_odbc_backend's API instead\"\n")
endforeach()

# quillmere_layer(<name> [INTERFACE|EXECUTABLE] [ODBC] FILES <paths relative to this folder>...)
#   Creates a static library (an INTERFACE library, an executable) from the
#   files, stages its headers and records the files as owned. ODBC leaves the
#   fence off.
function(quillmere_layer name)
  cmake_parse_arguments(L "INTERFACE;EXECUTABLE;ODBC" "" "FILES" ${ARGN})
  set(stage ${QUILLMERE_LAYER_STAGE}/${name})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  set(sources)
  foreach(f ${L_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    if(NOT EXISTS ${abs})
      message(FATAL_ERROR "quillmere_layer(${name}): ${abs} does not exist")
    endif()
    get_property(owner GLOBAL PROPERTY QUILLMERE_OWNER_${abs})
    if(owner)
      message(FATAL_ERROR "${abs} is in two layers: ${owner} and ${name}")
    endif()
    set_property(GLOBAL PROPERTY QUILLMERE_OWNER_${abs} ${name})
    set_property(GLOBAL APPEND PROPERTY QUILLMERE_OWNED_FILES ${abs})
    list(APPEND sources ${abs})
    if(abs MATCHES "\\.h$")
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
      get_filename_component(dir ${stage}/${rel} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${abs} ${stage}/${rel} SYMBOLIC)
    endif()
  endforeach()
  if(L_INTERFACE)
    add_library(${name} INTERFACE ${sources})
    target_include_directories(${name} INTERFACE ${stage})
  elseif(L_EXECUTABLE)
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${stage})
    target_include_directories(${name} BEFORE PRIVATE ${QUILLMERE_ODBC_FENCE})
  else()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${stage})
    if(NOT L_ODBC)
      target_include_directories(${name} BEFORE PRIVATE ${QUILLMERE_ODBC_FENCE})
    endif()
  endif()
endfunction()

# The files of a folder (relative to the current source folder), for FILES.
function(quillmere_glob var)
  set(found)
  foreach(dir ${ARGN})
    file(GLOB f CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND found ${f})
  endforeach()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# Fails the configuration when a source file below one of the folders belongs
# to no layer, so a new file is placed deliberately.
function(quillmere_check_owned)
  get_property(owned GLOBAL PROPERTY QUILLMERE_OWNED_FILES)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
    foreach(f ${all})
      if(NOT f IN_LIST owned)
        message(FATAL_ERROR "${f} belongs to no layer: add it to the quillmere_layer() of its folder")
      endif()
    endforeach()
  endforeach()
endfunction()

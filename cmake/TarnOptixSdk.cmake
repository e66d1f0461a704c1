# The OptiX SDK a build is made against must be one the module is written
# for (optix/api/optix_abi_versions.h lists them): its optix.h and
# optix_function_table.h must state the version and interface version of one
# row. Anything else is refused at configuration, before a build that would
# ask a driver for an interface its declarations do not describe.
#
# Also a script, for the tests:
#   cmake -DTARN_OPTIX_SDK_DIR=<sdk> -DTARN_OPTIX_ABI_VERSIONS=<header> -P TarnOptixSdk.cmake

# Sets <out_var> to the number a "#define <macro> <number>" line of <file>
# gives, or to "" when the file or the line is missing.
function(tarn_read_define file macro out_var)
  set(value "")
  if(EXISTS "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*define[ \t]+${macro}[ \t]+[0-9]+")
    if(lines)
      list(GET lines 0 line)
      string(REGEX REPLACE "^[ \t]*#[ \t]*define[ \t]+${macro}[ \t]+([0-9]+).*$" "\\1" value "${line}")
    endif()
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

function(tarn_check_optix_sdk sdk_dir versions_header)
  file(STRINGS "${versions_header}" rows REGEX "^ *{[0-9]+, [0-9]+, \"[0-9.]+\", \"R[0-9]+\"},$")
  set(supported "")
  set(matched "")
  tarn_read_define("${sdk_dir}/include/optix.h" OPTIX_VERSION version)
  tarn_read_define("${sdk_dir}/include/optix_function_table.h" OPTIX_ABI_VERSION abi)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "{([0-9]+), ([0-9]+), \"([0-9.]+)\", \"(R[0-9]+)\"}" ignored "${row}")
    set(row_abi "${CMAKE_MATCH_1}")
    set(row_sdk "${CMAKE_MATCH_2}")
    set(row_name "${CMAKE_MATCH_3}")
    set(row_driver "${CMAKE_MATCH_4}")
    list(APPEND supported "${row_name} (ABI ${row_abi}, driver ${row_driver} or later)")
    # A later micro release of the same SDK keeps its interface.
    if(version AND abi)
      math(EXPR minor "${version} / 100")
      math(EXPR row_minor "${row_sdk} / 100")
      if(abi EQUAL row_abi AND minor EQUAL row_minor)
        set(matched "${row_name}")
      endif()
    endif()
  endforeach()
  if(NOT rows)
    message(FATAL_ERROR "${versions_header}: no OptiX SDK rows")
  endif()
  list(JOIN supported " or " supported_text)
  if(NOT version OR NOT abi)
    message(FATAL_ERROR "TARN_OPTIX_SDK_DIR=${sdk_dir}: no OptiX SDK headers there (include/optix.h with "
                        "OPTIX_VERSION and include/optix_function_table.h with OPTIX_ABI_VERSION). The module is "
                        "written for OptiX SDK ${supported_text}.")
  endif()
  if(NOT matched)
    math(EXPR major "${version} / 10000")
    math(EXPR minor "${version} % 10000 / 100")
    math(EXPR micro "${version} % 100")
    message(FATAL_ERROR "TARN_OPTIX_SDK_DIR=${sdk_dir}: OptiX SDK ${major}.${minor}.${micro} (ABI ${abi}) is not one the "
                        "module is written for: OptiX SDK ${supported_text}.")
  endif()
  message(STATUS "OptiX SDK ${matched} (ABI ${abi}) at ${sdk_dir}")
endfunction()

# Gives <target>, an interface library, the declarations of the OptiX SDK at
# <sdk_dir> (after the check above): the SDK's include folder, the include
# folder of the CUDA toolkit CMake finds (the SDK's headers include
# <cuda.h>, which need not lie in a default folder of the compiler),
# TARN_OPTIX_SDK, which makes optix/api/optix_api.h take them, and
# TARN_OPTIX_DECLARATIONS, without which that header does not compile.
function(tarn_use_optix_sdk target sdk_dir versions_header)
  tarn_check_optix_sdk("${sdk_dir}" "${versions_header}")
  find_package(CUDAToolkit REQUIRED)
  target_include_directories(${target} INTERFACE "${sdk_dir}/include")
  target_include_directories(${target} SYSTEM INTERFACE ${CUDAToolkit_INCLUDE_DIRS})
  target_compile_definitions(${target} INTERFACE TARN_OPTIX_SDK TARN_OPTIX_DECLARATIONS)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tarn_check_optix_sdk("${TARN_OPTIX_SDK_DIR}" "${TARN_OPTIX_ABI_VERSIONS}")
endif()

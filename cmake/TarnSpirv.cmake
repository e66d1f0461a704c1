# Build steps for SPIR-V shaders.
#
# tarn_add_spirv(<target> [OUTPUT_DIRECTORY <dir>] [ENTRY_POINT <name>]
#                [SOURCES <glsl>...] [INCLUDES <glsl>...])
#   Compiles each GLSL file (stage from its extension, e.g. .comp) into
#   <dir>/<name>.spv for Vulkan 1.2 and adds a target that builds them all.
#   <dir> defaults to the folder of the built modules, where the Vulkan
#   module reads its shaders. ENTRY_POINT renames the shaders' main; the
#   files in INCLUDES are those the sources include, so that a change to one
#   rebuilds them. The list of outputs is left in <target>_SPIRV_FILES.
#
# tarn_add_linked_spirv(<target> SOURCE <glsl> ENTRY_POINTS <name>... NAMES <name>...
#                       [INCLUDES <glsl>...])
#   Compiles SOURCE once per entry point (each its own copy of the shader's
#   main) and links the results into one module with every entry point,
#   written as <name>.spv for each of NAMES into the modules' folder: files
#   of the same bytes, so a driver's shader cache compiles them once.
#
# tarn_pin_spirv_digests(<target> HEADER <file> [VARIABLE <name>] FILES <spv>...)
#   Generates <file>, a header holding the SHA-256 of each built file as 64
#   lowercase hexadecimal digits, computed by CMake's own hasher, in the array
#   <name> (default kPinnedSpirvDigests; empty when no file is given), and
#   makes <target> depend on it. A module that accepts only known shader bytes
#   compares its own digest of the file it loads with the pinned one.

set(TARN_PIN_SPIRV_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/write_spirv_digests.cmake")

function(tarn_add_spirv target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY;ENTRY_POINT" "SOURCES;INCLUDES" ${ARGN})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/python")
  endif()
  set(entry_options "")
  if(ARG_ENTRY_POINT)
    set(entry_options -e "${ARG_ENTRY_POINT}" --source-entrypoint main)
  endif()
  set(outputs "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(name "${source}" NAME_WLE)
    set(output "${ARG_OUTPUT_DIRECTORY}/${name}.spv")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_OUTPUT_DIRECTORY}"
      COMMAND Vulkan::glslangValidator --quiet --target-env vulkan1.2 ${entry_options} -o "${output}" "${source}"
      DEPENDS "${source}" ${ARG_INCLUDES}
      COMMENT "Compiling SPIR-V ${name}.spv"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set(${target}_SPIRV_FILES "${outputs}" PARENT_SCOPE)
endfunction()

function(tarn_add_linked_spirv target)
  cmake_parse_arguments(ARG "" "SOURCE" "ENTRY_POINTS;NAMES;INCLUDES" ${ARGN})
  find_program(TARN_SPIRV_LINK spirv-link REQUIRED)
  set(output_directory "${PROJECT_BINARY_DIR}/python")
  get_filename_component(stem "${ARG_SOURCE}" NAME_WLE)
  set(parts "")
  foreach(entry IN LISTS ARG_ENTRY_POINTS)
    set(part "${CMAKE_CURRENT_BINARY_DIR}/spirv_parts/${stem}.${entry}.spv")
    add_custom_command(
      OUTPUT "${part}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/spirv_parts"
      COMMAND Vulkan::glslangValidator --quiet --target-env vulkan1.2 -e "${entry}" --source-entrypoint main -o
              "${part}" "${ARG_SOURCE}"
      DEPENDS "${ARG_SOURCE}" ${ARG_INCLUDES}
      COMMENT "Compiling SPIR-V ${stem} (${entry})"
      VERBATIM)
    list(APPEND parts "${part}")
  endforeach()
  set(outputs "")
  set(copies "")
  foreach(name IN LISTS ARG_NAMES)
    list(APPEND outputs "${output_directory}/${name}.spv")
    list(APPEND copies COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_BINARY_DIR}/spirv_parts/${stem}.spv"
         "${output_directory}/${name}.spv")
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${TARN_SPIRV_LINK}" --target-env vulkan1.2 ${parts} -o "${CMAKE_CURRENT_BINARY_DIR}/spirv_parts/${stem}.spv"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_directory}"
    ${copies}
    DEPENDS ${parts}
    COMMENT "Linking SPIR-V ${stem} as ${ARG_NAMES}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set(${target}_SPIRV_FILES "${outputs}" PARENT_SCOPE)
endfunction()

function(tarn_pin_spirv_digests target)
  cmake_parse_arguments(ARG "" "HEADER;VARIABLE" "FILES" ${ARGN})
  if(NOT ARG_VARIABLE)
    set(ARG_VARIABLE kPinnedSpirvDigests)
  endif()
  string(REPLACE ";" "$<SEMICOLON>" files_argument "${ARG_FILES}")
  add_custom_command(
    OUTPUT "${ARG_HEADER}"
    COMMAND "${CMAKE_COMMAND}" "-DHEADER=${ARG_HEADER}" "-DVARIABLE=${ARG_VARIABLE}" "-DFILES=${files_argument}" -P "${TARN_PIN_SPIRV_SCRIPT}"
    DEPENDS ${ARG_FILES} "${TARN_PIN_SPIRV_SCRIPT}"
    COMMENT "Pinning SPIR-V digests in ${ARG_HEADER}"
    VERBATIM)
  get_filename_component(header_name "${ARG_HEADER}" NAME_WE)
  add_custom_target(${target}_${header_name} DEPENDS "${ARG_HEADER}")
  add_dependencies(${target} ${target}_${header_name})
  get_filename_component(header_directory "${ARG_HEADER}" DIRECTORY)
  target_include_directories(${target} PRIVATE "${header_directory}")
endfunction()

# Compile-time rules for the Python binding targets.
#
# tarn_compile_bindings_in_batches(<target> [ALONE <source>...])
#   A binding file spends most of its compile time on the binding library's
#   inline code (its call dispatcher, error and type machinery), which every
#   file that binds a function instantiates and optimises again, however
#   little it holds. Compiled in batches of files (one translation unit per
#   batch), that code is optimised once per batch: several times less work
#   for the binding targets. Files in ALONE keep a translation unit of their
#   own: they define helpers in an unnamed namespace under the same name as
#   another file's, which would clash inside one batch.
function(tarn_compile_bindings_in_batches target)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  # Sixteen files a batch: a few batches per target keep two cores busy,
  # and one batch stays near 1 GiB of compiler memory.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  if(ARG_ALONE)
    set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

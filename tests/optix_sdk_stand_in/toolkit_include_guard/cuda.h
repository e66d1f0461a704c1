// Stands after the CUDA toolkit's include folder and before the compiler's
// default folders in the compiles of the OptiX SDK path against the stand-in
// SDK. A machine may keep a copy of the toolkit's headers in a default folder
// (this one does), a user's need not: reaching this file means the build did
// not pass the include folder of the toolkit CMake found.
#error "<cuda.h> was not found in the CUDA toolkit's include folder: the OptiX SDK build must pass it"

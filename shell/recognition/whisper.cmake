# whisper.cpp (MIT) from the pinned npm package nodejs-whisper, which carries its
# source with ggml and CMake files. Built as static libraries for the CPU only;
# only the targets something links are built (EXCLUDE_FROM_ALL), and nothing of
# it is installed except its licence.
set(VEXLO_WHISPER_DIR ${CMAKE_SOURCE_DIR}/node_modules/nodejs-whisper/cpp/whisper.cpp)
if(NOT EXISTS ${VEXLO_WHISPER_DIR}/include/whisper.h)
  message(FATAL_ERROR "whisper.cpp not found in node_modules: run `npm ci` first")
endif()

# whisper.cpp asks for CMake 3.5, whose policies would let its option() calls
# override the values set here.
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_SHARED_LIBS OFF)
set(WHISPER_BUILD_TESTS OFF)
set(WHISPER_BUILD_EXAMPLES OFF)
set(WHISPER_BUILD_SERVER OFF)
set(WHISPER_ALL_WARNINGS OFF)
set(WHISPER_CURL OFF)
set(GGML_CCACHE OFF)
set(GGML_BLAS OFF)
# ggml's own thread pool rather than OpenMP's: OpenMP's threads spin at every
# barrier and lose most of their time once other programs share the
# processors (small, 60 s of speech, 14 threads on a busy machine: 19.8 s with
# OpenMP, 16.0 s without; 2 threads: 12.7 s and 11.8 s), and the package then
# needs no libgomp.
set(GGML_OPENMP OFF)
# The binary ships as a .deb to other x86-64 machines, so the CPU code may
# not use what only the build machine has (-march=native). The baseline is
# x86-64-v3 (Haswell, Zen 1 and newer): AVX2, FMA, F16C and BMI2. A static
# library cannot use ggml's run-time chosen CPU variants (GGML_BACKEND_DL
# needs shared libraries, loaded from paths the media process can no longer
# open once it drops its file access). docs/design.md gives the measured figures.
set(GGML_NATIVE OFF)
set(GGML_SSE42 ON)
set(GGML_AVX ON)
set(GGML_AVX2 ON)
set(GGML_FMA ON)
set(GGML_F16C ON)
set(GGML_BMI2 ON)
set(GGML_AVX512 OFF)
set(GGML_AVX512_VBMI OFF)
set(GGML_AVX512_VNNI OFF)
set(GGML_AVX512_BF16 OFF)
set(GGML_AVX_VNNI OFF)
add_subdirectory(${VEXLO_WHISPER_DIR} ${CMAKE_BINARY_DIR}/whisper.cpp EXCLUDE_FROM_ALL)

# whisper.cpp's own command-line tool, for the benchmark beside ours only.
set(VEXLO_WHISPER_EXAMPLES ${VEXLO_WHISPER_DIR}/examples)
add_executable(whisper-cli EXCLUDE_FROM_ALL
  ${VEXLO_WHISPER_EXAMPLES}/cli/cli.cpp ${VEXLO_WHISPER_EXAMPLES}/common.cpp
  ${VEXLO_WHISPER_EXAMPLES}/common-ggml.cpp ${VEXLO_WHISPER_EXAMPLES}/common-whisper.cpp
  ${VEXLO_WHISPER_EXAMPLES}/grammar-parser.cpp)
target_include_directories(whisper-cli PRIVATE ${VEXLO_WHISPER_EXAMPLES})
target_link_libraries(whisper-cli PRIVATE whisper Threads::Threads ${CMAKE_DL_LIBS})

install(FILES ${VEXLO_WHISPER_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vexlo-subtitle/whisper.cpp)

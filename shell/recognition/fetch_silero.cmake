# Fetches the silero-vad wheel from PyPI by name (pip download, pinned
# version), checks its SHA-256 and unpacks its 16 kHz safetensors weights and
# its licence. Run in script mode with -DWHEEL_DIR -DOUT -DLICENSE_OUT
# -DPYTHON -DVERSION -DSHA256 [-DWHEEL=<a wheel already at hand>].
set(name "silero_vad-${VERSION}-py3-none-any.whl")
if(NOT WHEEL)
  set(WHEEL "${WHEEL_DIR}/${name}")
  if(NOT EXISTS "${WHEEL}")
    file(MAKE_DIRECTORY "${WHEEL_DIR}")
    execute_process(
      COMMAND "${PYTHON}" -m pip download --no-deps --only-binary=:all: --timeout 60 --retries 3
              -d "${WHEEL_DIR}" "silero-vad==${VERSION}"
      RESULT_VARIABLE got TIMEOUT 600)
    if(NOT got EQUAL 0 OR NOT EXISTS "${WHEEL}")
      message(FATAL_ERROR "pip could not download silero-vad==${VERSION} (${got})")
    endif()
  endif()
endif()
file(SHA256 "${WHEEL}" hash)
if(NOT hash STREQUAL SHA256)
  file(REMOVE "${WHEEL_DIR}/${name}")
  message(FATAL_ERROR "${WHEEL} has SHA-256 ${hash}, not the pinned ${SHA256}")
endif()
set(unpacked "${WHEEL_DIR}/unpacked")
file(REMOVE_RECURSE "${unpacked}")
file(ARCHIVE_EXTRACT INPUT "${WHEEL}" DESTINATION "${unpacked}"
     PATTERNS silero_vad/data/silero_vad_16k.safetensors "silero_vad-${VERSION}.dist-info/licenses/LICENSE")
file(COPY_FILE "${unpacked}/silero_vad/data/silero_vad_16k.safetensors" "${OUT}")
file(COPY_FILE "${unpacked}/silero_vad-${VERSION}.dist-info/licenses/LICENSE" "${LICENSE_OUT}")

# The data kit (stand-in models, templates, masks and demo images) is generated
# by the project's own script into the runtime folder, beside the executable.
find_program(RIDIZOVE_KIT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(RIDIZOVE_KIT_SCRIPT "${CMAKE_SOURCE_DIR}/scripts/datakit/make_datakit.py")
if(EXISTS "${RIDIZOVE_KIT_SCRIPT}")
  file(GLOB RIDIZOVE_KIT_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/scripts/datakit/*.py")
  set(RIDIZOVE_KIT_STAMP "${RIDIZOVE_RUNTIME_DIR}/.datakit.stamp")
  add_custom_command(
    OUTPUT "${RIDIZOVE_KIT_STAMP}"
    COMMAND "${RIDIZOVE_KIT_PYTHON}" "${RIDIZOVE_KIT_SCRIPT}" --out "${RIDIZOVE_RUNTIME_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${RIDIZOVE_KIT_STAMP}"
    DEPENDS ${RIDIZOVE_KIT_SOURCES}
    COMMENT "Generating the data kit"
    VERBATIM)
  add_custom_target(datakit ALL DEPENDS "${RIDIZOVE_KIT_STAMP}")
endif()

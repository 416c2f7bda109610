# Third-party libraries, each behind an imported target so that only the
# translation units that need ITK pay for its include paths.

find_package(ITK 5.2 REQUIRED COMPONENTS
  ITKCommon ITKIOImageBase ITKIONIFTI ITKImageGrid ITKImageFunction
  ITKSmoothing ITKImageIntensity ITKImageStatistics ITKTransform
  ITKRegistrationMethodsv4 ITKMetricsv4 ITKOptimizersv4 ITKImageFilterBase
  ITKThresholding ITKLabelMap ITKImageLabel ITKDisplacementField)
add_library(ridizove_itk INTERFACE)
target_include_directories(ridizove_itk SYSTEM INTERFACE ${ITK_INCLUDE_DIRS})
target_link_libraries(ridizove_itk INTERFACE ${ITK_LIBRARIES})
add_library(ridizove::itk ALIAS ridizove_itk)

find_package(ZLIB REQUIRED)

set(RIDIZOVE_THIRD_PARTY "${CMAKE_SOURCE_DIR}/third_party" CACHE PATH "Folder of the downloaded third-party files")
set(RIDIZOVE_ORT_VERSION 1.21.0)
if(NOT EXISTS "${RIDIZOVE_THIRD_PARTY}/onnxruntime/include/onnxruntime_cxx_api.h"
   OR NOT EXISTS "${RIDIZOVE_THIRD_PARTY}/onnxruntime/lib/libonnxruntime.so.${RIDIZOVE_ORT_VERSION}")
  message(FATAL_ERROR "ONNX Runtime ${RIDIZOVE_ORT_VERSION} is missing: run scripts/install-deps.sh first")
endif()
file(STRINGS "${RIDIZOVE_THIRD_PARTY}/argparse/argparse/argparse.hpp" RIDIZOVE_ARGPARSE_CHOICES REGEX "choices\\(")
if(NOT RIDIZOVE_ARGPARSE_CHOICES)
  message(FATAL_ERROR "argparse 3.2 is missing: run scripts/install-deps.sh first")
endif()
set(RIDIZOVE_ORT_LIB_DIR "${RIDIZOVE_THIRD_PARTY}/onnxruntime/lib")
add_library(ridizove_onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(ridizove_onnxruntime PROPERTIES
  IMPORTED_LOCATION "${RIDIZOVE_ORT_LIB_DIR}/libonnxruntime.so.${RIDIZOVE_ORT_VERSION}"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${RIDIZOVE_THIRD_PARTY}/onnxruntime/include")
add_library(ridizove::onnxruntime ALIAS ridizove_onnxruntime)

add_library(ridizove_argparse INTERFACE)
target_include_directories(ridizove_argparse SYSTEM INTERFACE "${RIDIZOVE_THIRD_PARTY}/argparse")
add_library(ridizove::argparse ALIAS ridizove_argparse)

find_package(tomlplusplus 3 REQUIRED)
add_library(ridizove_tomlplusplus INTERFACE)
target_link_libraries(ridizove_tomlplusplus INTERFACE tomlplusplus::tomlplusplus)
add_library(ridizove::tomlplusplus ALIAS ridizove_tomlplusplus)

# NIfTI-2 reading goes through the static NIfTI library. ITK carries its own
# copy of the NIfTI-1 functions under the same names, so hiding the symbols
# from the dynamic table is not enough: the linker could still bind our calls
# to ITK's copy. The bridge and both archives are therefore combined into one
# relocatable object in which only the bridge's entry points stay global.
find_path(NIFTI2_INCLUDE_DIR nifti2_io.h PATH_SUFFIXES nifti REQUIRED)
find_library(NIFTI2_STATIC NAMES libnifti2.a REQUIRED)
find_library(ZNZ_STATIC NAMES libznz.a REQUIRED)
add_library(ridizove_nifti2_bridge OBJECT "${CMAKE_SOURCE_DIR}/common/Nifti2Library.c")
target_include_directories(ridizove_nifti2_bridge PRIVATE "${CMAKE_SOURCE_DIR}" "${NIFTI2_INCLUDE_DIR}")
set_target_properties(ridizove_nifti2_bridge PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
set(RIDIZOVE_NIFTI2_OBJECT "${CMAKE_BINARY_DIR}/nifti2_bundle.o")
add_custom_command(OUTPUT "${RIDIZOVE_NIFTI2_OBJECT}"
  COMMAND "${CMAKE_LINKER}" -r -o "${RIDIZOVE_NIFTI2_OBJECT}.tmp" "$<TARGET_OBJECTS:ridizove_nifti2_bridge>"
    --whole-archive "${NIFTI2_STATIC}" "${ZNZ_STATIC}" --no-whole-archive
  COMMAND "${CMAKE_OBJCOPY}" --keep-global-symbol=ridizove_nifti2_geometry_header
    "${RIDIZOVE_NIFTI2_OBJECT}.tmp" "${RIDIZOVE_NIFTI2_OBJECT}"
  DEPENDS ridizove_nifti2_bridge "$<TARGET_OBJECTS:ridizove_nifti2_bridge>" "${NIFTI2_STATIC}" "${ZNZ_STATIC}"
  COMMAND_EXPAND_LISTS VERBATIM)
set_source_files_properties("${RIDIZOVE_NIFTI2_OBJECT}" PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_library(ridizove_nifti2 STATIC "${RIDIZOVE_NIFTI2_OBJECT}")
set_target_properties(ridizove_nifti2 PROPERTIES LINKER_LANGUAGE C)
target_link_libraries(ridizove_nifti2 INTERFACE ZLIB::ZLIB m)
add_library(ridizove::nifti2 ALIAS ridizove_nifti2)

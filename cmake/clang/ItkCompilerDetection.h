/* Force-included by the clang build (cmake/Sanitizers.cmake). ITK 5.2 as the
   distribution ships it names GCC as its only compiler and stops on any
   other. Clang has every C++ feature that ITK asks GCC 12 about, so ITK's
   compiler detection runs here once as for GCC 12; its include guard keeps
   it from running again, and clang's own macros are restored at once. */
#if defined(__clang__) && defined(__cplusplus) && __has_include(<itk_compiler_detection.h>)
#pragma push_macro("__clang__")
#pragma push_macro("__GNUC__")
#pragma push_macro("__GNUC_MINOR__")
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wbuiltin-macro-redefined"
#undef __clang__
#undef __GNUC__
#undef __GNUC_MINOR__
#define __GNUC__ 12
#define __GNUC_MINOR__ 2
#include <itk_compiler_detection.h>
#pragma clang diagnostic pop
#pragma pop_macro("__GNUC_MINOR__")
#pragma pop_macro("__GNUC__")
#pragma pop_macro("__clang__")
#endif

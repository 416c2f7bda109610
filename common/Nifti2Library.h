#pragma once

/* Narrow C entry points over the NIfTI-2 library. The library is linked into
 * one object whose other symbols are made local, because ITK carries its own
 * copy of the NIfTI-1 functions under the same names. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes into header1 the file's header as a NIfTI-1 header (348 bytes) with
 * its geometry fields unchanged but a small float32 image of the same rank
 * (each size above 1 becomes 2), so that ITK can derive the geometry it would
 * give the file. Returns 0, or -1 with a message in error. */
int ridizove_nifti2_geometry_header(const char* path, unsigned char* header1, char* error, size_t errorSize);

#ifdef __cplusplus
}
#endif

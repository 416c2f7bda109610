/*
 * Reads a file's header without its voxels, shrinks the image it describes to a tiny float32 one,
 * and converts that to a NIfTI-1 header.
 */
#include "common/Nifti2Library.h"

#include <nifti2_io.h>

#include <stdio.h>
#include <string.h>

static int failWith(char* error, size_t errorSize, const char* message)
{
    if (error != NULL && errorSize > 0)
        snprintf(error, errorSize, "%s", message);
    return -1;
}

static nifti_image* readHeader(const char* path)
{
    nifti_set_debug_level(0);
    return nifti_image_read(path, 0);
}

int ridizove_nifti2_geometry_header(const char* path, unsigned char* header1, char* error, size_t errorSize)
{
    nifti_image* nim = readHeader(path);
    if (nim == NULL)
        return failWith(error, errorSize, "Cannot read NIfTI header");
    /* Sizes 256 x 256 x 1 of rank 3 become 2 x 2 x 1; axes beyond the rank become 1. */
    for (int i = 1; i <= 7; ++i)
        nim->dim[i] = (i <= nim->dim[0] && nim->dim[i] > 1) ? 2 : 1;
    /* These fields and nvox repeat what dim says, so they must follow its change. */
    nim->nx = nim->dim[1];
    nim->ny = nim->dim[2];
    nim->nz = nim->dim[3];
    nim->nt = nim->dim[4];
    nim->nu = nim->dim[5];
    nim->nv = nim->dim[6];
    nim->nw = nim->dim[7];
    nim->nvox = 1;
    for (int i = 1; i <= nim->dim[0]; ++i)
        nim->nvox *= nim->dim[i];
    nim->datatype = DT_FLOAT32;
    nim->nbyper = 4;
    nim->scl_slope = 0.0;
    nim->scl_inter = 0.0;
    nim->nifti_type = NIFTI_FTYPE_NIFTI1_1;

    nifti_1_header converted;
    memset(&converted, 0, sizeof(converted));
    const int status = nifti_convert_nim2n1hdr(nim, &converted);
    nifti_image_free(nim);
    if (status != 0)
        return failWith(error, errorSize, "Cannot convert the NIfTI-2 header");
    /* In a single-file NIfTI-1 image the voxels start after the 348-byte header and 4 extension
       bytes. */
    converted.vox_offset = 352.0f;
    memcpy(converted.magic, "n+1\0", 4);
    memcpy(header1, &converted, sizeof(converted));
    return 0;
}

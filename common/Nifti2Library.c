#include "common/Nifti2Library.h"

#include <nifti2_io.h>

#include <stdio.h>
#include <stdlib.h>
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
    for (int i = 1; i <= 7; ++i)
        nim->dim[i] = (i <= nim->dim[0] && nim->dim[i] > 1) ? 2 : 1;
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
    converted.vox_offset = 352.0f;
    memcpy(converted.magic, "n+1\0", 4);
    memcpy(header1, &converted, sizeof(converted));
    return 0;
}

#define CONVERT(type)                                                          \
    do                                                                         \
    {                                                                          \
        const type* in = (const type*)data;                                    \
        for (size_t i = 0; i < count; ++i)                                     \
            out[i] = scaled ? (float)((double)in[i] * slope + inter) : (float)in[i]; \
    } while (0)

int ridizove_nifti2_read_float(const char* path, int allVolumes, float* out, size_t count, char* error,
                               size_t errorSize)
{
    nifti_image* nim = readHeader(path);
    if (nim == NULL)
        return failWith(error, errorSize, "Cannot read NIfTI header");
    int64_t select[8] = {0, -1, -1, -1, 0, 0, 0, 0};
    if (allVolumes)
        select[4] = -1;
    void* data = NULL;
    const int64_t bytes = nifti_read_collapsed_image(nim, select, &data);
    const int64_t expected = (int64_t)count * nim->nbyper;
    const double slope = nim->scl_slope;
    const double inter = nim->scl_inter;
    const int scaled = slope != 0.0 && !(slope == 1.0 && inter == 0.0);
    const int datatype = nim->datatype;
    nifti_image_free(nim);
    if (bytes < 0 || bytes != expected || data == NULL)
    {
        free(data);
        return failWith(error, errorSize, "Cannot read the voxel data (truncated or corrupt file)");
    }
    int status = 0;
    switch (datatype)
    {
    case DT_UINT8: CONVERT(uint8_t); break;
    case DT_INT8: CONVERT(int8_t); break;
    case DT_INT16: CONVERT(int16_t); break;
    case DT_UINT16: CONVERT(uint16_t); break;
    case DT_INT32: CONVERT(int32_t); break;
    case DT_UINT32: CONVERT(uint32_t); break;
    case DT_INT64: CONVERT(int64_t); break;
    case DT_UINT64: CONVERT(uint64_t); break;
    case DT_FLOAT32: CONVERT(float); break;
    case DT_FLOAT64: CONVERT(double); break;
    default: status = failWith(error, errorSize, "Unsupported NIfTI-2 data type"); break;
    }
    free(data);
    return status;
}

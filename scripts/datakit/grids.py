"""Voxel grids of the kit and the helpers that move images between them.

All grids use the standard template orientation (x stored right to left, as in
the MNI152 2 mm templates); arrays are indexed [x, y, z], the order of the
program's voxel buffers (x slowest, z fastest).
"""

import numpy as np
import nibabel as nib
from scipy import ndimage

# Padded template grid: 96 x 128 x 96 voxels of 2 mm.
PADDED_SHAPE = (96, 128, 96)
PADDED_AFFINE = np.array([[-2.0, 0, 0, 94.0],
                          [0, 2.0, 0, -144.0],
                          [0, 0, 2.0, -86.0],
                          [0, 0, 0, 1.0]])

# Crop box on the padded grid (start, size): the metrics' template space.
CROP_START = (8, 16, 8)
CROP_SHAPE = (79, 95, 79)


def crop_affine():
    start = np.array(CROP_START + (1,), dtype=float)
    affine = PADDED_AFFINE.copy()
    affine[:, 3] = PADDED_AFFINE @ start
    return affine


CROPPED_AFFINE = crop_affine()

# ADNI PET Core grid: 160 x 160 x 96 voxels of 1.5 mm, centred on the origin
# that the rigid step puts at the head's centre.
ADNI_SHAPE = (160, 160, 96)
ADNI_AFFINE = np.array([[-1.5, 0, 0, 119.25],
                        [0, 1.5, 0, -119.25],
                        [0, 0, 1.5, -71.25],
                        [0, 0, 0, 1.0]])


def crop(volume):
    """The crop box of an array on the padded grid."""
    (x, y, z), (nx, ny, nz) = CROP_START, CROP_SHAPE
    return volume[x:x + nx, y:y + ny, z:z + nz]


def voxel_points(shape, affine):
    """World (RAS mm) coordinates of every voxel, shape (3, N), buffer order."""
    idx = np.indices(shape, dtype=np.float64).reshape(3, -1)
    return affine[:3, :3] @ idx + affine[:3, 3:4]


def sample(volume, source_affine, points, order=1):
    """Values of `volume` (on `source_affine`) at world points (3, N); 0 outside."""
    inv = np.linalg.inv(source_affine)
    idx = inv[:3, :3] @ points + inv[:3, 3:4]
    return ndimage.map_coordinates(volume, idx, order=order, mode="constant", cval=0.0,
                                   prefilter=False)


def resample(volume, source_affine, shape, affine, order=1, world_to_source=None):
    """`volume` resampled onto the grid (shape, affine).

    world_to_source, when given, is a 4x4 matrix taking the target's world
    coordinates to the source's world coordinates (a rigid motion).
    """
    points = voxel_points(shape, affine)
    if world_to_source is not None:
        points = world_to_source[:3, :3] @ points + world_to_source[:3, 3:4]
    return sample(volume, source_affine, points, order).reshape(shape)


def save(array, affine, path, dtype=np.float32, nifti2=False, code=4):
    """Writes a NIfTI file with matching qform and sform (code 4: template
    space, 1: scanner space)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    data = np.asarray(array).astype(dtype)
    cls = nib.Nifti2Image if nifti2 else nib.Nifti1Image
    image = cls(data, affine)
    image.header.set_qform(affine, code=code)
    image.header.set_sform(affine, code=code)
    image.header.set_xyzt_units("mm", "sec")
    nib.save(image, str(path))
    return path

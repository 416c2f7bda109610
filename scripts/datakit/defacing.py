"""Native-space truth masks of the demo head for checking face removal.

The brain (Colin-27 ch2bet) and the face, both at the rest pose on the native
scanner grid that every demo case shares (frame 0 of the dynamic series too).
The face is the head outside the brain beyond the cut that the defacer places
from the padded brain mask: the plane leaning 5 degrees from the template's
anterior axis towards inferior, 10 mm beyond the brain voxel farthest along
its normal.
"""

import numpy as np

from . import demo, grids

BRAIN_FILE = "demo/native_brain_mask.nii.gz"
FACE_FILE = "demo/native_face_mask.nii.gz"
MARGIN_MM = 10.0
TILT_DEG = 5.0


def plane_normal_ras():
    """Unit normal in RAS: anterior, leaning inferior."""
    tilt = np.radians(TILT_DEG)
    return np.array([0.0, np.cos(tilt), -np.sin(tilt)])


def cut_position(padded_brain):
    """The largest n·p over the padded brain voxels, plus the margin (mm)."""
    points = grids.voxel_points(grids.PADDED_SHAPE, grids.PADDED_AFFINE)
    along = plane_normal_ras() @ points
    return float(along[padded_brain.reshape(-1) > 0.5].max()) + MARGIN_MM


def to_native(mask_1mm, affine_1mm):
    """A 1 mm template-space mask on the native grid (fraction at least one half)."""
    fraction = grids.resample(mask_1mm.astype(np.float32), affine_1mm, demo.NATIVE_SHAPE, demo.native_affine(),
                              order=1, world_to_source=np.linalg.inv(demo.template_to_scanner()))
    return (fraction >= 0.5).astype(np.uint8)


def native_masks(anatomy, padded_brain, save):
    """Writes both masks through save(path, array, text) and returns their truth."""
    along = (plane_normal_ras() @ grids.voxel_points(anatomy.t1.shape, anatomy.affine)).reshape(anatomy.t1.shape)
    limit = cut_position(padded_brain)
    face = anatomy.head & ~anatomy.brain & (along > limit)
    brain = to_native(anatomy.brain, anatomy.affine)
    face = to_native(face, anatomy.affine) & (1 - brain)
    save(BRAIN_FILE, brain, "demo truth: brain mask on the native grid (rest pose)")
    save(FACE_FILE, face, "demo truth: face beyond the defacing cut, native grid (rest pose)")
    return {
        "brain_file": BRAIN_FILE,
        "face_file": FACE_FILE,
        "brain_voxels": int(brain.sum()),
        "face_voxels": int(face.sum()),
        "plane_normal_ras": plane_normal_ras().tolist(),
        "cut_position_mm": limit,
        "margin_mm": MARGIN_MM,
    }

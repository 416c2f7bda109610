"""Demo PET images with known truth: template space, native scanner space,
a 4-D dynamic series with known motion, and small NIfTI-1/NIfTI-2 files."""

import numpy as np

from . import grids

CASES = ("amyloid_negative", "amyloid_positive")
TAU_CASE = "tau_positive"
TEMPLATE_FILE = "demo/{case}_template.nii.gz"
NOISELESS_FILE = "demo/{case}_template_noiseless.nii.gz"
NATIVE_FILE = "demo/{case}_native.nii.gz"
DYNAMIC_FILE = "demo/amyloid_positive_dynamic_4d.nii.gz"
SMALL_NIFTI1 = "demo/small_nifti1.nii"
SMALL_NIFTI2 = "demo/small_nifti2.nii"
SMALL_NIFTI2_4D = "demo/small_nifti2_4d.nii.gz"
TRUTH_FILE = "demo/truth.json"

# Native scanner grid: 120 x 120 x 76 voxels of 2.2 x 2.2 x 2.5 mm, x stored
# left to right (unlike the template), field of view centred on the scanner origin.
NATIVE_SHAPE = (120, 120, 76)
NATIVE_SPACING = (2.2, 2.2, 2.5)
# Head pose in the scanner: rotation about x, y, z (degrees, applied x first)
# and where the brain's centre (template point BRAIN_CENTRE) lands.
NATIVE_ROTATION_DEG = (3.0, -1.0, 2.0)
BRAIN_CENTRE = (0.0, -18.0, 18.0)
NATIVE_BRAIN_CENTRE = (6.0, -9.0, 4.0)
# Head motion of each frame of the dynamic series: translation in scanner
# space (RAS, mm); frame 0 is the reference.
FRAME_SHIFTS_RAS = ((0.0, 0.0, 0.0), (1.5, -1.0, 0.5), (-2.0, 2.0, 1.0), (2.5, 1.0, -1.5))

NOISE_SEED = 20240611


def native_affine():
    spacing = np.array(NATIVE_SPACING)
    affine = np.diag([*spacing, 1.0])
    affine[:3, 3] = -0.5 * (np.array(NATIVE_SHAPE) - 1) * spacing
    return affine


def rotation(degrees):
    ax, ay, az = np.radians(degrees)
    rx = np.array([[1, 0, 0], [0, np.cos(ax), -np.sin(ax)], [0, np.sin(ax), np.cos(ax)]])
    ry = np.array([[np.cos(ay), 0, np.sin(ay)], [0, 1, 0], [-np.sin(ay), 0, np.cos(ay)]])
    rz = np.array([[np.cos(az), -np.sin(az), 0], [np.sin(az), np.cos(az), 0], [0, 0, 1]])
    return rz @ ry @ rx


def template_to_scanner():
    """4x4 (RAS mm): template point -> scanner point of the head at rest."""
    r = rotation(NATIVE_ROTATION_DEG)
    matrix = np.eye(4)
    matrix[:3, :3] = r
    matrix[:3, 3] = np.array(NATIVE_BRAIN_CENTRE) - r @ np.array(BRAIN_CENTRE)
    return matrix


def scanner_image(image_1mm, source_affine, shift=(0.0, 0.0, 0.0)):
    """The 1 mm template-space image as the scanner sees it, head moved by `shift`."""
    moved = np.eye(4)
    moved[:3, 3] = shift
    scanner_to_template = np.linalg.inv(moved @ template_to_scanner())
    return grids.resample(image_1mm, source_affine, NATIVE_SHAPE, native_affine(), order=1,
                          world_to_source=scanner_to_template)


def small_volume(shape):
    """Voxel (x, y, z[, t]) holds 100x + 10y + z (+ 1000t): easy to check after reading."""
    index = np.indices(shape, dtype=np.float32)
    weights = [100.0, 10.0, 1.0, 1000.0][:len(shape)]
    return sum(w * i for w, i in zip(weights, index)).astype(np.float32)


SMALL_AFFINE = np.array([[2.0, 0, 0, -10.0], [0, 3.0, 0, 20.0], [0, 0, 4.0, 5.0], [0, 0, 0, 1.0]])
SMALL_SHAPE = (4, 5, 6)
SMALL_SHAPE_4D = (4, 5, 6, 3)

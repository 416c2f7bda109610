"""Region masks (cropped template grid) and label atlases (padded grid)."""

import numpy as np
from scipy import ndimage

from . import anatomy as A
from . import grids

# Built-in mask paths and the regions they outline, as functions of the anatomy.
CROPPED_MASKS = {
    "nii/voi_ctx_2mm.nii": lambda a: a.cortex & a.labels(A.FRONTAL, A.CINGULATE, A.PARIETAL, A.LATERAL_TEMPORAL),
    "nii/voi_WhlCbl_2mm.nii": lambda a: a.cerebellum,
    "nii/voi_CerebGry_2mm.nii": lambda a: a.cerebellar_gray,
    "nii/CenTauR.nii": lambda a: a.gray & a.labels(A.PARAHIPPOCAMPAL, A.AMYGDALA, A.FUSIFORM, A.TEMPORAL_INF,
                                                    A.TEMPORAL_MID),
    "nii/voi_CerebGry_tau_2mm.nii": lambda a: a.cerebellar_gray & (a.world_z() < -30.0)[None, None, :],
    "assets/nii/DAT/DAT_Occipital_Ref.nii": lambda a: a.cortex & a.labels(A.OCCIPITAL),
    "assets/nii/centaurz/Mesial_CenTauR.nii.gz": lambda a: a.gray & a.labels(A.PARAHIPPOCAMPAL, A.AMYGDALA),
    "assets/nii/centaurz/Meta_CenTauR.nii.gz": lambda a: a.gray & a.labels(
        A.PARAHIPPOCAMPAL, A.AMYGDALA, A.FUSIFORM, A.TEMPORAL_INF, A.TEMPORAL_MID),
    "assets/nii/centaurz/TP_CenTauR.nii.gz": lambda a: a.cortex & a.labels(
        A.TEMPORAL_SUP, A.SUPRAMARGINAL_ANGULAR, A.PARIETAL_INF, A.PRECUNEUS, A.POSTERIOR_CINGULATE),
    "assets/nii/centaurz/Frontal_CenTauR.nii.gz": lambda a: a.cortex & a.labels(A.FRONTAL),
    "assets/nii/fill_states/fs_FDG_meta_roi.nii": lambda a: a.cortex & a.labels(
        [65, 66], A.POSTERIOR_CINGULATE, A.TEMPORAL_INF, A.PRECUNEUS),
}
# Files that hold the same region as another one.
CROPPED_COPIES = {
    "assets/nii/CenTauR.nii": "nii/CenTauR.nii",
    "assets/nii/fill_states/fs_FBP_meta_roi.nii": "nii/voi_ctx_2mm.nii",
}

BRAIN_MASK = "nii/padded_brain_mask.nii.gz"
APARC_ASEG = "nii/adni_regions/padded_aparc_aseg.nii.gz"

# AAL label -> left-hemisphere aparc+aseg label; right cortex adds 1000, right
# subcortical structures have their own numbers (pairs).
AAL_TO_APARC = {
    1: 1024, 3: 1028, 5: 1012, 7: 1027, 9: 1012, 11: 1018, 13: 1020, 15: 1019, 17: 1022, 19: 1028,
    21: 1014, 23: 1028, 25: 1014, 27: 1014, 29: 1035, 31: 1026, 33: 1023, 35: 1010, 37: (17, 53),
    39: 1006, 41: (18, 54), 43: 1021, 45: 1005, 47: 1013, 49: 1011, 51: 1011, 53: 1011, 55: 1007,
    57: 1022, 59: 1029, 61: 1008, 63: 1031, 65: 1008, 67: 1025, 69: 1017, 71: (11, 50), 73: (12, 51),
    75: (13, 52), 77: (10, 49), 79: 1034, 81: 1030, 83: 1033, 85: 1015, 87: 1033, 89: 1009,
}
CEREBELLUM_CORTEX = (8, 47)
CEREBELLUM_WHITE = (7, 46)
CEREBRAL_WHITE = (2, 41)
LATERAL_VENTRICLE = (4, 43)
INF_LATERAL_VENTRICLE = (5, 44)
BRAINSTEM = 16
CSF = 24
UNKNOWN_CORTEX = (1000, 2000)


def _to_cropped(mask, anatomy):
    """A 1 mm mask on the cropped 2 mm grid: inside where it covers half a 2 mm voxel."""
    fraction = mask.astype(np.float32)
    for axis in range(3):
        fraction = ndimage.convolve1d(fraction, [0.25, 0.5, 0.25], axis=axis, mode="constant")
    sampled = grids.resample(fraction, anatomy.affine, grids.CROP_SHAPE, grids.CROPPED_AFFINE, order=1)
    return (sampled >= 0.5).astype(np.uint8)


def cropped_masks(anatomy):
    """{relative path: uint8 array on the cropped grid}, copies included."""
    result = {path: _to_cropped(region(anatomy), anatomy) for path, region in CROPPED_MASKS.items()}
    for path, original in CROPPED_COPIES.items():
        result[path] = result[original]
    return result


def padded_brain_mask(anatomy):
    """The template brain mask of brain extraction, defacing and parcellation
    (its intracranial volume): the intracranial region, brain and CSF."""
    fraction = grids.resample(anatomy.intracranial.astype(np.float32), anatomy.affine, grids.PADDED_SHAPE,
                              grids.PADDED_AFFINE, order=1)
    return (fraction >= 0.5).astype(np.uint8)


def _pair(left_right, left):
    return np.where(left, left_right[0], left_right[1])


def aparc_aseg_1mm(a):
    """aparc+aseg-style labels on the 1 mm grid, built from AAL and the tissue classes."""
    x_world = a.affine[0, 0] * np.arange(a.t1.shape[0]) + a.affine[0, 3]
    y_world = a.affine[1, 1] * np.arange(a.t1.shape[1]) + a.affine[1, 3]
    z_world = a.world_z()
    x, y, z = np.meshgrid(x_world, y_world, z_world, indexing="ij", sparse=True)
    left = np.broadcast_to(x < 0, a.t1.shape)
    labels = np.zeros(a.t1.shape, dtype=np.int16)

    # Unlabelled brain first; the atlas regions overwrite it.
    labels[a.brain & a.white] = _pair(CEREBRAL_WHITE, left)[a.brain & a.white]
    unknown_gray = a.brain & a.gray
    labels[unknown_gray] = _pair(UNKNOWN_CORTEX, left)[unknown_gray]
    labels[a.csf] = CSF
    central = (np.abs(x) < 30) & (y > -45) & (y < 25) & (z > -5) & (z < 32)
    ventricles = np.broadcast_to(central, a.t1.shape) & a.csf
    labels[ventricles] = _pair(LATERAL_VENTRICLE, left)[ventricles]
    temporal_horn = np.broadcast_to((np.abs(x) > 20) & (np.abs(x) < 40) & (y > -40) & (y < -5)
                                    & (z > -25) & (z < -5), a.t1.shape) & a.csf
    labels[temporal_horn] = _pair(INF_LATERAL_VENTRICLE, left)[temporal_horn]
    stem = np.broadcast_to((np.abs(x) < 15) & (y > -45) & (y < -10) & (z < -10), a.t1.shape) \
        & a.brain & ~a.csf & (a.aal == 0) & ~a.cerebellum
    labels[stem] = BRAINSTEM

    for aal, target in AAL_TO_APARC.items():
        for label, side in ((aal, 0), (aal + 1, 1)):
            region = (a.aal == label) & ~a.csf
            if isinstance(target, tuple):
                labels[region] = target[side]
            else:
                labels[region] = target + 1000 * side
    cerebellum = a.cerebellum & ~a.csf
    labels[cerebellum] = _pair(CEREBELLUM_CORTEX, left)[cerebellum]
    cb_white = a.cerebellum & a.white
    labels[cb_white] = _pair(CEREBELLUM_WHITE, left)[cb_white]
    return labels


def padded_aparc_aseg(anatomy):
    labels = aparc_aseg_1mm(anatomy)
    return grids.resample(labels.astype(np.float32), anatomy.affine, grids.PADDED_SHAPE, grids.PADDED_AFFINE,
                          order=0).astype(np.int16)

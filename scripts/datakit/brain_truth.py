"""Native-space truth for brain extraction and parcellation of the demo PETs.

All demo cases share the head pose at rest, so one native brain mask (the
defacing truth's, demo/native_brain_mask.nii.gz) and one set of regional
volumes serve them all. Each region is the 1 mm anatomy (the aparc+aseg-style
labels of masks.aparc_aseg_1mm; the Colin-27 intracranial region, brain and
CSF, of the padded brain mask) carried onto the native grid like the brain
mask, inside where it covers at least half a native voxel.
"""

import numpy as np

from . import defacing, demo
from . import masks as M

NATIVE_BRAIN_MASK = defacing.BRAIN_FILE
TRUTH_KEY = "brain_truth"

# Channel -> aparc+aseg labels, as the parcellator defines its regions.
REGION_LABELS = {
    "ventricles": (4, 5, 43, 44),
    "left_hippocampus": (17,),
    "right_hippocampus": (53,),
    "left_entorhinal": (1006,),
    "right_entorhinal": (2006,),
    "left_fusiform": (1007,),
    "right_fusiform": (2007,),
    "left_middle_temporal": (1015,),
    "right_middle_temporal": (2015,),
}
WHOLE_BRAIN_LABELS = (
    (2, 7, 8, 10, 11, 12, 13, 16, 17, 18, 26, 28, 41, 46, 47, 49, 50, 51, 52, 53, 54, 58, 60, 77, 85)
    + tuple(range(251, 256)) + tuple(range(1000, 1036)) + tuple(range(2000, 2036)))


def region_masks(labels, intracranial):
    """{channel: boolean mask} on the grid of `labels`."""
    regions = {name: np.isin(labels, wanted) for name, wanted in REGION_LABELS.items()}
    regions["whole_brain"] = np.isin(labels, WHOLE_BRAIN_LABELS)
    regions["intracranial"] = intracranial
    return regions


def native_voxel_ml():
    return float(np.prod(demo.NATIVE_SPACING)) / 1000.0


def build(a, padded_atlas, padded_brain):
    """The truth entry: native brain voxels and the regional volumes on three grids."""
    native_brain = defacing.to_native(a.brain, a.affine)
    labels_1mm = M.aparc_aseg_1mm(a)
    native = {name: int(defacing.to_native(mask, a.affine).sum()) * native_voxel_ml()
              for name, mask in region_masks(labels_1mm, a.intracranial).items()}
    padded_ml = 8.0 / 1000.0
    padded = {name: int(mask.sum()) * padded_ml
              for name, mask in region_masks(padded_atlas, padded_brain > 0).items()}
    one_mm = {name: int(mask.sum()) / 1000.0 for name, mask in region_masks(labels_1mm, a.intracranial).items()}
    return {
        "native_brain_mask": NATIVE_BRAIN_MASK,
        "native_brain_voxels": int(native_brain.sum()),
        "native_voxel_ml": native_voxel_ml(),
        "parcellation_ml": {"native": native, "padded": padded, "one_mm": one_mm},
    }

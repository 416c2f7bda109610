"""Anatomy of one real brain, from Debian's mricron-data package.

Colin-27 (ch2, ch2bet; 1 mm, MNI space) gives the tissue classes; the AAL
atlas gives the regions. Everything here lives on the 1 mm source grid.
"""

import pathlib

import nibabel as nib
import numpy as np
from scipy import ndimage

SOURCE_DIR = pathlib.Path("/usr/share/mricron/templates")
SOURCES = ("ch2.nii.gz", "ch2bet.nii.gz", "aal.nii.gz")

# AAL label groups (label numbers of aal.nii.txt).
FRONTAL = list(range(3, 17)) + list(range(23, 29))
CINGULATE = list(range(31, 37))
PARIETAL = list(range(59, 69))
LATERAL_TEMPORAL = [81, 82, 85, 86, 89, 90]
OCCIPITAL = list(range(43, 55))
SUBCORTICAL = list(range(71, 79))
CEREBELLUM = list(range(91, 117))
HIPPOCAMPUS = [37, 38]
PARAHIPPOCAMPAL = [39, 40]
AMYGDALA = [41, 42]
FUSIFORM = [55, 56]
TEMPORAL_MID = [85, 86]
TEMPORAL_INF = [89, 90]
TEMPORAL_SUP = [81, 82]
SUPRAMARGINAL_ANGULAR = [63, 64, 65, 66]
PARIETAL_INF = [61, 62]
PRECUNEUS = [67, 68]
POSTERIOR_CINGULATE = [35, 36]

# T1 intensity bands of the Colin-27 head (uint8 scale).
CSF_BELOW = 60
WHITE_FROM = 100
HEAD_FROM = 25
# The CSF between the brain and the skull: the dark voxels that touch the
# brain, up to this far from it (mm, one voxel per step).
OUTER_CSF_MM = 3


class Anatomy:
    """Tissue classes and labels on the 1 mm Colin-27 grid."""

    def __init__(self, source_dir=SOURCE_DIR):
        t1_image = nib.load(str(source_dir / "ch2.nii.gz"))
        self.affine = t1_image.affine
        self.t1 = np.asarray(t1_image.dataobj).astype(np.float32)
        self.aal = np.asarray(nib.load(str(source_dir / "aal.nii.gz")).dataobj).astype(np.int16)
        bet = np.asarray(nib.load(str(source_dir / "ch2bet.nii.gz")).dataobj)
        self.brain = bet > 0
        self.head = ndimage.binary_fill_holes(self.t1 > HEAD_FROM) | self.brain
        self.csf = self.brain & (self.t1 < CSF_BELOW)
        self.white = self.brain & (self.t1 >= WHITE_FROM)
        self.gray = self.brain & ~self.csf & ~self.white
        # Cerebellum: the AAL lobules, closed to take in the cerebellar white matter.
        lobules = np.isin(self.aal, CEREBELLUM)
        closed = ndimage.binary_closing(lobules, structure=np.ones((3, 3, 3)), iterations=3)
        cerebral_labels = (self.aal > 0) & ~lobules
        self.cerebellum = closed & self.brain & ~cerebral_labels
        self.subcortical = np.isin(self.aal, SUBCORTICAL) & self.brain
        self.cerebellar_gray = self.cerebellum & self.gray
        self.cerebellar_white = self.cerebellum & self.white
        self.cortex = self.gray & ~self.cerebellum & ~self.subcortical
        self.intracranial = intracranial(self.t1, self.brain | (self.aal > 0), self.head)

    def labels(self, *groups):
        """Voxels whose AAL label is in any of the groups."""
        wanted = [label for group in groups for label in group]
        return np.isin(self.aal, wanted)

    def world_z(self):
        """World z coordinate (mm) of every slice of the 1 mm grid."""
        return self.affine[2, 2] * np.arange(self.t1.shape[2]) + self.affine[2, 3]


def intracranial(t1, tissue, head):
    """What the skull holds: the labelled tissue (brain and atlas regions) and
    the CSF around it, i.e. the head's dark voxels reached from the tissue in
    at most OUTER_CSF_MM steps, holes filled."""
    dark = (t1 < CSF_BELOW) & head
    step = ndimage.generate_binary_structure(3, 1)
    inside = tissue.copy()
    for _ in range(OUTER_CSF_MM):
        inside |= ndimage.binary_dilation(inside, step) & dark
    return ndimage.binary_fill_holes(inside)

"""Template images: the padded registration template, the ADNI PET Core grid,
the fill-states normal maps and the Aβ load and Aβ index templates."""

import math

import numpy as np

from . import grids
from .pet import mean_in

PADDED_TEMPLATE = "nii/paddedTemplate.nii"
ADNI_TEMPLATE = "nii/ADNI_empty.nii"
FILL_STATES = "assets/nii/fill_states/fs_{tracer}_{kind}.nii.gz"
ABETA_NS = "assets/nii/abeta_load/NS_AV45.nii.gz"
ABETA_K = "assets/nii/abeta_load/K_AV45.nii.gz"
ABETA_INDEX = "assets/nii/abeta_index/AV45_{kind}.nii.gz"

# Normal tracer image and its reference mask per fill-states tracer.
FILL_STATES_SOURCES = {
    "FBP": ("amyloid_negative", "nii/voi_WhlCbl_2mm.nii"),
    "FDG": ("fdg_normal", "nii/voi_WhlCbl_2mm.nii"),
    "FTP": ("tau_normal", "nii/voi_CerebGry_tau_2mm.nii"),
}
# Between-subject spread of a normal population, relative to the mean, plus a floor.
NORMAL_RELATIVE_SD = 0.08
NORMAL_SD_FLOOR = 0.03


def padded_template(padded_images):
    """An amyloid-PET-like template: the mean of the negative and positive scans."""
    return 0.5 * (padded_images["amyloid_negative"] + padded_images["amyloid_positive"])


def adni_grid():
    """Only the grid of this image is used; its voxels are zero."""
    return np.zeros(grids.ADNI_SHAPE, dtype=np.uint8)


def fill_states(cropped_images, masks, brain):
    """{relative path: array} of the normal mean and standard-deviation maps."""
    result = {}
    for tracer, (source, reference) in FILL_STATES_SOURCES.items():
        image = cropped_images[source]
        mean = (image / mean_in(image, masks[reference])).astype(np.float32)
        sd = np.where(brain == 1, NORMAL_RELATIVE_SD * mean + NORMAL_SD_FLOOR, 0.0).astype(np.float32)
        result[FILL_STATES.format(tracer=tracer, kind="mean")] = mean
        result[FILL_STATES.format(tracer=tracer, kind="std")] = sd
    return result


def abeta_load(cropped_images, masks):
    """NS: the negative scan in SUVr; K: what a positive scan adds to it."""
    reference = masks["nii/voi_WhlCbl_2mm.nii"]
    negative = cropped_images["amyloid_negative"] / mean_in(cropped_images["amyloid_negative"], reference)
    positive = cropped_images["amyloid_positive"] / mean_in(cropped_images["amyloid_positive"], reference)
    return {ABETA_NS: negative.astype(np.float32), ABETA_K: (positive - negative).astype(np.float32)}


def abeta_index(cropped_images):
    """The Aβ index reads the image unscaled, so these templates are in SUV:
    mean halfway between the negative and positive scans, PC1 their difference,
    PC2 zero (index -0.5 for the negative scan, +0.5 for the positive one)."""
    negative, positive = cropped_images["amyloid_negative"], cropped_images["amyloid_positive"]
    return {
        ABETA_INDEX.format(kind="mean"): (0.5 * (negative + positive)).astype(np.float32),
        ABETA_INDEX.format(kind="pc1"): (positive - negative).astype(np.float32),
        ABETA_INDEX.format(kind="pc2"): np.zeros_like(negative, dtype=np.float32),
    }


def fit_abeta_load(image, ns, k, reference):
    """The least-squares fit of the Aβ load command: image / reference mean ~ ns*NS + k*K."""
    x = (image / mean_in(image, reference)).astype(np.float32).astype(np.float64).ravel()
    n, kk = ns.astype(np.float64).ravel(), k.astype(np.float64).ravel()
    use = ~((np.abs(n) < 1e-8) & (np.abs(kk) < 1e-8))
    x, n, kk = x[use], n[use], kk[use]
    # Exactly rounded sums: the figures do not depend on how many threads the
    # linear algebra library runs, so every run writes the same truth.
    snn, skk, snk, snx, skx = (math.fsum(a * b) for a, b in ((n, n), (kk, kk), (n, kk), (n, x), (kk, x)))
    det = snn * skk - snk * snk
    return max(0.0, (skk * snx - snk * skx) / det), max(0.0, (snn * skx - snk * snx) / det)


def abeta_index_value(image, templates):
    """Σ(x − mean − pc2)·pc1 / Σ pc1² on the image as it is."""
    x = image.astype(np.float64)
    mean, pc1, pc2 = (templates[ABETA_INDEX.format(kind=k)].astype(np.float64) for k in ("mean", "pc1", "pc2"))
    return float(np.sum((x - mean - pc2) * pc1) / np.sum(pc1 * pc1))

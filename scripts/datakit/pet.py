"""Simulated PET: tissue uptake on the Colin-27 anatomy, smoothed like a scanner."""

import numpy as np
from scipy import ndimage

from . import anatomy as A

# Uptake per tissue class, relative to cerebellar grey matter.
TRACERS = {
    "amyloid_negative": dict(cortex=1.0, subcortical=1.35, cerebellar_gray=1.0, cerebellar_white=1.7,
                             white=1.9, csf=0.15, head=0.3),
    "amyloid_positive": dict(cortex=2.1, subcortical=1.8, cerebellar_gray=1.0, cerebellar_white=1.7,
                             white=1.9, csf=0.15, head=0.3),
    "fdg_normal": dict(cortex=1.25, subcortical=1.2, cerebellar_gray=1.0, cerebellar_white=0.5,
                       white=0.45, csf=0.1, head=0.2),
    "tau_normal": dict(cortex=1.05, subcortical=1.1, cerebellar_gray=1.0, cerebellar_white=0.95,
                       white=0.95, csf=0.2, head=0.45),
    # Braak-like spread: mesial and lateral temporal cortex first, then
    # temporo-parietal, frontal least (grey matter of the listed AAL regions).
    "tau_positive": dict(cortex=1.05, subcortical=1.1, cerebellar_gray=1.0, cerebellar_white=0.95,
                         white=0.95, csf=0.2, head=0.45, regions=(
                             (A.FRONTAL, 1.3),
                             (A.TEMPORAL_SUP + A.SUPRAMARGINAL_ANGULAR + A.PARIETAL_INF + A.PRECUNEUS
                              + A.POSTERIOR_CINGULATE, 1.9),
                             (A.FUSIFORM + A.TEMPORAL_INF + A.TEMPORAL_MID, 2.6),
                             (A.PARAHIPPOCAMPAL + A.AMYGDALA + A.HIPPOCAMPUS, 2.8))),
}

# Scanner resolution (full width at half maximum, mm) and the cerebellar
# grey-matter uptake in SUV.
FWHM_MM = 6.0
REFERENCE_SUV = 1.3


def tissue_image(anatomy, tracer):
    """Unsmoothed uptake on the 1 mm anatomy grid."""
    uptake = TRACERS[tracer]
    image = np.zeros(anatomy.t1.shape, dtype=np.float32)
    image[anatomy.head] = uptake["head"]
    image[anatomy.csf] = uptake["csf"]
    image[anatomy.white] = uptake["white"]
    image[anatomy.gray] = uptake["cortex"]
    for labels, value in uptake.get("regions", ()):
        image[anatomy.gray & anatomy.labels(labels)] = value
    image[anatomy.subcortical & ~anatomy.csf] = uptake["subcortical"]
    image[anatomy.cerebellar_white] = uptake["cerebellar_white"]
    image[anatomy.cerebellar_gray] = uptake["cerebellar_gray"]
    return image


def scanner_image(anatomy, tracer, fwhm_mm=FWHM_MM):
    """Noiseless PET in SUV on the 1 mm grid: uptake blurred by the scanner."""
    sigma = fwhm_mm / (2.0 * np.sqrt(2.0 * np.log(2.0)))
    return REFERENCE_SUV * ndimage.gaussian_filter(tissue_image(anatomy, tracer), sigma, mode="constant")


def add_noise(image, rng, relative=0.06):
    """Count-like noise: standard deviation grows with the square root of the uptake."""
    scale = relative * np.sqrt(np.maximum(image, 0.0) * REFERENCE_SUV) + 0.01
    noisy = image + scale * rng.standard_normal(image.shape)
    return noisy.astype(np.float32)


def mean_in(image, mask):
    return float(np.mean(image[mask == 1], dtype=np.float64))

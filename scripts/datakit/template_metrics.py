"""Kit files of the template-based metrics: the configuration that enables
"abetaindex" with the kit's AV45 templates, and the fill-states truth of the
noiseless demo copies."""

import numpy as np

from . import grids, templates

ABETA_INDEX_CONFIG = "assets/configs/abetaindex.toml"

# A loaded configuration file replaces every built-in value, so the file
# restates what the normalization reads besides the Aβ index keys.
ABETA_INDEX_TOML = f"""# "abetaindex" with the data kit's AV45 mean, PC1 and PC2 templates:
#   RIDIzove abetaindex --config abetaindex.toml --input pet.nii.gz --output out.nii
# Not named config.toml, which every command would pick up.

[abetaindex]
enabled = true
tracer = "AV45"

[models]
rigid = "models/registration/rigid.onnx"
affine_voxelmorph = "models/registration/affine_voxelmorph.onnx"

[templates]
padded = "{templates.PADDED_TEMPLATE}"
abeta_index_mean = "{templates.ABETA_INDEX.format(kind="mean")}"
abeta_index_pc1 = "{templates.ABETA_INDEX.format(kind="pc1")}"
abeta_index_pc2 = "{templates.ABETA_INDEX.format(kind="pc2")}"

[processing]
max_iter = 5
ac_diff_threshold = 2.0

[processing.crop_mni]
start_x = {grids.CROP_START[0]}
start_y = {grids.CROP_START[1]}
start_z = {grids.CROP_START[2]}
size_x = {grids.CROP_SHAPE[0]}
size_y = {grids.CROP_SHAPE[1]}
size_z = {grids.CROP_SHAPE[2]}
"""


def write_configs(out, manifest):
    path = out / ABETA_INDEX_CONFIG
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(ABETA_INDEX_TOML)
    manifest[ABETA_INDEX_CONFIG] = "configuration enabling abetaindex with the kit's AV45 templates"


# Region of interest and reference mask of the fill-states tracers the demo
# cases are checked with.
FILL_STATES_REGIONS = {
    "FBP": ("assets/nii/fill_states/fs_FBP_meta_roi.nii", "nii/voi_WhlCbl_2mm.nii"),
    "FTP": ("assets/nii/CenTauR.nii", "nii/voi_CerebGry_tau_2mm.nii"),
}
FILL_STATES_THRESHOLD = 1.65


def fill_states_fraction(image, mean, sd, roi, reference_mask, tracer):
    """The fill-states fraction of an image on the templates' own grid: inside
    roi > 0 with sd > 0, z = (image / reference mean - mean) / sd, marked beyond
    1.65 (below for FDG, above otherwise)."""
    reference = float(np.mean(image[reference_mask == 1], dtype=np.float64))
    use = (roi > 0) & (sd > 0)
    z = (image[use].astype(np.float64) / reference - mean[use].astype(np.float64)) / sd[use].astype(np.float64)
    marked = z < -FILL_STATES_THRESHOLD if tracer == "FDG" else z > FILL_STATES_THRESHOLD
    return float(np.float32(marked.sum() / use.sum()))


def add_fill_states_truth(truth, cropped_images, region_masks, fill_templates):
    """The fill-states fraction of each noiseless template-space demo copy:
    FBP for the amyloid cases, FTP for the tau case."""
    for case, tracer in (("amyloid_negative", "FBP"), ("amyloid_positive", "FBP"), ("tau_positive", "FTP")):
        roi, reference = FILL_STATES_REGIONS[tracer]
        mean = fill_templates[templates.FILL_STATES.format(tracer=tracer, kind="mean")]
        sd = fill_templates[templates.FILL_STATES.format(tracer=tracer, kind="std")]
        truth["cases"][case]["fill_states"] = {
            tracer: fill_states_fraction(cropped_images[case].astype(np.float32), mean, sd, region_masks[roi],
                                         region_masks[reference], tracer)}

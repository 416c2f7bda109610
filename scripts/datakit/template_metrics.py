"""Kit files of the template-based metrics: the configuration that enables
"abetaindex" with the kit's AV45 templates."""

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

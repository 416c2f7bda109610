"""Dynamic PET series with known rigid head motion, for the motion corrector.

Every frame shows the demo amyloid PET as the scanner sees it, the head moved
by a known rigid motion (rotation included) and fresh noise added. The truth is
given in the corrector's own terms: LPS millimetres, radians, the motion that
takes frame 0's points onto frame i's, as ITK's Euler 3-D transform with its
angle order (R = Rz Rx Ry) turning about frame 0's centre of mass.
"""

import numpy as np
import nibabel as nib

from . import demo, grids, pet

SERIES_FILE = "demo/motion/pet_motion_4d.nii.gz"
NIFTI2_FILE = "demo/motion/pet_motion_small_nifti2.nii"
BIG_ENDIAN_FILE = "demo/motion/pet_motion_small_bigendian.nii.gz"
TRUTH_SUFFIX = "_truth.tsv"
NOISE_SEED = 20240612

# (angles about x, y, z in rad; translation in LPS mm about frame 0's centre of mass)
SERIES_MOTIONS = (
    ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)),          # reference
    ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)),          # no motion
    ((0.0, 0.0, 0.0), (1.8, -2.4, 1.2)),         # translation only
    ((0.0, 0.0, 0.035), (0.8, 1.1, -0.6)),
    ((0.03, -0.025, 0.0), (-1.5, 0.5, 2.0)),
    ((-0.02, 0.03, -0.04), (2.2, -1.0, -1.4)),
)
SMALL_MOTIONS = (
    ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)),
    ((0.0, 0.0, 0.0), (2.0, -1.5, 1.0)),
    ((0.03, -0.02, 0.04), (1.0, 1.0, -1.0)),
)
# A coarser grid for the NIfTI-2 and big-endian copies (still 32 voxels or
# more per axis, as the corrector's coarsest level needs).
SMALL_SHAPE = (64, 64, 48)
SMALL_SPACING = (3.5, 3.5, 4.0)
# Half sizes (mm) of the box around the head whose corners measure the error.
CORNER_HALF_SIZE = (60.0, 75.0, 55.0)

LPS = np.diag([-1.0, -1.0, 1.0, 1.0])


def grid_affine(shape, spacing):
    affine = np.diag([*spacing, 1.0])
    affine[:3, 3] = -0.5 * (np.array(shape) - 1) * np.array(spacing)
    return affine


def euler_matrix(angles):
    """ITK's Euler 3-D rotation (angle order Z-X-Y computation off): Rz Rx Ry."""
    ax, ay, az = angles
    rx = np.array([[1, 0, 0], [0, np.cos(ax), -np.sin(ax)], [0, np.sin(ax), np.cos(ax)]])
    ry = np.array([[np.cos(ay), 0, np.sin(ay)], [0, 1, 0], [-np.sin(ay), 0, np.cos(ay)]])
    rz = np.array([[np.cos(az), -np.sin(az), 0], [np.sin(az), np.cos(az), 0], [0, 0, 1]])
    return rz @ rx @ ry


def motion_lps(angles, translation, centre):
    """4x4 (LPS mm): p -> R (p - c) + c + t."""
    r = euler_matrix(angles)
    matrix = np.eye(4)
    matrix[:3, :3] = r
    matrix[:3, 3] = np.asarray(centre) + np.asarray(translation) - r @ np.asarray(centre)
    return matrix


def centre_of_mass_lps(volume, affine):
    """Intensity-weighted centre of the frame (every voxel, as ITK's moments do)."""
    points = grids.voxel_points(volume.shape, affine)
    weights = volume.reshape(-1).astype(np.float64)
    ras = points @ weights / weights.sum()
    return np.array([-ras[0], -ras[1], ras[2]])


def moved_frame(image_1mm, source_affine, shape, affine, motion):
    """The head as the scanner sees it after the LPS motion."""
    moved_ras = LPS @ motion @ LPS
    scanner_to_template = np.linalg.inv(moved_ras @ demo.template_to_scanner())
    return grids.resample(image_1mm, source_affine, shape, affine, order=1, world_to_source=scanner_to_template)


def series(image_1mm, source_affine, shape, affine, motions, rng):
    """Frames and truth of one series."""
    identity = np.eye(4)
    frame0 = pet.add_noise(moved_frame(image_1mm, source_affine, shape, affine, identity), rng, relative=0.08)
    centre = centre_of_mass_lps(frame0, affine)
    frames, matrices = [frame0], [identity]
    for angles, translation in motions[1:]:
        matrix = motion_lps(angles, translation, centre)
        frames.append(pet.add_noise(moved_frame(image_1mm, source_affine, shape, affine, matrix), rng, relative=0.08))
        matrices.append(matrix)
    half = np.array(CORNER_HALF_SIZE)
    corners = [centre + half * np.array([sx, sy, sz]) for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    truth = {
        "frames": len(frames),
        "centre_of_mass_lps_mm": centre.tolist(),
        "rows": [{"frame": i, "translation_lps_mm": list(t), "angles_rad": list(a)}
                 for i, (a, t) in enumerate(motions)],
        "motion_lps": [m.tolist() for m in matrices],
        "corners_lps_mm": [c.tolist() for c in corners],
    }
    return np.stack(frames, axis=3), truth


def truth_table(motions):
    """The motion table the corrector should write, in its own format."""
    lines = ["frame\ttx\tty\ttz\trx\try\trz"]
    for i, (angles, translation) in enumerate(motions):
        lines.append("\t".join([str(i)] + ["%.12g" % v for v in (*translation, *angles)]))
    return "\n".join(lines) + "\n"


def save_big_endian(array, affine, path):
    path.parent.mkdir(parents=True, exist_ok=True)
    header = nib.Nifti1Header(endianness=">")
    image = nib.Nifti1Image(np.asarray(array, dtype=">f4"), affine, header=header)
    image.header.set_qform(affine, code=1)
    image.header.set_sform(affine, code=1)
    image.header.set_xyzt_units("mm", "sec")
    nib.save(image, str(path))


def write(out, manifest, image_1mm, source_affine):
    """Writes the series and their truth tables; returns the truth for truth.json."""
    rng = np.random.default_rng(NOISE_SEED)
    truth = {}
    data, truth[SERIES_FILE] = series(image_1mm, source_affine, demo.NATIVE_SHAPE, demo.native_affine(),
                                      SERIES_MOTIONS, rng)
    grids.save(data, demo.native_affine(), out / SERIES_FILE, code=1)
    manifest[SERIES_FILE] = "4-D PET with known rigid motion per frame (rotation included)"

    small_affine = grid_affine(SMALL_SHAPE, SMALL_SPACING)
    data, truth[NIFTI2_FILE] = series(image_1mm, source_affine, SMALL_SHAPE, small_affine, SMALL_MOTIONS, rng)
    grids.save(data, small_affine, out / NIFTI2_FILE, nifti2=True, code=1)
    manifest[NIFTI2_FILE] = "4-D PET with known rigid motion, NIfTI-2"
    save_big_endian(data, small_affine, out / BIG_ENDIAN_FILE)
    truth[BIG_ENDIAN_FILE] = truth[NIFTI2_FILE]
    manifest[BIG_ENDIAN_FILE] = "4-D PET with known rigid motion, big-endian NIfTI-1 (same voxels as the NIfTI-2 copy)"

    for path, motions in ((SERIES_FILE, SERIES_MOTIONS), (NIFTI2_FILE, SMALL_MOTIONS),
                          (BIG_ENDIAN_FILE, SMALL_MOTIONS)):
        table = path.split(".nii")[0] + TRUTH_SUFFIX
        (out / table).write_text(truth_table(motions))
        manifest[table] = "truth of " + path + " in the motion table's format"
        truth[path]["truth_table"] = table
    return truth

"""Dynamic PET series with known rigid head motion, for the motion corrector.

Every frame shows a PET as the scanner sees it, the head moved by a known
rigid motion (rotation included) and fresh noise added: the demo amyloid PET
of the Colin-27 head, and an FDG PET of another head (the Colin-27 anatomy
stretched and smoothly warped, on another scanner grid) whose series also holds
an exact copy of frame 0. The truth is given in the corrector's own terms: LPS
millimetres, radians, the motion that takes frame 0's points onto frame i's, as
ITK's Euler 3-D transform with its angle order (R = Rz Rx Ry) turning about
frame 0's centre of mass.
"""

import numpy as np
import nibabel as nib

from . import demo, grids, pet

SERIES_FILE = "demo/motion/pet_motion_4d.nii.gz"
NIFTI2_FILE = "demo/motion/pet_motion_small_nifti2.nii"
BIG_ENDIAN_FILE = "demo/motion/pet_motion_small_bigendian.nii.gz"
OTHER_HEAD_FILE = "demo/motion/pet_motion_other_head_4d.nii.gz"
TRUTH_SUFFIX = "_truth.tsv"
NOISE_SEED = 20240612

# A frame that is an exact copy of frame 0, noise included.
COPY = "copy of frame 0"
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
    ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)),
    COPY,
    ((0.0, 0.0, 0.0), (2.0, -1.5, 1.0)),
    ((0.03, -0.02, 0.04), (1.0, 1.0, -1.0)),
)
# The other head: a still frame, an exact copy of frame 0 (COPY) and moves of
# up to 4 mm and 4 degrees about mixed axes.
OTHER_HEAD_MOTIONS = (
    ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)),
    ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)),
    COPY,
    (tuple(np.radians((4.0, 0.0, 0.0))), (1.0, -2.4, 2.9)),
    (tuple(np.radians((-2.4, 2.9, 1.2))), (3.2, 1.2, -1.6)),
    (tuple(np.radians((1.0, -2.0, -3.2))), (-2.0, -3.0, 1.5)),
)
OTHER_HEAD_TRACER = "fdg_normal"
OTHER_HEAD_SHAPE = (128, 128, 63)
OTHER_HEAD_SPACING = (2.0, 2.0, 2.43)
# The other head in template space: stretched about the brain's centre, then
# warped by up to this many millimetres; its pose in the scanner (degrees
# about x, y, z and where the brain's centre lands, RAS mm).
OTHER_HEAD_STRETCH = (1.06, 0.93, 0.97)
OTHER_HEAD_WARP_MM = 5.0
OTHER_HEAD_POSE_DEG = (-6.0, 2.0, -3.0)
OTHER_HEAD_CENTRE = (4.0, -7.0, 6.0)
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
    """The demo head as the scanner sees it after the LPS motion."""
    moved_ras = LPS @ motion @ LPS
    scanner_to_template = np.linalg.inv(moved_ras @ demo.template_to_scanner())
    return grids.resample(image_1mm, source_affine, shape, affine, order=1, world_to_source=scanner_to_template)


def other_head_frame(image_1mm, source_affine, shape, affine, motion):
    """The other head as the scanner sees it after the LPS motion."""
    pose = np.eye(4)
    pose[:3, :3] = euler_matrix(np.radians(OTHER_HEAD_POSE_DEG))
    pose[:3, 3] = np.array(OTHER_HEAD_CENTRE) - pose[:3, :3] @ np.array(demo.BRAIN_CENTRE)
    scanner_to_head = np.linalg.inv(LPS @ motion @ LPS @ pose)
    points = grids.voxel_points(shape, affine)
    head = scanner_to_head[:3, :3] @ points + scanner_to_head[:3, 3:4]
    centre = np.array(demo.BRAIN_CENTRE)[:, None]
    q = (head - centre) / np.array(OTHER_HEAD_STRETCH)[:, None]
    warp = np.stack([np.sin(q[1] / 37.0 + 0.4) * np.cos(q[2] / 41.0),
                     np.sin(q[2] / 33.0 + 1.1) * np.cos(q[0] / 45.0),
                     np.sin(q[0] / 39.0 + 0.7) * np.cos(q[1] / 35.0)])
    template = q + OTHER_HEAD_WARP_MM * warp + centre
    return grids.sample(image_1mm, source_affine, template, order=1).reshape(shape)


def series(image_1mm, source_affine, shape, affine, motions, rng, frame_of=moved_frame):
    """Frames and truth of one series (COPY: frame 0's voxels again)."""
    identity = np.eye(4)
    frame0 = pet.add_noise(frame_of(image_1mm, source_affine, shape, affine, identity), rng, relative=0.08)
    centre = centre_of_mass_lps(frame0, affine)
    frames, matrices = [frame0], [identity]
    for entry in motions[1:]:
        if entry is COPY:
            frames.append(frame0.copy())
            matrices.append(identity)
            continue
        matrix = motion_lps(*entry, centre)
        frames.append(pet.add_noise(frame_of(image_1mm, source_affine, shape, affine, matrix), rng, relative=0.08))
        matrices.append(matrix)
    half = np.array(CORNER_HALF_SIZE)
    corners = [centre + half * np.array([sx, sy, sz]) for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    truth = {
        "frames": len(frames),
        "centre_of_mass_lps_mm": centre.tolist(),
        "rows": [{"frame": i, "translation_lps_mm": list(t), "angles_rad": list(a)}
                 for i, (a, t) in enumerate(still_if_copy(motions))],
        "motion_lps": [m.tolist() for m in matrices],
        "corners_lps_mm": [c.tolist() for c in corners],
    }
    return np.stack(frames, axis=3), truth


def still_if_copy(motions):
    return [((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)) if m is COPY else m for m in motions]


def truth_table(motions):
    """The motion table the corrector should write, in its own format."""
    lines = ["frame\ttx\tty\ttz\trx\try\trz"]
    for i, (angles, translation) in enumerate(still_if_copy(motions)):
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


def write(out, manifest, image_1mm, source_affine, other_head_1mm):
    """Writes the series and their truth tables; returns the truth for truth.json.
    other_head_1mm: the other head's tracer image on the same 1 mm grid."""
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

    other_affine = grid_affine(OTHER_HEAD_SHAPE, OTHER_HEAD_SPACING)
    data, truth[OTHER_HEAD_FILE] = series(other_head_1mm, source_affine, OTHER_HEAD_SHAPE, other_affine,
                                          OTHER_HEAD_MOTIONS, rng, frame_of=other_head_frame)
    grids.save(data, other_affine, out / OTHER_HEAD_FILE, code=1)
    manifest[OTHER_HEAD_FILE] = ("4-D FDG PET of another head with known rigid motion per frame "
                                 "(a still frame and an exact copy of frame 0 included)")

    for path, motions in ((SERIES_FILE, SERIES_MOTIONS), (NIFTI2_FILE, SMALL_MOTIONS),
                          (BIG_ENDIAN_FILE, SMALL_MOTIONS), (OTHER_HEAD_FILE, OTHER_HEAD_MOTIONS)):
        table = path.split(".nii")[0] + TRUTH_SUFFIX
        (out / table).write_text(truth_table(motions))
        manifest[table] = "truth of " + path + " in the motion table's format"
        truth[path]["truth_table"] = table
    return truth

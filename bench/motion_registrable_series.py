#!/usr/bin/python3
"""Which motion series RIDIzove answers, and how well, beside elastix rigid.

Series with known head motion are generated from the data kit's amyloid PET
(the Colin-27 head, 1 mm) as a scanner would see them on many grids: the whole
head at 16 to 32 voxels per axis; cubic crops with fields of 32, 40, 48 and 64
mm, in 1 to 6 mm voxels, in several regions of the head (its centre, and near
its top, front, side and back, with the head's edge in the field); few-slice
grids of 128 x 128 x 8 to 16 slices of 2 x 2 x 6 mm; each noise-free and with
count-like noise. A voxel holds the mean of the head over it.

Series of a dynamic study ("uptake"): the uptake of each tissue (cortex, white
matter, deep grey matter, cerebellum, CSF, scalp) changes by 10 to 50 percent
from frame 0 to each later frame, each tissue its own way, under moves of up
to 5 mm and 5 degrees (drawn per series), with noise: short axial fields of
128 x 128 x 24 voxels of 2 x 2 x 3.33 mm over the top and the bottom of the
head, 128 x 128 x 8 slices of 2 x 2 x 6 mm near the top, a whole-brain grid,
and crops of 32 to 64 mm. One more series moves 17 mm along z on a 64 x 64 x
16 slab of 2 mm voxels: a true move larger than half the field.

Noisy crops at the edges of the head ("edge"): fields of 20 to 64 mm in 1 to
3 mm voxels near the top, front, side and back of the head, four frames whose
tissues' uptake changes as above, under moves of up to 5 mm and 5 degrees,
with the noise of a scan that counts 8 or 30 events per SUV per cubic
millimetre (each voxel's counts drawn from a Poisson law).

Each series is corrected by `RIDIzove pet-motion-correct` and registered by
elastix with the rigid setup of bench/elastix_motion_compare.py. Per series
the worst frame's mean corner error (mm) over the corners of the series' own
field of view is printed for both, or RIDIzove's refusal, and whether the
answer keeps to the bound the corrector is held to: within twice elastix's
error or one voxel edge, whichever is larger. elastix is for this comparison
only (apt-get install elastix); its answers are kept in --cache, so a rerun
after a change to RIDIzove measures RIDIzove alone.

    /usr/bin/python3 bench/motion_registrable_series.py --bin build/bin [--jobs 8] [--only crop]
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np
from scipy import ndimage

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
import elastix_motion_compare as compare  # noqa: E402
from datakit import anatomy, demo, grids, motion, pet  # noqa: E402

# Frames 1-5: still, a shift, and turns of up to 2.3 degrees with shifts of
# up to 2.5 mm, about the head's centre (angles in rad, LPS mm).
MOTIONS = motion.SERIES_MOTIONS
NOISE_SEED = 20261218
# The head's centre in the scanner (RAS mm) and places near its edge.
HEAD_CENTRE = np.array(demo.NATIVE_BRAIN_CENTRE, dtype=float)
REGIONS = {"centre": (0.0, 0.0, 0.0), "top": (0.0, -10.0, 45.0), "front": (0.0, 55.0, 5.0),
           "side": (55.0, 0.0, 0.0), "back": (0.0, -70.0, 10.0)}
WHOLE_FIELD = np.array([240.0, 240.0, 180.0])
WHOLE_SIZES = ((16, 16, 16), (20, 20, 20), (24, 24, 24), (32, 32, 32), (12, 12, 12), (10, 10, 10), (8, 8, 8),
               (16, 16, 12), (12, 12, 28), (24, 24, 10), (8, 24, 24), (40, 40, 6), (64, 64, 8))
CROP_FIELDS = (32.0, 40.0, 48.0, 64.0)
CROP_VOXELS = (1.0, 2.0, 3.0, 4.0, 5.0, 6.0)
FEW_SLICES = (8, 10, 12, 14, 15, 16)
# Series of changing uptake: tissues of the kit's anatomy, each blurred like the
# scanner, and the draws (uptake change, moves) of each series.
TISSUES = ("head", "csf", "white", "cortex", "subcortical", "cerebellar_white", "cerebellar_gray")
UPTAKE_FRAMES = 8
UPTAKE_CHANGE = (0.1, 0.5)
MOST_MOVE_MM, MOST_TURN_DEG = 5.0, 5.0
UPTAKE_DRAWS = (1, 2, 3)
TOP, BOTTOM = (0.0, -10.0, 55.0), (0.0, 0.0, -45.0)
SLAB_MOTIONS = (((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)), ((0.0, 0.0, 0.0), (0.0, 0.0, 17.0)))
# Noisy crops at the head's edges: fields (mm), voxels (mm), the regions of
# REGIONS they lie in, counts per SUV per cubic mm, and frames per series.
EDGE_FIELDS = (20.0, 32.0, 44.0, 52.0, 64.0)
EDGE_VOXELS = (1.0, 1.5, 2.0, 2.5, 3.0)
EDGE_REGIONS = ("top", "front", "side", "back")
EDGE_COUNTS = (8.0, 30.0)
EDGE_FRAMES = 4
# Points per axis averaged into a voxel are about 1 mm apart, at most this many.
MOST_POINTS_PER_AXIS = 6


def source_head(cache):
    """The kit's amyloid PET on its 1 mm template grid (made once, then cached)."""
    path = cache / "head_1mm.npz"
    if path.exists():
        stored = np.load(path)
        return stored["image"], stored["affine"]
    a = anatomy.Anatomy()
    image = pet.scanner_image(a, "amyloid_positive").astype(np.float32)
    np.savez(path, image=image, affine=a.affine)
    return image, a.affine


def source_tissues(cache):
    """Each tissue of the kit's anatomy on its 1 mm grid, blurred as the
    scanner blurs the PET (made once, then cached)."""
    path = cache / "tissues_1mm.npz"
    if path.exists():
        stored = np.load(path)
        return {name: stored[name] for name in TISSUES}
    a = anatomy.Anatomy()
    masks = {"head": a.head & ~a.brain, "csf": a.csf, "white": a.white & ~a.cerebellum,
             "cortex": a.cortex, "subcortical": a.subcortical & ~a.csf, "cerebellar_white": a.cerebellar_white,
             "cerebellar_gray": a.cerebellar_gray}
    taken = np.zeros(a.t1.shape, dtype=bool)
    sigma = pet.FWHM_MM / (2.0 * np.sqrt(2.0 * np.log(2.0)))
    blurred = {}
    for name in reversed(TISSUES):
        mask = masks[name] & ~taken
        taken |= mask
        blurred[name] = ndimage.gaussian_filter(mask.astype(np.float32), sigma, mode="constant")
    np.savez(path, **blurred)
    return blurred


def uptake_draws(draw, frames=UPTAKE_FRAMES):
    """Per frame, the uptake of each tissue (frame 0 the amyloid tracer's, each
    later frame each tissue up or down by 10-50 percent), and the moves."""
    rng = np.random.default_rng(NOISE_SEED + draw)
    base = pet.TRACERS["amyloid_positive"]
    uptakes, motions = [{t: base[t] for t in TISSUES}], [((0.0, 0.0, 0.0), (0.0, 0.0, 0.0))]
    for _ in range(1, frames):
        uptakes.append({t: base[t] * (1.0 + rng.uniform(*UPTAKE_CHANGE) * rng.choice((-1.0, 1.0))) for t in TISSUES})
        motions.append((tuple(np.radians(rng.uniform(-MOST_TURN_DEG, MOST_TURN_DEG, 3))),
                        tuple(rng.uniform(-MOST_MOVE_MM, MOST_MOVE_MM, 3))))
    return uptakes, tuple(motions)


def grid(shape, spacing, centre):
    """Grid of `shape` voxels of `spacing` mm (RAS, x stored left to right)
    whose centre is `centre` (RAS mm)."""
    affine = np.diag([*spacing, 1.0])
    affine[:3, 3] = np.asarray(centre) - 0.5 * (np.asarray(shape) - 1) * np.asarray(spacing)
    return affine


def frame(head, head_affine, shape, affine, matrix_lps):
    """The head moved by `matrix_lps`, each voxel the mean of the head over it."""
    spacing = np.sqrt((affine[:3, :3] ** 2).sum(axis=0))
    n = np.clip(np.round(spacing).astype(int), 1, MOST_POINTS_PER_AXIS)
    fine = np.eye(4)
    fine[:3, :3] = np.diag(1.0 / n)
    fine[:3, 3] = (1.0 / n - 1.0) / 2.0
    fine_shape = tuple(int(s * k) for s, k in zip(shape, n))
    scanner_to_template = np.linalg.inv(motion.LPS @ matrix_lps @ motion.LPS @ demo.template_to_scanner())
    values = grids.resample(head, head_affine, fine_shape, affine @ fine, order=1,
                            world_to_source=scanner_to_template)
    return values.reshape(shape[0], n[0], shape[1], n[1], shape[2], n[2]).mean(axis=(1, 3, 5))


def counted(image, rng, counts_per_suv_mm3, voxel_mm3):
    """The image as a scan that counts `counts_per_suv_mm3` events per SUV per
    cubic mm sees it: each voxel's counts drawn from a Poisson law."""
    scale = counts_per_suv_mm3 * voxel_mm3
    return (rng.poisson(np.maximum(image, 0.0) * scale) / scale).astype(np.float32)


def make_series(head, head_affine, shape, affine, noisy, seed, motions=MOTIONS, uptakes=None, tissues=None,
                counts=None):
    """Frames of the head moved by `motions`; with `uptakes`, frame t is the
    blurred tissues weighted by uptakes[t] instead of the PET of frame 0; with
    `counts` (per SUV per cubic mm), noise of counted events."""
    rng = np.random.default_rng(seed)
    voxel_mm3 = float(np.prod(np.sqrt((affine[:3, :3] ** 2).sum(axis=0))))
    centre = motion.LPS[:3, :3] @ HEAD_CENTRE
    frames, matrices = [], []
    for t, (angles, translation) in enumerate(motions):
        matrix = motion.motion_lps(angles, translation, centre)
        if uptakes is not None:
            head = sum(pet.REFERENCE_SUV * uptakes[t][name] * tissues[name] for name in TISSUES).astype(np.float32)
        image = frame(head, head_affine, shape, affine, matrix)
        if counts is not None:
            frames.append(counted(image, rng, counts, voxel_mm3))
        else:
            frames.append(pet.add_noise(image, rng, relative=0.08) if noisy else image.astype(np.float32))
        matrices.append(matrix)
    # The corners of the field of view (LPS mm).
    last = np.asarray(shape) - 1
    corners = [motion.LPS[:3, :3] @ (affine[:3, :3] @ (last * np.array(c)) + affine[:3, 3])
               for c in np.ndindex(2, 2, 2)]
    truth = {"frames": len(frames), "motion_lps": [m.tolist() for m in matrices],
             "corners_lps_mm": [c.tolist() for c in corners]}
    return np.stack(frames, axis=3), truth


def run_ridizove(binary, series, work, centre):
    table = work / "motion.tsv"
    env = dict(os.environ, ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS="1")
    run = subprocess.run([str(binary), "pet-motion-correct", "--input", str(series), "--output",
                          str(work / "mean.nii.gz"), "--motion-output", str(table)], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        return run.stderr.strip().splitlines()[-1]
    return compare.read_motion_table(table, centre)


def elastix_error(data, affine, truth, work, cache_file):
    if cache_file.exists():
        return float(cache_file.read_text())
    parameters = work / "rigid.txt"
    parameters.write_text(compare.ELASTIX_RIGID)
    frames = []
    for t in range(data.shape[3]):
        frames.append(work / f"frame{t}.nii")
        nib.save(nib.Nifti1Image(data[..., t], affine), str(frames[-1]))
    rows = [([0.0, 0.0, 0.0], np.zeros(3), np.zeros(3))]
    try:
        for t in range(1, len(frames)):
            rows.append(compare.elastix_register(frames[0], frames[t], parameters, work / f"elastix{t}"))
        error = max(compare.corner_errors(truth, rows))
    except subprocess.CalledProcessError:
        # elastix gave no answer for a frame; the bound is then one voxel edge.
        error = float("nan")
    cache_file.write_text(repr(error))
    return error


def measure(binary, cache, case):
    kind, shape, spacing, centre, noisy = case[:5]
    draw = case[5] if len(case) > 5 else None
    head, head_affine = source_head(cache)
    affine = grid(shape, spacing, centre)
    if draw is None:
        key = hashlib.sha256(repr((kind, shape, spacing, tuple(centre), noisy, MOTIONS, NOISE_SEED)).encode())
        data, truth = make_series(head, head_affine, shape, affine, noisy, NOISE_SEED)
    elif draw == "slab":
        key = hashlib.sha256(repr((kind, shape, spacing, tuple(centre), noisy, SLAB_MOTIONS, NOISE_SEED)).encode())
        data, truth = make_series(head, head_affine, shape, affine, noisy, NOISE_SEED, SLAB_MOTIONS)
    else:
        counts = case[6] if len(case) > 6 else None
        frames = EDGE_FRAMES if counts is not None else UPTAKE_FRAMES
        uptakes, motions = uptake_draws(draw, frames)
        described = (kind, shape, spacing, tuple(centre), noisy, motions, uptakes, NOISE_SEED)
        key = hashlib.sha256(repr(described + ((counts,) if counts is not None else ())).encode())
        data, truth = make_series(head, head_affine, shape, affine, noisy, NOISE_SEED + draw, motions, uptakes,
                                  source_tissues(cache), counts)
    with tempfile.TemporaryDirectory(prefix="motion_series_") as folder:
        work = pathlib.Path(folder)
        series = work / "series.nii.gz"
        nib.save(nib.Nifti1Image(data, affine), str(series))
        com = motion.centre_of_mass_lps(data[..., 0], affine)
        ours = run_ridizove(binary, series, work, com)
        theirs = elastix_error(data, affine, truth, work, cache / (key.hexdigest()[:24] + ".elastix"))
    ours = ours if isinstance(ours, str) else max(compare.corner_errors(truth, ours))
    return case, ours, theirs


def cases(only):
    out = []
    for noisy in (False, True):
        if only in (None, "whole"):
            for shape in WHOLE_SIZES:
                out.append(("whole", shape, tuple(WHOLE_FIELD / np.array(shape)), HEAD_CENTRE, noisy))
        if only in (None, "crop"):
            for field in CROP_FIELDS:
                for voxel in CROP_VOXELS:
                    n = int(round(field / voxel))
                    for region, offset in REGIONS.items():
                        out.append((f"crop {field:.0f} mm, {region}", (n, n, n), (voxel,) * 3,
                                    HEAD_CENTRE + np.array(offset), noisy))
        if only in (None, "few-slice"):
            for slices in FEW_SLICES:
                out.append(("few-slice", (128, 128, slices), (2.0, 2.0, 6.0), HEAD_CENTRE, noisy))
    if only in (None, "uptake"):
        out += uptake_cases()
    if only in (None, "edge"):
        out += edge_cases()
    return out


def edge_cases():
    """Noisy crops at the head's edges whose uptake changes between frames,
    each with moves and uptakes of its own draw."""
    out = []
    for field in EDGE_FIELDS:
        for voxel in EDGE_VOXELS:
            n = int(round(field / voxel))
            for region in EDGE_REGIONS:
                for counts in EDGE_COUNTS:
                    draw = 10 + len(out)
                    out.append((f"edge crop {field:.0f} mm, {region}, {counts:.0f} counts", (n, n, n), (voxel,) * 3,
                                HEAD_CENTRE + np.array(REGIONS[region]), True, draw, counts))
    return out


def uptake_cases():
    """Series of changing uptake (noisy, and the first short top field also
    noise-free), and the slab that truly moves 17 mm."""
    out = []
    for draw in UPTAKE_DRAWS:
        for name, offset in (("top", TOP), ("bottom", BOTTOM)):
            for noisy in (True, False) if (draw, name) == (1, "top") else (True,):
                out.append((f"uptake, 80 mm axial field, {name}", (128, 128, 24), (2.0, 2.0, 10.0 / 3.0),
                            HEAD_CENTRE + np.array(offset), noisy, draw))
        out.append(("uptake, few slices near the top", (128, 128, 8), (2.0, 2.0, 6.0),
                    HEAD_CENTRE + np.array((0.0, -10.0, 50.0)), True, draw))
    out.append(("uptake, whole brain", (128, 128, 47), (2.0, 2.0, 3.27), HEAD_CENTRE, True, 1))
    for field in (32.0, 48.0, 64.0):
        for voxel in (2.0, 3.0, 4.0):
            n = int(round(field / voxel))
            for region in ("centre", "top", "side"):
                out.append((f"uptake, crop {field:.0f} mm, {region}", (n, n, n), (voxel,) * 3,
                            HEAD_CENTRE + np.array(REGIONS[region]), True, 2))
    out.append(("slab moved 17 mm along z", (64, 64, 16), (2.0, 2.0, 2.0), HEAD_CENTRE, True, "slab"))
    return out


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=pathlib.Path, default=pathlib.Path("build/bin"),
                        help="directory of RIDIzove and the data kit")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), help="series measured at once")
    parser.add_argument("--cache", type=pathlib.Path, default=pathlib.Path(tempfile.gettempdir()) / "motion_series",
                        help="folder for the source head and elastix's answers")
    parser.add_argument("--only", choices=("whole", "crop", "few-slice", "uptake", "edge"), help="one kind of series")
    args = parser.parse_args(argv)
    if shutil.which("elastix") is None:
        print("elastix is needed (apt-get install elastix)", file=sys.stderr)
        return 1
    args.cache.mkdir(parents=True, exist_ok=True)
    source_head(args.cache)
    source_tissues(args.cache)
    binary = args.bin.resolve() / "RIDIzove"
    print("| series | frames | voxel (mm) | noise | RIDIzove worst frame (mm) | elastix worst frame (mm) | bound (mm) "
          "| kept |")
    print("|---|---|---|---|---|---|---|---|")
    counts = {"accepted": 0, "refused": 0, "beyond the bound": 0}
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        jobs = [pool.submit(measure, binary, args.cache, case) for case in cases(args.only)]
        for job in jobs:
            (kind, shape, spacing, _, noisy, *_), ours, theirs = job.result()
            bound = max(spacing) if np.isnan(theirs) else max(2.0 * theirs, max(spacing))
            size = " x ".join(str(n) for n in shape)
            voxel = " x ".join(f"{s:.1f}" for s in spacing)
            if isinstance(ours, str):
                counts["refused"] += 1
                text, kept = "refused", ""
            else:
                counts["accepted"] += 1
                text, kept = f"{ours:.2f}", "yes" if ours <= bound else "NO"
                counts["beyond the bound"] += ours > bound
            reference = "failed" if np.isnan(theirs) else f"{theirs:.2f}"
            print(f"| {kind} | {size} | {voxel} | {'yes' if noisy else 'no'} | {text} | {reference} | {bound:.2f} "
                  f"| {kept} |", flush=True)
    print(", ".join(f"{k}: {v}" for k, v in counts.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())

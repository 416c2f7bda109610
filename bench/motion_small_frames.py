#!/usr/bin/python3
"""Small frames: where RIDIzove's motion correction is trusted or refused,
beside elastix rigid on the same frames.

The data kit's two 6-frame series with known motion (the demo head and the
other head) are remade on small grids: the whole head, block-averaged to frames
of the given sizes, and a small crop about the head's centre of mass, of
2 x 2 x 2 blocks (about 4 mm voxels). Each series is corrected by
`RIDIzove pet-motion-correct` and registered by elastix with the rigid setup of
bench/elastix_motion_compare.py; per series the worst frame's mean corner error
(a 120 x 150 x 110 mm box about the head) of each is printed, or RIDIzove's
refusal. RIDIzove refuses frames of fewer than 16 voxels along an axis; the
table shows why, and how the frames it accepts compare. elastix is for this
comparison only (apt-get install elastix).

    /usr/bin/python3 bench/motion_small_frames.py --bin build/bin [--jobs 3]
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
import elastix_motion_compare as compare  # noqa: E402
from datakit import motion  # noqa: E402

KIT_SERIES = {"demo head": motion.SERIES_FILE, "other head": motion.OTHER_HEAD_FILE}
# Frames of 8 to 24 voxels per axis, cubes and others (every shape fits both
# heads' grids of 2 x 2 x 2 blocks, from which the crops are taken).
SHAPES = ((8, 8, 8), (10, 10, 10), (12, 12, 12), (14, 14, 14), (15, 15, 15), (16, 16, 16), (17, 17, 17),
          (20, 20, 20), (24, 24, 24), (16, 16, 12), (16, 16, 20), (12, 12, 28), (24, 24, 10), (8, 24, 24),
          (40, 40, 6))
CROP_BLOCK = (2, 2, 2)


def block_average(data, affine, start, blocks, shape):
    """The mean of each block of `blocks` voxels, `shape` of them from voxel
    `start`, with the grid they lie on."""
    start, blocks, shape = (np.asarray(v, dtype=int) for v in (start, blocks, shape))
    stop = start + blocks * shape
    cut = data[start[0]:stop[0], start[1]:stop[1], start[2]:stop[2]]
    frames = cut.shape[3]
    means = cut.reshape(shape[0], blocks[0], shape[1], blocks[1], shape[2], blocks[2], frames).mean(axis=(1, 3, 5))
    step = np.eye(4)
    step[:3, :3] = np.diag(blocks)
    step[:3, 3] = start + (blocks - 1) / 2.0
    return means.astype(np.float32), affine @ step


def whole_head(data, affine, shape):
    blocks = np.array(data.shape[:3]) // np.array(shape)
    start = (np.array(data.shape[:3]) - blocks * np.array(shape)) // 2
    return block_average(data, affine, start, blocks, shape)


def crop(data, affine, shape):
    coarse, coarse_affine = block_average(data, affine, (0, 0, 0), CROP_BLOCK,
                                          np.array(data.shape[:3]) // np.array(CROP_BLOCK))
    centre_ras = motion.LPS[:3, :3] @ motion.centre_of_mass_lps(coarse[..., 0], coarse_affine)
    index = np.linalg.inv(coarse_affine[:3, :3]) @ (centre_ras - coarse_affine[:3, 3])
    start = np.clip(np.round(index - (np.array(shape) - 1) / 2.0).astype(int), 0,
                    np.array(coarse.shape[:3]) - np.array(shape))
    return block_average(coarse, coarse_affine, start, (1, 1, 1), shape)


def run_ridizove(binary, series, work, centre):
    """The rows of RIDIzove's table, or its refusal (the last line it printed)."""
    table = work / "motion.tsv"
    env = dict(os.environ, ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS="1")
    run = subprocess.run([str(binary), "pet-motion-correct", "--input", str(series), "--output",
                          str(work / "mean.nii.gz"), "--motion-output", str(table)], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        return run.stderr.strip().splitlines()[-1]
    return compare.read_motion_table(table, centre)


def run_elastix(data, affine, work):
    parameters = work / "rigid.txt"
    parameters.write_text(compare.ELASTIX_RIGID)
    frames = []
    for t in range(data.shape[3]):
        frames.append(work / f"frame{t}.nii")
        nib.save(nib.Nifti1Image(data[..., t], affine), str(frames[-1]))
    rows = [([0.0, 0.0, 0.0], np.zeros(3), np.zeros(3))]
    for t in range(1, len(frames)):
        rows.append(compare.elastix_register(frames[0], frames[t], parameters, work / f"elastix{t}"))
    return rows


def measure(binary, kind, shape, data, affine, truth):
    with tempfile.TemporaryDirectory(prefix="motion_small_") as folder:
        work = pathlib.Path(folder)
        series = work / "series.nii.gz"
        nib.save(nib.Nifti1Image(data, affine), str(series))
        centre = motion.centre_of_mass_lps(data[..., 0], affine)
        ours = run_ridizove(binary, series, work, centre)
        theirs = run_elastix(data, affine, work)
    spacing = np.sqrt((affine[:3, :3] ** 2).sum(axis=0))
    worst = max(compare.corner_errors(truth, theirs))
    return kind, shape, spacing, ours if isinstance(ours, str) else max(compare.corner_errors(truth, ours)), worst


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=pathlib.Path, default=pathlib.Path("build/bin"),
                        help="directory of RIDIzove and the data kit")
    parser.add_argument("--jobs", type=int, default=3, help="series measured at once")
    args = parser.parse_args(argv)
    if shutil.which("elastix") is None:
        print("elastix is needed (apt-get install elastix)", file=sys.stderr)
        return 1
    truths = json.loads((args.bin / "demo/truth.json").read_text())["motion"]
    jobs = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        for head, file in KIT_SERIES.items():
            image = nib.load(str(args.bin / file))
            data = np.asarray(image.dataobj, dtype=np.float32)
            for kind, make in (("whole", whole_head), ("crop", crop)):
                for shape in SHAPES:
                    small, affine = make(data, image.affine, shape)
                    jobs.append(pool.submit(measure, args.bin / "RIDIzove", f"{head}, {kind}", shape, small, affine,
                                            truths[file]))
        print("| series | frames | voxel (mm) | RIDIzove worst frame (mm) | elastix worst frame (mm) | ratio |")
        print("|---|---|---|---|---|---|")
        for job in jobs:
            kind, shape, spacing, ours, theirs = job.result()
            size = " x ".join(str(n) for n in shape)
            voxel = " x ".join(f"{s:.1f}" for s in spacing)
            if isinstance(ours, str):
                print(f"| {kind} | {size} | {voxel} | refused | {theirs:.2f} | |")
            else:
                print(f"| {kind} | {size} | {voxel} | {ours:.2f} | {theirs:.2f} | {ours / theirs:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

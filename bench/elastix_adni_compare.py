#!/usr/bin/python3
""""adni-pet-core --level 3" on the data kit's 4-D demo against the classic
equivalent with Debian's elastix, both at one thread, timed from the series
file to the level-3 image on disk.

The classic chain: elastix rigid of every later frame to frame 0 and
transformix onto it (the setup of elastix_motion_compare.py), the mean with
numpy, elastix affine of the mean to the padded template (Mattes mutual
information, 4 levels of 250 iterations, 2048 random samples), transformix
onto the ADNI PET Core grid (160x160x96, 1.5 mm), then the division by the
cerebellar grey-matter mean. elastix is for this comparison only (apt-get
install elastix); the build does not need it.

    /usr/bin/python3 bench/elastix_adni_compare.py --bin build/bin [--repeats 3]
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import nibabel as nib
import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from elastix_motion_compare import run_elastix as motion_correct_with_elastix  # noqa: E402

SERIES = "demo/amyloid_positive_dynamic_4d.nii.gz"
TEMPLATE = "nii/paddedTemplate.nii"
ADNI_GRID = "nii/ADNI_empty.nii"
REFERENCE = "nii/voi_CerebGry_2mm.nii"

ELASTIX_AFFINE = (pathlib.Path(__file__).resolve().parent / "elastix_affine.txt").read_text() + """\
(FinalBSplineInterpolationOrder 1)
(WriteResultImage "false")
(ResultImagePixelType "float")
(ResultImageFormat "nii")
"""


def onto_grid(parameters, grid):
    """The transform parameters with the output grid of `grid` (a NIfTI file)."""
    image = nib.load(str(grid))
    lps = np.diag([-1.0, -1.0, 1.0, 1.0]) @ image.affine
    spacing = np.sqrt((lps[:3, :3] ** 2).sum(axis=0))
    direction = lps[:3, :3] / spacing
    values = {
        "Size": " ".join(str(n) for n in image.shape[:3]),
        "Spacing": " ".join(f"{s:.6f}" for s in spacing),
        "Origin": " ".join(f"{o:.6f}" for o in lps[:3, 3]),
        "Direction": " ".join(f"{d:.6f}" for d in direction.T.reshape(-1)),
    }
    lines = []
    for line in parameters.read_text().splitlines():
        key = line.strip("()").split(" ")[0]
        lines.append(f"({key} {values[key]})" if key in values else line)
    return "\n".join(lines) + "\n"


def classic(bin_dir, work):
    start = time.perf_counter()
    motion_correct_with_elastix(bin_dir / SERIES, work)
    mean = work / "elastix_mean.nii.gz"
    (work / "affine.txt").write_text(ELASTIX_AFFINE)
    (work / "affine").mkdir()
    subprocess.run(["elastix", "-f", str(bin_dir / TEMPLATE), "-m", str(mean), "-p", str(work / "affine.txt"),
                    "-out", str(work / "affine"), "-threads", "1"], check=True, stdout=subprocess.DEVNULL)
    adni = work / "adni.txt"
    adni.write_text(onto_grid(work / "affine" / "TransformParameters.0.txt", bin_dir / ADNI_GRID))
    (work / "adni").mkdir()
    subprocess.run(["transformix", "-in", str(mean), "-tp", str(adni), "-out", str(work / "adni"), "-threads", "1"],
                   check=True, stdout=subprocess.DEVNULL)
    # The reference mean in template space, from the cropped-grid mask.
    (work / "template").mkdir()
    template_tp = work / "template.txt"
    template_tp.write_text(onto_grid(work / "affine" / "TransformParameters.0.txt", bin_dir / REFERENCE))
    subprocess.run(["transformix", "-in", str(mean), "-tp", str(template_tp), "-out", str(work / "template"),
                    "-threads", "1"], check=True, stdout=subprocess.DEVNULL)
    reference = np.asarray(nib.load(str(bin_dir / REFERENCE)).dataobj) == 1
    in_template = np.asarray(nib.load(str(work / "template" / "result.nii")).dataobj, dtype=np.float32)
    level3 = nib.load(str(work / "adni" / "result.nii"))
    scaled = np.asarray(level3.dataobj, dtype=np.float32) / np.float32(in_template[reference].mean())
    nib.save(nib.Nifti1Image(scaled, level3.affine), str(work / "classic_level3.nii.gz"))
    return time.perf_counter() - start


def ours(bin_dir, work):
    env = dict(os.environ, ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS="1")
    start = time.perf_counter()
    subprocess.run([str(bin_dir / "RIDIzove"), "adni-pet-core", "--input", str(bin_dir / SERIES), "--output",
                    str(work / "scan.nii.gz"), "--tracer", "abeta", "--config", str(work / "absent.toml")],
                   check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=pathlib.Path, default=pathlib.Path("build/bin"),
                        help="directory of RIDIzove and the data kit")
    parser.add_argument("--repeats", type=int, default=3, help="paired runs")
    args = parser.parse_args(argv)
    if shutil.which("elastix") is None or shutil.which("transformix") is None:
        print("elastix and transformix are needed (apt-get install elastix)", file=sys.stderr)
        return 1
    times = {"RIDIzove": [], "elastix": []}
    for _ in range(args.repeats):
        for name, run in (("RIDIzove", ours), ("elastix", classic)):
            with tempfile.TemporaryDirectory(prefix="adni_compare_") as work:
                times[name].append(run(args.bin, pathlib.Path(work)))
    for name, values in times.items():
        print(f"{name}: best {min(values):.2f} s (all: " + ", ".join(f"{v:.2f}" for v in values) + ")")
    print(f"time ratio elastix / RIDIzove (best runs, one thread): {min(times['elastix']) / min(times['RIDIzove']):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

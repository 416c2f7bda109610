#!/usr/bin/python3
"""Motion correction of the data kit's series by RIDIzove and by Debian's
elastix, per frame, at one thread, with the mean corner error of each against
the kit's truth.

elastix runs a typical rigid setup on every later frame against frame 0 (Euler
transform, centre-of-gravity start, Mattes mutual information with 50 bins,
adaptive stochastic gradient descent, 3 levels, 250 iterations, 2048 random
samples), then transformix resamples the frame; the frames are split and the
mean taken with nibabel and numpy. Both sides are timed from the series file to
the mean image on disk. elastix is for this comparison only (apt-get install
elastix); the build does not need it.

    /usr/bin/python3 bench/elastix_motion_compare.py --bin build/bin [--repeats 3]
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

import nibabel as nib
import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
from datakit import motion  # noqa: E402

ELASTIX_RIGID = """
(FixedInternalImagePixelType "float")
(MovingInternalImagePixelType "float")
(FixedImageDimension 3)
(MovingImageDimension 3)
(UseDirectionCosines "true")
(Registration "MultiResolutionRegistration")
(FixedImagePyramid "FixedSmoothingImagePyramid")
(MovingImagePyramid "MovingSmoothingImagePyramid")
(NumberOfResolutions 3)
(Interpolator "BSplineInterpolator")
(BSplineInterpolationOrder 1)
(ResampleInterpolator "FinalBSplineInterpolator")
(FinalBSplineInterpolationOrder 1)
(Resampler "DefaultResampler")
(Transform "EulerTransform")
(AutomaticScalesEstimation "true")
(AutomaticTransformInitialization "true")
(AutomaticTransformInitializationMethod "CenterOfGravity")
(HowToCombineTransforms "Compose")
(Metric "AdvancedMattesMutualInformation")
(NumberOfHistogramBins 50)
(Optimizer "AdaptiveStochasticGradientDescent")
(MaximumNumberOfIterations 250)
(ImageSampler "RandomCoordinate")
(NumberOfSpatialSamples 2048)
(NewSamplesEveryIteration "true")
(DefaultPixelValue 0)
(WriteResultImage "false")
(ResultImagePixelType "float")
(ResultImageFormat "nii")
"""


def corner_errors(truth, rows):
    """Per later frame: mean distance (mm) between where the found motion
    (angles, translation, centre) and the true one take the box corners."""
    corners = np.array(truth["corners_lps_mm"])
    errors = []
    for t in range(1, truth["frames"]):
        angles, translation, centre = rows[t]
        r = motion.euler_matrix(angles)
        found = (corners - centre) @ r.T + centre + translation
        m = np.array(truth["motion_lps"][t])
        expected = corners @ m[:3, :3].T + m[:3, 3]
        errors.append(float(np.mean(np.linalg.norm(found - expected, axis=1))))
    return errors


def parameter_errors(truth, rows):
    """Per later frame: largest translation error (mm, about frame 0's centre
    of mass) and largest angle error (rad)."""
    com = np.array(truth["centre_of_mass_lps_mm"])
    out = []
    for t in range(1, truth["frames"]):
        angles, translation, centre = rows[t]
        r = motion.euler_matrix(angles)
        # The same motion written about the centre of mass.
        t_com = r @ (com - centre) + centre + translation - com
        true = truth["rows"][t]
        out.append((float(np.max(np.abs(t_com - true["translation_lps_mm"]))),
                    float(np.max(np.abs(np.array(angles) - true["angles_rad"])))))
    return out


def run_ridizove(binary, series, work, truth):
    table = work / "motion.tsv"
    env = dict(os.environ, ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS="1")
    start = time.perf_counter()
    subprocess.run([str(binary), "pet-motion-correct", "--input", str(series), "--output", str(work / "mean.nii.gz"),
                    "--motion-output", str(table)], check=True, env=env, stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    # The corrector turns about frame 0's centre of mass.
    return seconds, read_motion_table(table, np.array(truth["centre_of_mass_lps_mm"]))


def read_motion_table(table, centre):
    """The rows (angles, translation, centre) of the corrector's motion table."""
    rows = []
    for line in table.read_text().splitlines()[1:]:
        v = [float(x) for x in line.split("\t")]
        rows.append((v[4:7], np.array(v[1:4]), centre))
    return rows


def elastix_parameters(path):
    text = path.read_text()
    p = [float(x) for x in re.search(r"\(TransformParameters ([^)]*)\)", text).group(1).split()]
    c = [float(x) for x in re.search(r"\(CenterOfRotationPoint ([^)]*)\)", text).group(1).split()]
    return p[:3], np.array(p[3:6]), np.array(c)


def elastix_register(fixed, moving, parameters, out):
    """elastix's rigid registration of one frame to frame 0 at one thread, in
    the folder `out` (made here); its row (angles, translation, centre)."""
    out.mkdir()
    subprocess.run(["elastix", "-f", str(fixed), "-m", str(moving), "-p", str(parameters),
                    "-out", str(out), "-threads", "1"], check=True, stdout=subprocess.DEVNULL)
    return elastix_parameters(out / "TransformParameters.0.txt")


def run_elastix(series, work):
    start = time.perf_counter()
    image = nib.load(str(series))
    data = np.asarray(image.dataobj, dtype=np.float32)
    frames = []
    for t in range(data.shape[3]):
        path = work / f"frame{t}.nii"
        nib.save(nib.Nifti1Image(data[..., t], image.affine, image.header), str(path))
        frames.append(path)
    parameters = work / "rigid.txt"
    parameters.write_text(ELASTIX_RIGID)
    rows = [([0.0, 0.0, 0.0], np.zeros(3), np.zeros(3))]
    total = data[..., 0].astype(np.float32).copy()
    for t in range(1, len(frames)):
        out = work / f"elastix{t}"
        rows.append(elastix_register(frames[0], frames[t], parameters, out))
        subprocess.run(["transformix", "-in", str(frames[t]), "-tp", str(out / "TransformParameters.0.txt"),
                        "-out", str(out), "-threads", "1"], check=True, stdout=subprocess.DEVNULL)
        total += np.asarray(nib.load(str(out / "result.nii")).dataobj, dtype=np.float32)
    nib.save(nib.Nifti1Image(total / np.float32(len(frames)), image.affine), str(work / "elastix_mean.nii.gz"))
    return time.perf_counter() - start, rows


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=pathlib.Path, default=pathlib.Path("build/bin"),
                        help="directory of RIDIzove and the data kit")
    parser.add_argument("--repeats", type=int, default=3, help="runs of each side (their sampling is random)")
    args = parser.parse_args(argv)
    if shutil.which("elastix") is None or shutil.which("transformix") is None:
        print("elastix and transformix are needed (apt-get install elastix)", file=sys.stderr)
        return 1
    series = args.bin / motion.SERIES_FILE
    truth = json.loads((args.bin / "demo/truth.json").read_text())["motion"][motion.SERIES_FILE]
    later = truth["frames"] - 1
    results = {}
    for name, run in (("RIDIzove", lambda w: run_ridizove(args.bin / "RIDIzove", series, w, truth)),
                      ("elastix", lambda w: run_elastix(series, w))):
        runs = []
        for _ in range(args.repeats):
            with tempfile.TemporaryDirectory(prefix="motion_compare_") as work:
                runs.append(run(pathlib.Path(work)))
        per_frame = [s / later for s, _ in runs]
        corners = [corner_errors(truth, rows) for _, rows in runs]
        params = [parameter_errors(truth, rows) for _, rows in runs]
        results[name] = per_frame
        print(f"{name}: {min(per_frame):.2f} s per frame (best of {args.repeats}; all: "
              + ", ".join(f"{s:.2f}" for s in per_frame) + ")")
        for r, (c, p) in enumerate(zip(corners, params)):
            print(f"  run {r + 1}: mean corner error {np.mean(c):.2f} mm; per frame 1..{later} corner mm "
                  + " ".join(f"{e:.2f}" for e in c) + "; max |dt| mm "
                  + " ".join(f"{e[0]:.2f}" for e in p) + "; max |dangle| rad "
                  + " ".join(f"{e[1]:.4f}" for e in p))
    ratio = min(results["RIDIzove"]) / min(results["elastix"])
    print(f"per-frame time ratio RIDIzove / elastix at one thread: {ratio:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

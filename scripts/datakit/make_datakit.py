#!/usr/bin/python3
"""Writes the data kit (models/, nii/, assets/) into the given directory."""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

from datakit import onnx_build, test_models  # noqa: E402


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, type=pathlib.Path, help="directory beside the executable")
    args = parser.parse_args(argv)
    out = args.out
    testing = out / "models" / "testing"
    onnx_build.save(test_models.add_model(), testing / "add.onnx")
    onnx_build.save(test_models.grid_sample_probe(), testing / "grid_sample_probe.onnx")
    return 0


if __name__ == "__main__":
    sys.exit(main())

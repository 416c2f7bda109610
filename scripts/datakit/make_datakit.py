#!/usr/bin/python3
"""Writes the data kit into the directory beside the executable.

Layout (paths relative to --out): models/ (stand-in ONNX models), nii/ and
assets/ (templates, masks, atlases at the program's built-in paths) and demo/
(simulated PET with known truth). Sources: Debian's mricron-data (Colin-27 and
AAL). Deterministic; regenerate rather than edit.
"""

import argparse
import json
import pathlib
import sys

import numpy as np

# The build runs this from the source tree: leave no bytecode caches there.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

from datakit import anatomy, brain_truth, decouple_models, defacing, demo, grids, masks, onnx_build, pet  # noqa: E402
from datakit import motion  # noqa: E402
from datakit import registration_models as reg  # noqa: E402
from datakit import template_metrics, templates, test_models  # noqa: E402
from datakit import decouple_test_models  # noqa: E402

CENTILOID_FBP = (175.4, -182.3)


def write_models(out, manifest):
    models = {
        "models/registration/rigid.onnx": (reg.rigid_centroid(), "stand-in rigid model (intensity centroid)"),
        "models/registration/affine_voxelmorph.onnx": (
            reg.affine_voxelmorph_silhouette(), "stand-in affine VoxelMorph (affine fitted to the head silhouette)"),
        "models/registration/affine_voxelmorph_benchmark.onnx": (
            reg.affine_voxelmorph_benchmark(), "benchmark-size affine VoxelMorph, random fixed weights"),
        "models/decouple/abeta.onnx": (decouple_models.decoupler("abeta"), "stand-in abeta decoupling model"),
        "models/decouple/tau.onnx": (decouple_models.decoupler("tau"), "stand-in tau decoupling model"),
        "models/testing/rigid_constant.onnx": (reg.rigid_constant(), "test model: ac 0.5, pa +y, is +z"),
        "models/testing/affine_voxelmorph_identity.onnx": (
            reg.affine_voxelmorph_identity(), "test model: warped = input_raw, inverse_warped = template_image"),
        "models/testing/affine_voxelmorph_forward_only.onnx": (
            reg.affine_voxelmorph_identity(with_template_image=False, with_inverse=False),
            "test model: identity, no template_image, no inverse_warped"),
        "models/testing/affine_voxelmorph_no_inverse_output.onnx": (
            reg.affine_voxelmorph_identity(with_inverse=False), "test model: template_image but no inverse_warped"),
        "models/testing/affine_voxelmorph_no_template_image.onnx": (
            reg.affine_voxelmorph_identity(with_template_image=False),
            "test model: inverse_warped (= template) but no template_image input"),
        "models/testing/affine_voxelmorph_collapsed_inverse.onnx": (
            reg.affine_voxelmorph_identity(collapse_inverse=True),
            "test model: inverse_warped sums the channels into one"),
        "models/testing/add.onnx": (test_models.add_model(), "test model: sum = a + b, copy = a"),
        "models/testing/grid_sample_probe.onnx": (test_models.grid_sample_probe(), "test model: 5-D GridSample"),
    }
    models.update(decouple_test_models.build())
    for path, (model, text) in models.items():
        onnx_build.save(model, out / path)
        manifest[path] = text


def save(out, manifest, path, array, affine, text, **kwargs):
    grids.save(array, affine, out / path, **kwargs)
    manifest[path] = text


def build(out):
    manifest = {}
    write_models(out, manifest)

    a = anatomy.Anatomy()
    scans = {tracer: pet.scanner_image(a, tracer) for tracer in pet.TRACERS}
    cropped = {t: grids.resample(img, a.affine, grids.CROP_SHAPE, grids.CROPPED_AFFINE) for t, img in scans.items()}
    padded = {t: grids.resample(scans[t], a.affine, grids.PADDED_SHAPE, grids.PADDED_AFFINE) for t in demo.CASES}

    region_masks = masks.cropped_masks(a)
    for path, mask in region_masks.items():
        save(out, manifest, path, mask, grids.CROPPED_AFFINE, "stand-in region mask (Colin-27/AAL)", dtype=np.uint8)
    brain = masks.padded_brain_mask(a)
    save(out, manifest, masks.BRAIN_MASK, brain, grids.PADDED_AFFINE, "brain mask (Colin-27 intracranial: brain and CSF), padded grid",
         dtype=np.uint8)
    save(out, manifest, masks.APARC_ASEG, masks.padded_aparc_aseg(a), grids.PADDED_AFFINE,
         "stand-in aparc+aseg labels from AAL, padded grid", dtype=np.int16)

    save(out, manifest, templates.PADDED_TEMPLATE, templates.padded_template(padded), grids.PADDED_AFFINE,
         "stand-in padded template (simulated amyloid PET)")
    save(out, manifest, templates.ADNI_TEMPLATE, templates.adni_grid(), grids.ADNI_AFFINE,
         "ADNI PET Core grid (160x160x96, 1.5 mm)", dtype=np.uint8)
    fill_templates = templates.fill_states(cropped, region_masks, grids.crop(brain))
    for path, array in fill_templates.items():
        save(out, manifest, path, array, grids.CROPPED_AFFINE, "stand-in fill-states normal map")
    load_templates = templates.abeta_load(cropped, region_masks)
    for path, array in load_templates.items():
        save(out, manifest, path, array, grids.CROPPED_AFFINE, "stand-in Abeta load template")
    index_templates = templates.abeta_index(cropped)
    for path, array in index_templates.items():
        save(out, manifest, path, array, grids.CROPPED_AFFINE, "stand-in Abeta index template")

    template_metrics.write_configs(out, manifest)
    truth = write_demo(out, manifest, a, scans, cropped, region_masks, load_templates, index_templates)
    template_metrics.add_fill_states_truth(truth, cropped, region_masks, fill_templates)
    truth["native_masks"] = defacing.native_masks(a, brain, lambda path, array, text: save(
        out, manifest, path, array, demo.native_affine(), text, dtype=np.uint8, code=1))
    truth[brain_truth.TRUTH_KEY] = brain_truth.build(a, masks.padded_aparc_aseg(a), brain)
    (out / demo.TRUTH_FILE).write_text(json.dumps(truth, indent=2) + "\n")
    manifest[demo.TRUTH_FILE] = "truth of the demo images"
    (out / "datakit_manifest.json").write_text(json.dumps(manifest, indent=2, sort_keys=True) + "\n")


# CenTauRz sub-regions: mask and the built-in FTP slope and intercept.
CENTAURZ_FTP = {
    "mesial_temporal": ("assets/nii/centaurz/Mesial_CenTauR.nii.gz", 10.42, -12.11),
    "meta_temporal": ("assets/nii/centaurz/Meta_CenTauR.nii.gz", 12.95, -15.37),
    "temporo_parietal": ("assets/nii/centaurz/TP_CenTauR.nii.gz", 13.75, -15.92),
    "frontal": ("assets/nii/centaurz/Frontal_CenTauR.nii.gz", 11.61, -13.01),
}


def write_case(out, manifest, a, case, seed, scans, cropped):
    """The template-space (noisy and noiseless) and native copies of one case."""
    rng = np.random.default_rng(seed)
    files = {
        "template": demo.TEMPLATE_FILE.format(case=case),
        "template_noiseless": demo.NOISELESS_FILE.format(case=case),
        "native": demo.NATIVE_FILE.format(case=case),
    }
    save(out, manifest, files["template_noiseless"], cropped[case], grids.CROPPED_AFFINE,
         "demo PET, template space, noiseless")
    save(out, manifest, files["template"], pet.add_noise(cropped[case], rng), grids.CROPPED_AFFINE,
         "demo PET, template space")
    native = pet.add_noise(demo.scanner_image(scans[case], a.affine), rng)
    save(out, manifest, files["native"], native, demo.native_affine(), "demo PET, native scanner space", code=1)
    return files


def tau_truth(noiseless, region_masks):
    reference = pet.mean_in(noiseless, region_masks["nii/voi_CerebGry_tau_2mm.nii"])
    truth = {"suvr_centaur": pet.mean_in(noiseless, region_masks["nii/CenTauR.nii"]) / reference,
             "suvr_regions": {}, "centaurz_ftp_regions": {}}
    for region, (mask, slope, intercept) in CENTAURZ_FTP.items():
        suvr = pet.mean_in(noiseless, region_masks[mask]) / reference
        truth["suvr_regions"][region] = suvr
        truth["centaurz_ftp_regions"][region] = slope * suvr + intercept
    return truth


def write_demo(out, manifest, a, scans, cropped, region_masks, load_templates, index_templates):
    ctx = region_masks["nii/voi_ctx_2mm.nii"]
    whole_cb = region_masks["nii/voi_WhlCbl_2mm.nii"]
    cb_gray = region_masks["nii/voi_CerebGry_2mm.nii"]
    truth = {"cases": {}}
    for number, case in enumerate(demo.CASES):
        files = write_case(out, manifest, a, case, demo.NOISE_SEED + number, scans, cropped)
        noiseless = cropped[case]
        suvr_wc = pet.mean_in(noiseless, ctx) / pet.mean_in(noiseless, whole_cb)
        ns, k = templates.fit_abeta_load(noiseless, load_templates[templates.ABETA_NS],
                                         load_templates[templates.ABETA_K], whole_cb)
        truth["cases"][case] = {
            "files": files,
            "suvr_ctx_whole_cerebellum": suvr_wc,
            "suvr_ctx_cerebellar_gray": pet.mean_in(noiseless, ctx) / pet.mean_in(noiseless, cb_gray),
            "centiloid_fbp": CENTILOID_FBP[0] * suvr_wc + CENTILOID_FBP[1],
            "abeta_load": {"NS": ns, "Abeta_load": k},
            "abeta_index_AV45": templates.abeta_index_value(noiseless, index_templates),
        }
    files = write_case(out, manifest, a, demo.TAU_CASE, demo.NOISE_SEED + len(demo.CASES), scans, cropped)
    truth["cases"][demo.TAU_CASE] = {"files": files, **tau_truth(cropped[demo.TAU_CASE], region_masks)}
    truth["native_template_to_scanner_ras"] = demo.template_to_scanner().tolist()

    rng = np.random.default_rng(demo.NOISE_SEED + 100)
    frames = [pet.add_noise(demo.scanner_image(scans["amyloid_positive"], a.affine, shift), rng, relative=0.08)
              for shift in demo.FRAME_SHIFTS_RAS]
    save(out, manifest, demo.DYNAMIC_FILE, np.stack(frames, axis=3), demo.native_affine(),
         "demo 4-D PET with known head motion", code=1)
    truth["dynamic"] = {
        "file": demo.DYNAMIC_FILE,
        "frames": len(frames),
        "head_shift_ras_mm": [list(s) for s in demo.FRAME_SHIFTS_RAS],
        "head_shift_lps_mm": [[-s[0], -s[1], s[2]] for s in demo.FRAME_SHIFTS_RAS],
    }

    save(out, manifest, demo.SMALL_NIFTI1, demo.small_volume(demo.SMALL_SHAPE), demo.SMALL_AFFINE,
         "small NIfTI-1 file", code=1)
    save(out, manifest, demo.SMALL_NIFTI2, demo.small_volume(demo.SMALL_SHAPE), demo.SMALL_AFFINE,
         "small NIfTI-2 file", code=1, nifti2=True)
    save(out, manifest, demo.SMALL_NIFTI2_4D, demo.small_volume(demo.SMALL_SHAPE_4D), demo.SMALL_AFFINE,
         "small 4-D NIfTI-2 file", code=1, nifti2=True)
    truth["small_nifti"] = {
        "files": [demo.SMALL_NIFTI1, demo.SMALL_NIFTI2, demo.SMALL_NIFTI2_4D],
        "value": "100*x + 10*y + z (+ 1000*t)",
        "affine_ras": demo.SMALL_AFFINE.tolist(),
    }
    truth["motion"] = motion.write(out, manifest, scans["amyloid_positive"], a.affine, scans[motion.OTHER_HEAD_TRACER])
    return truth


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=pathlib.Path, help="directory beside the executable")
    args = parser.parse_args(argv)
    build(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())

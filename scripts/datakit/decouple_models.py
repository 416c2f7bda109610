"""Stand-in decoupling models (input "PET" on the ADNI PET Core grid).

The image arrives scaled by its reference region, so values are SUVr-like.
The stand-in splits it at a tracer-specific level into a non-specific part
("stripped_AD_images_cal") and a specific part ("stripped_component_cal"),
maps the specific part to a voxel probability, and summarises the specific
part as a score and an overall probability.
"""

import numpy as np

from .onnx_build import Graph, float_info

ADNI_GRID = (160, 160, 96)
MAP_OUTPUTS = ("stripped_AD_images_cal", "stripped_component_cal", "AD_prob_map_cal")
SCALAR_OUTPUTS = ("AD_prob", "ADAD_scores_cal")

# Per modality: SUVr above which uptake counts as specific, the brain cut-off
# (SUVr) for the score's average, the probability map's slope, the score at
# which the overall probability is one half and that probability's gain.
# On the demo amyloid PET the abeta score is about 0.33 (negative) and 0.65
# (positive); a normal tau PET scores about 0.
SETTINGS = {
    "abeta": dict(level=1.0, brain=0.5, slope=8.0, midpoint=0.5, gain=20.0),
    "tau": dict(level=1.15, brain=0.5, slope=10.0, midpoint=0.05, gain=100.0),
}


def decoupler(modality):
    s = SETTINGS[modality]
    g = Graph()
    pet = "PET"
    specific = g.node("Relu", [g.node("Sub", [pet, g.const(s["level"])])], "stripped_component_cal")
    g.node("Sub", [pet, specific], "stripped_AD_images_cal")
    g.node("Sigmoid", [g.node("Mul", [specific, g.const(s["slope"])])], "AD_prob_map_cal_raw")
    # Sigmoid(0) is one half; rescale so that no specific uptake means probability 0.
    g.node("Mul", [g.node("Sub", ["AD_prob_map_cal_raw", g.const(0.5)]), g.const(2.0)], "AD_prob_map_cal")
    brain = g.node("Cast", [g.node("Greater", [pet, g.const(s["brain"])])], to=1)
    inside = g.node("Max", [g.node("ReduceSum", [brain], keepdims=0), g.const(1.0)])
    score = g.node("Div", [g.node("ReduceSum", [g.node("Mul", [specific, brain])], keepdims=0), inside])
    g.node("Reshape", [score, g.ints([1])], "ADAD_scores_cal")
    logit = g.node("Mul", [g.node("Sub", [score, g.const(s["midpoint"])]), g.const(s["gain"])])
    g.node("Reshape", [g.node("Sigmoid", [logit]), g.ints([1])], "AD_prob")
    outputs = [float_info(name, [1, 1, *ADNI_GRID]) for name in MAP_OUTPUTS]
    outputs += [float_info(name, [1]) for name in SCALAR_OUTPUTS]
    return g.model([float_info("PET", [1, 1, *ADNI_GRID])], outputs, f"decouple_{modality}",
                   f"Stand-in {modality} decoupling model.")

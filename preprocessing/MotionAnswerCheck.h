#pragma once

#include "preprocessing/MotionMetric.h"

#include <itkEuler3DTransform.h>

#include <optional>
#include <string>

// Whether the motion corrector can stand behind the position it registered a
// frame at: checks that only refuse, and never change an answer's numbers.
namespace Pipeline::Preprocessing::MotionAnswerCheck {

using Frame = MotionMetric::Frame;
using Transform = itk::Euler3DTransform<double>;
using HeadPoints = MotionMetric::Metric::VirtualPointSetType;

// Voxel centres of frame 0 brighter than its mean: the head.
HeadPoints::Pointer headPointsOf(const Frame* reference);

// What makes `answer` (a transform taking frame 0's points onto the moving
// frame, registered from `start`) one the corrector cannot stand behind, in
// words that end a "Motion correction of frame N failed: " line, or nothing.
std::optional<std::string> failure(const Frame* fixed, const Frame* moving, const HeadPoints* head,
                                   const Transform* answer, const Transform* start);

// Of two answers registered from two starts, the one the corrector can stand
// behind: `first` when they lie within `edge` mm of each other (the mean over
// the head), otherwise the one the frames agree on clearly better when it
// passes failure(); null when neither can be told right.
const Transform* agreedAnswer(const Frame* fixed, const Frame* moving, const HeadPoints* head, const Transform* first,
                              const Transform* second, const Transform* start, double edge);

// What makes `answer` one the corrector cannot stand behind when set beside
// `reverse`, frame 0 registered onto the moving frame from where `answer` puts
// it (a transform taking the moving frame's points onto frame 0): where the
// two, one undoing the other, take the head more than a voxel edge (`edge` mm)
// apart, and the frames agree at least as well where `reverse` ended as where
// it started, the frames do not show their motion clearly enough to tell it.
// Words that end a "Motion correction of frame N failed: " line, or nothing.
std::optional<std::string> reverseFailure(const Frame* fixed, const Frame* moving, const HeadPoints* head,
                                          const Transform* answer, const Transform* reverse, double edge);

// How far apart (mm, the mean over the head's points) two transforms take the
// head.
double meanDistanceOverHead(const HeadPoints* head, const Transform* a, const Transform* b);

}  // namespace Pipeline::Preprocessing::MotionAnswerCheck

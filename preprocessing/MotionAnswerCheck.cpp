#include "preprocessing/MotionAnswerCheck.h"

#include "common/ImageOps.h"
#include "preprocessing/MotionRegistrationPlan.h"

#include <itkImageMaskSpatialObject.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>

namespace Pipeline::Preprocessing::MotionAnswerCheck {
namespace {

// How many of the head's points of frame 0 a transform keeps inside the
// moving frame.
std::uint64_t headPointsInField(const HeadPoints* head, const Transform* transform, const Frame* moving)
{
    const auto count = head->GetNumberOfPoints();
    std::uint64_t inside = 0;
    for (HeadPoints::PointIdentifier i = 0; i < count; ++i) {
        itk::ContinuousIndex<double, 3> index;
        inside += moving->TransformPhysicalPointToContinuousIndex(transform->TransformPoint(head->GetPoint(i)), index);
    }
    return inside;
}

// How well the frames agree (mutual information, every voxel of frame 0 that
// both transforms keep inside the moving frame; higher is better) at each of
// two transforms: over the same voxels, so that neither gains by leaving part
// of the head out.
std::array<double, 2> agreementOverSharedOverlap(const Frame* fixed, const Frame* moving, const Transform* a,
                                                 const Transform* b)
{
    using Mask = itk::Image<unsigned char, 3u>;
    auto shared = Mask::New();
    shared->SetRegions(fixed->GetLargestPossibleRegion());
    shared->CopyInformation(fixed);
    shared->Allocate(true);
    for (itk::ImageRegionIteratorWithIndex<Mask> it(shared, shared->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
        Frame::PointType p;
        fixed->TransformIndexToPhysicalPoint(it.GetIndex(), p);
        itk::ContinuousIndex<double, 3> index;
        const bool inA = moving->TransformPhysicalPointToContinuousIndex(a->TransformPoint(p), index);
        it.Set(inA && moving->TransformPhysicalPointToContinuousIndex(b->TransformPoint(p), index) ? 1 : 0);
    }
    auto region = itk::ImageMaskSpatialObject<3u>::New();
    region->SetImage(shared);
    region->Update();
    std::array<double, 2> agreement{};
    const Transform* transforms[2] = {a, b};
    for (unsigned int i = 0; i < 2; ++i) {
        const Transform::Pointer transform = transforms[i]->Clone();
        const MotionMetric::Metric::Pointer metric = MotionMetric::make();
        metric->SetFixedImage(fixed);
        metric->SetMovingImage(moving);
        metric->SetMovingTransform(transform);
        metric->SetFixedImageMask(region);
        metric->Initialize();
        agreement[i] = -metric->GetValue();
    }
    return agreement;
}

// Checks of an answer, measured on series with known motion
// (bench/motion_registrable_series.py) where right and wrong answers differ.
// Mutual information can rise as the frames' overlap shrinks: on small fields,
// and where a bent slope led the search, it slid frames 28 to 72 mm off,
// keeping 27 to 46 percent of frame 0's head inside the moving frame; right
// answers kept 69 percent and more, except true moves of more than half the
// field (a 32 mm slab moved 17 mm keeps 45 to 47 percent). An answer that
// keeps under half the head must show it is such a move:
// - the head it keeps must be as large as the smallest frame the plan
//   registers (a crop moved 20 mm of its 32 mm kept 10 percent, 200 voxels,
//   and came out with a turn of 9 degrees that was not there);
// - it must keep at least a quarter of the head. Frames that show different
//   parts of the head have a move that lines up the sliver they share: the
//   kit's native PET given as its lower and upper halves, in either order and
//   for each of its three tracers, was answered or refused keeping 0.6 to 1.8
//   percent of the head (one slice of 38 in common), a frame sharing 4 of its
//   38 slices with frame 0 kept 15 percent; the true moves that keep least
//   kept 45 percent (the slab) and 53 to 73 percent (crops of the kit's motion
//   series moved 21 mm, a third to a half of their field). A quarter lies
//   between, half the least true move;
// - over the voxels it shares with the start, the frames must agree at least
//   this many times as well as at the start: answers that slid agreed there
//   at most 1.06 times as well, true large moves 2.1 times and more. Frames
//   of different parts agree over their sliver 1.5 to 3.8 times as well (two
//   neighbouring slices of one head), which is why the share above is needed.
constexpr double kLeastHeadShareInField = 0.5;
constexpr double kLeastHeadShareInCommon = 0.25;
constexpr double kLeastAgreementGainOfALargeMove = 2.0;

// Answers from two starts that lie more than a voxel edge apart: the frames
// agree on a right one (over the voxels both keep in view) 2.3 to 18.6 times
// as well as on the other start's wrong one (crops of the kit's motion series
// moved 21 mm, which the start from where the frame lies cannot reach); where
// neither was right (the bench's 32 mm crops at the top and side of the head,
// kit crops that neither start brought within 8 mm), 0.8 to 1.97 times, and
// once 2.18 times for an answer 4.2 mm off on voxels of 4 mm.
constexpr double kLeastAgreementLeadOfAStart = 2.0;

// Noisy crops of the head's edge came out several voxel edges off with both
// starts agreeing, keeping 70 to 90 percent of the head, and the frames
// agreeing on them as well as on right answers. What told them apart: frame 0
// registered onto the frame from where the answer puts it. On the bench's 200
// noisy crops of 20 to 64 mm at the edges of the head (8 or 30 counts per SUV
// per cubic mm, uptake changing between frames;
// bench/motion_registrable_series.py --only edge), each of the 9 series
// answered beyond max(2x elastix, one voxel edge) had a frame that came back
// 1.4 to 6.9 voxel edges from its answer; frames within that bound came back
// 0.2 voxel edges away at the median, and 30 of the 139 series within it had
// a frame further than one (18 of them 2 mm and more off the truth). Of the
// crops of 32 to 64 mm whose uptake changes between frames (--only uptake),
// 4 of 18 answered within the bound came back 1.2 to 1.8 voxel edges away
// (3.5 to 4.8 mm off the truth) and are refused; the slab moved 17 mm came
// back within 0.05. One voxel edge, the finest step the frames show, lies
// under the least wrong answer's 1.4: a noisy crop is refused rather than
// answered wrong.
constexpr double kMostReverseDisagreementInEdges = 1.0;
// Frame 0 registered onto a noise-free 32 mm crop at the back of the head
// (--only crop), whose answer was 0.08 mm off, slid 14.8 mm to where the
// frames agreed 0.08 times as well as where it started; where it came back
// further than a voxel edge on the noisy crops, they agreed there 0.96 to 5.5
// times as well (wrong answers 1.002 and more). Under half marks a slide.
constexpr double kLeastReverseAgreementShare = 0.5;

}  // namespace

HeadPoints::Pointer headPointsOf(const Frame* reference)
{
    const auto region = reference->GetLargestPossibleRegion();
    const double mean = Common::image::wholeImageMean(reference);
    auto points = HeadPoints::New();
    HeadPoints::PointIdentifier id = 0;
    for (itk::ImageRegionConstIteratorWithIndex<Frame> it(reference, region); !it.IsAtEnd(); ++it) {
        if (it.Get() > mean) {
            Frame::PointType p;
            reference->TransformIndexToPhysicalPoint(it.GetIndex(), p);
            points->SetPoint(id++, p);
        }
    }
    return points;
}

double meanDistanceOverHead(const HeadPoints* head, const Transform* a, const Transform* b)
{
    const auto count = head->GetNumberOfPoints();
    double sum = 0.0;
    for (HeadPoints::PointIdentifier i = 0; i < count; ++i) {
        sum += a->TransformPoint(head->GetPoint(i)).EuclideanDistanceTo(b->TransformPoint(head->GetPoint(i)));
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

std::optional<std::string> failure(const Frame* fixed, const Frame* moving, const HeadPoints* head,
                                   const Transform* answer, const Transform* start)
{
    const auto count = head->GetNumberOfPoints();
    const std::uint64_t kept = headPointsInField(head, answer, moving);
    if (static_cast<double>(kept) >= kLeastHeadShareInField * static_cast<double>(count)) {
        return std::nullopt;
    }
    const std::string found = "the registration kept " + std::to_string(kept) + " of frame 0's " +
                              std::to_string(count) + " head voxels in the field of view";
    if (kept < MotionRegistrationPlan::kLeastFrameVoxels) {
        return found + ", and at least " + std::to_string(MotionRegistrationPlan::kLeastFrameVoxels) +
               " are needed to register";
    }
    if (static_cast<double>(kept) < kLeastHeadShareInCommon * static_cast<double>(count)) {
        return found + ", under a quarter: the frames show different parts of the head, with only a sliver in common";
    }
    const auto [atAnswer, atStart] = agreementOverSharedOverlap(fixed, moving, answer, start);
    if (atAnswer < kLeastAgreementGainOfALargeMove * atStart) {
        return found + ", and where the frames still overlap they agree no better there than at the start";
    }
    return std::nullopt;
}

std::optional<std::string> reverseFailure(const Frame* fixed, const Frame* moving, const HeadPoints* head,
                                          const Transform* answer, const Transform* reverse, double edge)
{
    auto undone = Transform::New();
    if (!reverse->GetInverse(undone)) {
        return std::string("registered the other way, frame 0 onto the frame, the position found could not be undone");
    }
    const double apart = meanDistanceOverHead(head, answer, undone);
    const double most = kMostReverseDisagreementInEdges * edge;
    if (apart <= most) {
        return std::nullopt;
    }
    // A registration the other way that ended where the frames agree far
    // worse than where it started slid off, and tells nothing of the answer.
    auto answerUndone = Transform::New();
    if (answer->GetInverse(answerUndone)) {
        const auto [atEnd, atStart] = agreementOverSharedOverlap(moving, fixed, reverse, answerUndone);
        if (atEnd < kLeastReverseAgreementShare * atStart) {
            return std::nullopt;
        }
    }
    std::ostringstream found;
    found.precision(2);
    found << std::fixed << "registered the other way, frame 0 onto the frame, it came out " << apart
          << " mm from the frame's answer, more than a voxel edge (" << most
          << " mm): the frames are too noisy, or show too little of the head, to tell its motion";
    return found.str();
}

const Transform* agreedAnswer(const Frame* fixed, const Frame* moving, const HeadPoints* head, const Transform* first,
                              const Transform* second, const Transform* start, double edge)
{
    const double apart = meanDistanceOverHead(head, first, second);
    if (apart <= edge) {
        return first;
    }
    const auto [atFirst, atSecond] = agreementOverSharedOverlap(fixed, moving, first, second);
    const Transform* better = atFirst >= atSecond ? first : second;
    const double worse = std::min(atFirst, atSecond);
    if (std::max(atFirst, atSecond) < kLeastAgreementLeadOfAStart * worse || worse < 0.0) {
        return nullptr;
    }
    return failure(fixed, moving, head, better, start) ? nullptr : better;
}

}  // namespace Pipeline::Preprocessing::MotionAnswerCheck

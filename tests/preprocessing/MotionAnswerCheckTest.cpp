#include "preprocessing/MotionAnswerCheck.h"

#include "MotionSeries.h"
#include "MotionTruth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace Check = Pipeline::Preprocessing::MotionAnswerCheck;
using Check::Frame;
using Check::Transform;

// Two frames of the phantom head on a 96 mm field of 40 voxels per axis, the
// head in frame 1 moved by `shift` mm along `axis`.
struct TwoFrames {
    Frame::Pointer fixed;
    Frame::Pointer moving;
    Check::HeadPoints::Pointer head;
};

TwoFrames twoFrames(unsigned int axis, double shift, unsigned long size = 40)
{
    std::vector<MotionSeries::Motion> motions(2);
    motions[1].translation[axis] = shift;
    const auto series = MotionSeries::make(motions, MotionSeries::centredGrid({{size, size, size}}, 96.0 / size));
    TwoFrames frames{MotionTruth::frameOf(series, 0), MotionTruth::frameOf(series, 1), nullptr};
    frames.head = Check::headPointsOf(frames.fixed);
    return frames;
}

// A shift of `shift` mm along `axis`, turning about the field's centre.
Transform::Pointer shiftBy(unsigned int axis, double shift)
{
    auto transform = Transform::New();
    Transform::OutputVectorType translation(0.0);
    translation[axis] = shift;
    transform->SetTranslation(translation);
    return transform;
}

// Each way an answer is refused, and the answers that stand, on frames whose
// motion is known: the answer is the truth or a slide, the start where the
// frame lies. Each refusal names what was found.
TEST(MotionAnswerCheck, RefusesWhatCannotBeToldFromAMoveAndKeepsTrueMoves)
{
    const std::string kept = "the registration kept ";
    struct Case {
        std::string what;
        double moved;   // mm along z, the truth
        double answer;  // mm along z
        unsigned long size;
        std::string text;  // empty: the answer stands
    };
    const Case cases[] = {
        {"still frame, answered where it lies", 0.0, 0.0, 40, ""},
        {"a true move keeping a third of the head", 56.0, 56.0, 40, ""},
        {"a slide keeping a third of the head of a frame that did not move", 0.0, 56.0, 40,
         ", and where the frames still overlap they agree no better there than at the start"},
        {"frames that share a sliver of the head", 68.0, 68.0, 40,
         ", under a quarter: the frames show different parts of the head, with only a sliver in common"},
        {"a slide keeping too few voxels to register", 0.0, 64.0, 16, ", and at least 1000 are needed to register"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TwoFrames frames = twoFrames(2, c.moved, c.size);
        const auto answer = shiftBy(2, c.answer);
        const std::optional<std::string> failure =
            Check::failure(frames.fixed, frames.moving, frames.head, answer, shiftBy(2, 0.0));
        if (c.text.empty()) {
            EXPECT_FALSE(failure) << *failure;
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->rfind(kept, 0), 0u) << *failure;
        EXPECT_NE(failure->find(" head voxels in the field of view" + c.text), std::string::npos) << *failure;
        EXPECT_EQ(failure->substr(failure->size() - c.text.size()), c.text);
    }
}

// Where two starts came out more than a voxel edge apart, the answer the
// frames agree on twice as well as on the other is taken, from either start;
// where they agree on both alike, neither is; answers within a voxel edge of
// each other keep the first.
TEST(MotionAnswerCheck, OfTwoStartsTakesTheAnswerTheFramesAgreeOnClearlyBetter)
{
    const TwoFrames frames = twoFrames(0, 20.0);
    const auto truth = shiftBy(0, 20.0);
    const auto still = shiftBy(0, 0.0);
    const auto near = shiftBy(0, 21.0);
    const auto over = shiftBy(1, 12.0);
    const auto under = shiftBy(1, -12.0);
    struct Case {
        std::string what;
        const Transform* first;
        const Transform* second;
        const Transform* taken;
    };
    const Case cases[] = {
        {"the first start right", truth, still, truth},
        {"the second start right", still, truth, truth},
        {"neither right", over, under, nullptr},
        {"within a voxel edge", near, truth, near},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Check::agreedAnswer(frames.fixed, frames.moving, frames.head, c.first, c.second, still, 2.4),
                  c.taken);
    }
}

// Frame 0 registered onto the frame must come back within a voxel edge of the
// answer (mean over the head) for the answer to stand, unless it slid off to
// where the frames agree far worse than where it started (here 15 mm past the
// frame's true move of 6 mm).
TEST(MotionAnswerCheck, RefusesAnAnswerTheRegistrationTheOtherWayDoesNotComeBackTo)
{
    const auto frames = twoFrames(0, 6.0);
    const double edge = 96.0 / 40;
    const auto failure = [&](double answered, double reversed) {
        return Check::reverseFailure(frames.fixed, frames.moving, frames.head, shiftBy(0, answered),
                                     shiftBy(0, -reversed), edge);
    };
    EXPECT_FALSE(failure(6.0, 6.0));
    EXPECT_FALSE(failure(6.0, 6.0 + 0.9 * edge));
    EXPECT_FALSE(failure(6.0, 6.0 + 15.0));  // slid off a right answer
    const auto wrong = failure(6.0 + 1.5 * edge, 6.0);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(*wrong, "registered the other way, frame 0 onto the frame, it came out 3.60 mm from the frame's "
                      "answer, more than a voxel edge (2.40 mm): the frames are too noisy, or show too little of the "
                      "head, to tell its motion");
}

}  // namespace

#include "preprocessing/MotionMetric.h"

#include <itkMultiThreaderBase.h>

namespace Pipeline::Preprocessing::MotionMetric {

// The library's Mattes metric adds the derivative sums of its work units in
// whatever order they finish, so that the last digits of the answer changed
// from run to run on more than one thread. It splits its work into as many
// units as the library's default thread count when it is made: made while that
// count is one, it adds alike in every run, and gives the same answer as a run
// on one thread. The filters of the registration keep the default.
Metric::Pointer make()
{
    const itk::ThreadIdType threads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
    Metric::Pointer metric;
    try {
        metric = Metric::New();
    } catch (...) {
        itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
        throw;
    }
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
    metric->SetNumberOfHistogramBins(50);
    return metric;
}

}  // namespace Pipeline::Preprocessing::MotionMetric

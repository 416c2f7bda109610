#pragma once

namespace Common::memory {

// Lets the C library keep the memory of freed image buffers and tensors for
// the next ones instead of handing each back to the kernel: every step of a
// run allocates buffers of a few megabytes, and a buffer freshly mapped from
// the kernel costs a page fault and a zero fill per page on first use. Call
// once at start-up, before the first large allocation. Changes no result.
void keepFreedBuffersForReuse();

// Hands the free memory kept so far back to the kernel; between the images of
// a batch, so that one image's layout of the heap does not add to the next's.
void returnFreedBuffers();

}  // namespace Common::memory

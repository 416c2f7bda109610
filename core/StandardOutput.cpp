/*
 * Flushes before testing the stream, since buffered text can fail only when written out.
 */
#include "core/StandardOutput.h"

#include <iostream>

namespace Pipeline::Console {

bool standardOutputFailed()
{
    std::cout.flush();
    return !std::cout;
}

}  // namespace Pipeline::Console

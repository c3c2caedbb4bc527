#pragma once
// Between output_file.cpp and the systems' output files: whether the write about to be made is
// the one a test asked to fail (failOutputWriteAfter).

namespace terv::platform {

bool outputWriteFaulted();

}  // namespace terv::platform

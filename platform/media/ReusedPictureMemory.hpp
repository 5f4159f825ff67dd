#pragma once

// Memory for the large working pictures that reading a camera frame makes and drops again (the
// paper's level, the threshold's ink...). Each frame needs the same pictures at the same sizes;
// had each come fresh from the heap, the system would hand over and zero fresh pages for them
// every frame (the heap gives pages back when a frame's pictures are freed), which took a third
// or more of a busy frame's time in a host that allocates little between frames. Freed, such a
// picture's memory is kept by the thread that freed it, up to a bound, for the next picture of
// that size made on it.

#include <cstddef>

#include <opencv2/core.hpp>

namespace ostrel::platform {

// The most memory a thread keeps for pictures to come; pictures smaller than the least are not
// worth keeping, the heap serves them from memory it keeps itself.
inline constexpr std::size_t kReusedPictureMemoryPerThread = std::size_t(32) << 20;
inline constexpr std::size_t kLeastReusedPicture = std::size_t(64) << 10;

// An empty picture that, once made (by `create` or as any OpenCV function's output), takes its
// memory from what this thread keeps, and gives it back there when its last user lets go.
cv::Mat reusedPicture();

// How much memory the calling thread keeps now, in bytes.
std::size_t reusedPictureMemoryKeptForTesting();

}  // namespace ostrel::platform

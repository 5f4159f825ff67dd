#include "platform/media/ReusedPictureMemory.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ostrel::platform {

namespace {

// Each block starts with a header that holds its capacity, so that a block may serve a picture a
// little smaller than the one it was made for; the data after it stays aligned as OpenCV's own.
constexpr std::size_t kHeader = 64;

// A block is handed out for a picture that fills at least this share of it.
constexpr double kLeastFill = 0.75;

// Set once this thread's kept blocks are gone (at the thread's end): memory freed after that
// goes back to the heap.
thread_local bool threadKeepsNoMore = false;

struct KeptBlocks {
  std::vector<std::uint8_t*> blocks;  // each pointing at its header
  std::size_t bytes = 0;
  ~KeptBlocks() {
    for (std::uint8_t* block : blocks) cv::fastFree(block);
    threadKeepsNoMore = true;
  }
};

KeptBlocks& keptBlocks() {
  thread_local KeptBlocks kept;
  return kept;
}

std::size_t capacityOf(const std::uint8_t* block) { return *reinterpret_cast<const std::size_t*>(block); }

// Memory for `size` bytes: a kept block that fits, else a new one.
std::uint8_t* take(std::size_t size) {
  if (size >= kLeastReusedPicture && !threadKeepsNoMore) {
    KeptBlocks& kept = keptBlocks();
    auto best = kept.blocks.end();
    for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it) {
      const std::size_t capacity = capacityOf(*it);
      if (capacity >= size && double(size) >= kLeastFill * double(capacity) &&
          (best == kept.blocks.end() || capacity < capacityOf(*best))) {
        best = it;
      }
    }
    if (best != kept.blocks.end()) {
      std::uint8_t* block = *best;
      kept.bytes -= capacityOf(block);
      kept.blocks.erase(best);
      return block + kHeader;
    }
  }
  auto* block = static_cast<std::uint8_t*>(cv::fastMalloc(size + kHeader));
  *reinterpret_cast<std::size_t*>(block) = size;
  return block + kHeader;
}

void giveBack(std::uint8_t* data) {
  std::uint8_t* block = data - kHeader;
  const std::size_t capacity = capacityOf(block);
  if (capacity >= kLeastReusedPicture && !threadKeepsNoMore) {
    KeptBlocks& kept = keptBlocks();
    if (kept.bytes + capacity <= kReusedPictureMemoryPerThread) {
      kept.blocks.push_back(block);
      kept.bytes += capacity;
      return;
    }
  }
  cv::fastFree(block);
}

// OpenCV's own allocator for host memory, but with the memory taken and given back as above.
class ReusedMemoryAllocator final : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    std::size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) {
        if (data && step[i] != cv::Mat::AUTO_STEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= static_cast<std::size_t>(sizes[i]);
    }
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = data ? static_cast<uchar*>(data) : take(total);
    u->size = total;
    if (data) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
      giveBack(u->origdata);
      u->origdata = nullptr;
    }
    delete u;
  }
};

// Never destroyed: a picture may outlive every other static object.
const ReusedMemoryAllocator& allocator() {
  static const auto* made = new ReusedMemoryAllocator;
  return *made;
}

}  // namespace

cv::Mat reusedPicture() {
  cv::Mat picture;
  picture.allocator = const_cast<ReusedMemoryAllocator*>(&allocator());
  return picture;
}

std::size_t reusedPictureMemoryKeptForTesting() { return threadKeepsNoMore ? 0 : keptBlocks().bytes; }

}  // namespace ostrel::platform

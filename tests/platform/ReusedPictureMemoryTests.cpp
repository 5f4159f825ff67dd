#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/media/ReusedPictureMemory.hpp"

namespace ostrel::platform {
namespace {

// Makes a `rows` by `cols` grey picture through an OpenCV function, as the reader makes them.
cv::Mat madeByOpenCV(int rows, int cols) {
  const cv::Mat source(rows, cols, CV_8U, cv::Scalar(40));
  cv::Mat picture = reusedPicture();
  cv::threshold(source, picture, 20, 255, cv::THRESH_BINARY);
  return picture;
}

TEST(ReusedPictureMemoryTest, APictureFreedLeavesItsMemoryForTheNextOfItsSize) {
  const std::size_t before = reusedPictureMemoryKeptForTesting();
  const std::size_t bytes = 600 * 1000;
  const uchar* first = nullptr;
  {
    const cv::Mat picture = madeByOpenCV(600, 1000);
    EXPECT_EQ(picture.at<uchar>(599, 999), 255);
    first = picture.data;
    EXPECT_EQ(reusedPictureMemoryKeptForTesting(), before);
  }
  EXPECT_EQ(reusedPictureMemoryKeptForTesting(), before + bytes);

  struct Case {
    const char* name;
    int rows;
    bool takesTheFreedMemory;
  };
  for (const Case& c : {Case{"the same size", 600, true}, Case{"a little smaller", 500, true},
                        Case{"under three quarters of it", 400, false}, Case{"larger", 601, false}}) {
    SCOPED_TRACE(c.name);
    const std::size_t kept = reusedPictureMemoryKeptForTesting();
    const cv::Mat picture = madeByOpenCV(c.rows, 1000);
    EXPECT_EQ(picture.data == first, c.takesTheFreedMemory);
    EXPECT_EQ(reusedPictureMemoryKeptForTesting(), c.takesTheFreedMemory ? kept - bytes : kept);
  }
  // Of the blocks kept, a picture takes the one that fits it best; a view of it keeps it in use.
  const std::size_t kept = reusedPictureMemoryKeptForTesting();
  cv::Mat view;
  {
    cv::Mat picture = madeByOpenCV(600, 1000);
    ASSERT_EQ(picture.data, first);
    view = picture(cv::Rect(10, 10, 20, 20));
  }
  EXPECT_EQ(reusedPictureMemoryKeptForTesting(), kept - bytes);
  EXPECT_EQ(view.at<uchar>(0, 0), 255);
  view.release();
  EXPECT_EQ(reusedPictureMemoryKeptForTesting(), kept);

  // Small pictures are left to the heap.
  { const cv::Mat small = madeByOpenCV(100, 100); }
  EXPECT_EQ(reusedPictureMemoryKeptForTesting(), kept);
}

TEST(ReusedPictureMemoryTest, EachThreadKeepsNoMoreThanTheBound) {
  std::size_t keptThere = 0;
  std::thread([&] {
    {
      std::vector<cv::Mat> pictures;
      for (int i = 0; i < 40; ++i) pictures.push_back(madeByOpenCV(1024, 1024));
    }
    keptThere = reusedPictureMemoryKeptForTesting();
  }).join();
  EXPECT_LE(keptThere, kReusedPictureMemoryPerThread);
  EXPECT_GE(keptThere, kReusedPictureMemoryPerThread - (std::size_t(1) << 20));

  // Memory freed on another thread than the one it was made on is kept there; what a thread kept
  // is freed when it ends (the sanitizer build would report it lost otherwise).
  cv::Mat madeHere = madeByOpenCV(700, 1000);
  const std::size_t keptHere = reusedPictureMemoryKeptForTesting();
  std::thread([&] {
    madeHere.release();
    keptThere = reusedPictureMemoryKeptForTesting();
  }).join();
  EXPECT_EQ(keptThere, std::size_t(700 * 1000));
  EXPECT_EQ(reusedPictureMemoryKeptForTesting(), keptHere);
}

}  // namespace
}  // namespace ostrel::platform

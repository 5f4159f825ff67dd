// The glyph networks score a cell alike on every processor: the wider vector code some
// processors run gives the portable code's scores to the bit, so a frame reads the same
// wherever it is read.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/GlyphRows.hpp"
#include "platform/vision/MRZLineRecognizer.hpp"
#include "platform/vision/OCRBGlyphTemplates.hpp"
#include "testing/MRZPictureRenderer.hpp"
#include "testing/MRZTestData.hpp"

namespace ostrel::testing {
namespace {

// Cells cut from a turned, blurred and noisy zone, and rows of random features from tiny to
// large, some of them zero; scored all at once and in short runs that leave a batch unfilled.
TEST(GlyphScoresTest, EveryProcessorScoresACellAlike) {
  MRZPictureStyle style;
  style.rotationDegrees = 2;
  cv::Mat picture = renderMRZRegion(kTD3Passport, style);
  cv::GaussianBlur(picture, picture, cv::Size(), 0.8);
  cv::Mat grain(picture.size(), CV_8SC1);
  cv::RNG(11).fill(grain, cv::RNG::NORMAL, 0, 5);
  cv::add(picture, grain, picture, cv::noArray(), CV_8U);
  std::vector<cv::Mat> cells;
  for (const auto& row : platform::findGlyphRows(picture, platform::kOCRBPitchPerHeight)) {
    for (const cv::Mat& cell : row.cells) {
      if (!cell.empty()) cells.push_back(cell);
    }
  }
  ASSERT_GE(cells.size(), 60u);
  cv::RNG random(2024);
  for (const double spread : {1e-3, 0.1, 1.0, 50.0}) {
    for (int i = 0; i < 20; ++i) {
      cv::Mat features(1, platform::kGlyphFeatureCount, CV_32F);
      random.fill(features, cv::RNG::NORMAL, 0, spread);
      for (int p = 0; p < features.cols; p += 1 + i) features.at<float>(0, p) = 0;
      cells.push_back(features);
    }
  }
  for (const std::size_t run : {cells.size(), std::size_t{1}, std::size_t{3}, std::size_t{6}}) {
    int differing = 0;
    for (std::size_t first = 0; first < cells.size(); first += run) {
      const std::vector<cv::Mat> some(cells.begin() + first, cells.begin() + std::min(cells.size(), first + run));
      const auto scores = platform::glyphScoresForTesting(some);
      ASSERT_EQ(scores.used.size(), some.size() * 2 * platform::kOCRBGlyphCount);
      ASSERT_EQ(scores.portable.size(), scores.used.size());
      for (std::size_t i = 0; i < scores.used.size(); i += platform::kOCRBGlyphCount) {
        if (std::memcmp(&scores.used[i], &scores.portable[i], platform::kOCRBGlyphCount * sizeof(float)) != 0) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "of " << 2 * cells.size() << " networks' scores, in runs of " << run;
  }
}

}  // namespace
}  // namespace ostrel::testing

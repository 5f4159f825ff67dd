#include "platform/vision/GlyphRowSteps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/ReusedPictureMemory.hpp"

// The levels of a picture's print that its ink is told by: the paper's level around each pixel,
// the print's depth below it and how far that lies below its mean around the pixel.

namespace ostrel::platform::glyphrows {

namespace {

int oddAtLeast(int value, int minimum) {
  value = std::max(value, minimum);
  return value % 2 == 0 ? value + 1 : value;
}

// The greater and the lesser of two runs of levels, sixteen at a time where the processor can.
struct Greater {
  static constexpr std::uint8_t kNeutral = 0;
  static cv::v_uint8x16 of(const cv::v_uint8x16& a, const cv::v_uint8x16& b) { return cv::v_max(a, b); }
  static std::uint8_t of(std::uint8_t a, std::uint8_t b) { return std::max(a, b); }
};
struct Lesser {
  static constexpr std::uint8_t kNeutral = 255;
  static cv::v_uint8x16 of(const cv::v_uint8x16& a, const cv::v_uint8x16& b) { return cv::v_min(a, b); }
  static std::uint8_t of(std::uint8_t a, std::uint8_t b) { return std::min(a, b); }
};

// out[i] = Extreme::of(a[i], b[i]) for i < n; `out` overlaps neither. A run of sixteen or more
// ends on its last sixteen, which may overlap the ones before: a cell's patch is some 30 wide.
template <class Extreme>
void combine(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int n) {
  if (n < 16) {
    for (int i = 0; i < n; ++i) out[i] = Extreme::of(a[i], b[i]);
    return;
  }
  for (int i = 0;; i += 16) {
    if (i > n - 16) i = n - 16;
    cv::v_store(out + i, Extreme::of(cv::v_load(a + i), cv::v_load(b + i)));
    if (i == n - 16) return;
  }
}

// The extreme of `grey` over a `side` by `side` square (`side` odd) centred on each pixel, the
// square cut off at the picture's edges, as OpenCV's rectangle morphology gives it; in a few
// operations per pixel whatever the square's side, where OpenCV's take about the side's.
template <class Extreme>
void squareExtreme(const cv::Mat& grey, cv::Mat& out, int side) {
  const int reach = side / 2, width = grey.cols, height = grey.rows;
  // Along each row, over the row with `reach` neutral levels on either side: the extreme of runs
  // of 1, 2, 4... levels from each place, then of two such runs that together span the square.
  cv::Mat across = reusedPicture();
  across.create(height, width, CV_8U);
  const int padded = width + 2 * reach;
  std::vector<std::uint8_t> runs(static_cast<std::size_t>(padded)), longer(runs.size());
  for (int y = 0; y < height; ++y) {
    std::fill(runs.begin(), runs.end(), Extreme::kNeutral);
    std::copy_n(grey.ptr<std::uint8_t>(y), width, runs.begin() + reach);
    int run = 1;
    for (; 2 * run <= side; run *= 2) {
      combine<Extreme>(runs.data(), runs.data() + run, longer.data(), padded - run);
      runs.swap(longer);
    }
    combine<Extreme>(runs.data(), runs.data() + (side - run), across.ptr<std::uint8_t>(y), width);
  }
  // Down each column (van Herk and Gil-Werman), over the rows with `reach` neutral rows above and
  // below, cut into blocks of `side` rows: a square's rows span the end of one block (the
  // extreme from each row to its block's end) and the start of the next (from the block's start
  // to each row).
  const int rows = height + 2 * reach;
  const std::vector<std::uint8_t> neutral(static_cast<std::size_t>(width), Extreme::kNeutral);
  auto rowAt = [&](int y) {
    return y < reach || y >= reach + height ? neutral.data() : across.ptr<std::uint8_t>(y - reach);
  };
  cv::Mat toEnd = reusedPicture(), fromStart = reusedPicture();
  toEnd.create(rows, width, CV_8U);
  fromStart.create(rows, width, CV_8U);
  for (int start = 0; start < rows; start += side) {
    const int end = std::min(rows, start + side);
    std::copy_n(rowAt(start), width, fromStart.ptr<std::uint8_t>(start));
    for (int y = start + 1; y < end; ++y)
      combine<Extreme>(fromStart.ptr<std::uint8_t>(y - 1), rowAt(y), fromStart.ptr<std::uint8_t>(y), width);
    std::copy_n(rowAt(end - 1), width, toEnd.ptr<std::uint8_t>(end - 1));
    for (int y = end - 2; y >= start; --y)
      combine<Extreme>(toEnd.ptr<std::uint8_t>(y + 1), rowAt(y), toEnd.ptr<std::uint8_t>(y), width);
  }
  out.create(height, width, CV_8U);
  for (int y = 0; y < height; ++y) {
    combine<Extreme>(toEnd.ptr<std::uint8_t>(y), fromStart.ptr<std::uint8_t>(y + side - 1), out.ptr<std::uint8_t>(y),
                     width);
  }
}

}  // namespace

void closeSquare(const cv::Mat& grey, cv::Mat& closed, int side) {
  CV_Assert(grey.type() == CV_8UC1 && side >= 1 && side % 2 == 1 && grey.data != closed.data);
  // Where `grey` is a part of a larger picture (a frame's region), the raising looks past the
  // part's edges into the picture, as OpenCV's does; the lowering then works on the raised part
  // alone.
  const int reach = side / 2;
  cv::Size whole;
  cv::Point offset;
  grey.locateROI(whole, offset);
  const int left = std::min(reach, offset.x), top = std::min(reach, offset.y);
  const int right = std::min(reach, whole.width - offset.x - grey.cols);
  const int bottom = std::min(reach, whole.height - offset.y - grey.rows);
  cv::Mat around = grey;
  around.adjustROI(top, bottom, left, right);
  cv::Mat raised = reusedPicture();
  squareExtreme<Greater>(around, raised, side);
  squareExtreme<Lesser>(raised(cv::Rect(left, top, grey.cols, grey.rows)), closed, side);
}

// Ink as 255 on 0. A local mean threshold follows light that changes across the picture; the
// block spans a few character heights at the sizes a camera frame gives (or `block` pixels).
// The threshold is taken over the print's depth below the paper around it (the paper's level
// found by closing over three quarters of a block, wider than any stroke), not over the grey
// itself: a dark table beside the card's edge would otherwise pull the mean down there, and the
// line printed next to the edge (a card's last line) would lose its ink. Print lies `kInkMargin`
// levels below the mean around it, or `margins.clippedPaper` where the paper is clipped to white:
// under a glare the print, brightened with the paper, keeps only a few levels of its depth there.
// A margin that small on paper the camera still sees (a plain white page among it) takes the
// noise for ink. Faint print under the camera's noise (strokes some 20 levels deep, a few levels
// of noise on them) falls apart into pieces at the usual margin: the typical glyph height the
// rows are grouped by shrinks to a piece's, and the rows break up. A pixel beside ink that lies
// `margins.besideInk` levels below the mean is ink too (one step, not on from there): the gaps
// within a stroke close, while the noise's rare specks on plain paper grow by a pixel at most.
GlyphInkLevels::Levels inkLevels(const cv::Mat& grey, int block) {
  GlyphInkLevels::Levels levels;
  levels.block = block <= 0 ? binariseBlock(grey) : block;
  const int paperBlock = oddAtLeast(levels.block * 3 / 4, 3);
  const int meanBlock = oddAtLeast(levels.block, 3);
  levels.paper = reusedPicture();
  levels.depth = reusedPicture();
  levels.below = reusedPicture();
  cv::Mat flat = reusedPicture(), mean = reusedPicture();
  closeSquare(grey, levels.paper, paperBlock);
  cv::subtract(levels.paper, grey, levels.depth);
  // White where the paper is, and as much darker as the print lies below it.
  cv::subtract(cv::Scalar(255), levels.depth, flat);
  cv::boxFilter(flat, mean, CV_8U, cv::Size(meanBlock, meanBlock), cv::Point(-1, -1), true,
                cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
  cv::subtract(mean, flat, levels.below);
  return levels;
}

// The ink of `levels` at `margins`, as above.
cv::Mat binarise(const GlyphInkLevels::Levels& levels, InkMargins margins) {
  const cv::Mat& below = levels.below;
  cv::Mat binary = reusedPicture();
  cv::compare(below, kInkMargin, binary, cv::CMP_GE);
  if (margins.clippedPaper < kInkMargin) {
    cv::Mat faint = reusedPicture(), clipped = reusedPicture();
    cv::compare(below, margins.clippedPaper, faint, cv::CMP_GE);
    cv::compare(levels.paper, kClippedPaperLevel, clipped, cv::CMP_GE);
    cv::bitwise_and(faint, clipped, faint);
    cv::bitwise_or(binary, faint, binary);
  }
  if (margins.besideInk < kInkMargin) {
    cv::Mat faint = reusedPicture(), beside = reusedPicture();
    cv::compare(below, margins.besideInk, faint, cv::CMP_GE);
    cv::dilate(binary, beside, cv::Mat());
    cv::bitwise_and(faint, beside, faint);
    cv::bitwise_or(binary, faint, binary);
  }
  return binary;
}

// The document's paper is the level the brightest twentieth of the picture's paper reaches: a
// zone worth reading takes up more of the picture than that.
void leaveOutDarkSurroundings(const cv::Mat& paper, cv::Mat& binary) {
  std::array<int, 256> histogram{};
  int counted = 0;
  for (int y = 0; y < paper.rows; y += 2) {
    const std::uint8_t* levels = paper.ptr<std::uint8_t>(y);
    for (int x = 0; x < paper.cols; x += 2) ++histogram[levels[x]], ++counted;
  }
  int documentPaper = 255;
  for (int above = 0; documentPaper > 0; --documentPaper) {
    above += histogram[static_cast<std::size_t>(documentPaper)];
    if (above * 20 >= counted) break;
  }
  const int darkest = documentPaper * kSurroundingsShare.first / kSurroundingsShare.second;
  if (darkest <= 0) return;
  cv::Mat dark = reusedPicture();
  cv::compare(paper, darkest, dark, cv::CMP_LT);
  binary.setTo(0, dark);
}

int binariseBlock(const cv::Mat& grey) {
  return std::min(oddAtLeast(std::min(grey.cols, grey.rows) / 10, 15), 61);
}

int oddBlock(double size) { return oddAtLeast(static_cast<int>(std::lround(size)), 3); }

}  // namespace ostrel::platform::glyphrows

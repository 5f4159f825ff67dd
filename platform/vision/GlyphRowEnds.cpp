// Where a row of glyphs ends on a band of the card's pattern, and the glyphs beyond it.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/vision/GlyphRowSteps.hpp"

namespace ostrel::platform::glyphrows {

// Finds the glyph-like ink in `strip`. A closing with a square about six tenths of a cap height
// fills in strokes narrower than it, so subtracting the strip leaves each pixel's depth below its
// surroundings. Dilating that depth over a pitch by one and a half cap heights gives the deepest
// ink nearby. A pixel is ink where its depth is more than three tenths of that peak and more than
// 7. For example, with a peak of 40, a depth of 15 passes (150 > 120) and a depth of 12 does not.
cv::Mat glyphInkOf(const cv::Mat& strip, double capHeight, double pitch) {
  const int side = oddBlock(std::max(3.0, 0.6 * capHeight));
  cv::Mat around, depth, peak, scaledDepth, scaledPeak, deepEnough, ink;
  cv::morphologyEx(strip, around, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)),
                   cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  cv::subtract(around, strip, depth);
  const cv::Size reach(oddBlock(pitch), oddBlock(1.5 * capHeight));
  cv::dilate(depth, peak, cv::getStructuringElement(cv::MORPH_RECT, reach), cv::Point(-1, -1), 1,
             cv::BORDER_REPLICATE);
  // Both sides go to 16 bits, so ten times a depth of up to 255 cannot saturate before the
  // comparison.
  depth.convertTo(scaledDepth, CV_16U, 10);
  peak.convertTo(scaledPeak, CV_16U, 3);
  cv::compare(scaledDepth, scaledPeak, ink, cv::CMP_GT);
  cv::threshold(depth, deepEnough, 7, 255, cv::THRESH_BINARY);
  return ink & deepEnough;
}

// Pushes `firstInk` and `lastInk` outward over glyph pieces lying level with the strip's middle.
// Each piece's centre, or its two quarter points, goes into `carried`.
void carryRowOn(const cv::Mat& strip, double capHeight, double pitch, RowCutting cutting, int& firstInk,
                int& lastInk, std::vector<double>& carried) {
  cv::Mat labels, stats, centroids;
  const int count =
      cv::connectedComponentsWithStats(glyphInkOf(strip, capHeight, pitch), labels, stats, centroids, 8, CV_32S);
  struct Piece {
    double left, right;
    bool two = false;
    bool taken = false;
  };
  std::vector<Piece> pieces;
  const double half = strip.rows / 2.0;
  // Label 0 is the background.
  for (int i = 1; i < count; ++i) {
    const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT), w = stats.at<int>(i, cv::CC_STAT_WIDTH);
    const int top = stats.at<int>(i, cv::CC_STAT_TOP), left = stats.at<int>(i, cv::CC_STAT_LEFT);
    // Reading a document, two glyphs on a band that a fine curve of the pattern drawn along its
    // edge runs across are one piece of their own ink, too wide for a glyph: such a piece carries
    // the row on as the two. The classifier's training print is labelled as it always has been.
    const bool one = glyphSized(w, h, capHeight, pitch);
    const bool two = !one && cutting != RowCutting::labelling && glyphSized(w / 2.0, h, capHeight, pitch);
    // A piece whose middle lies more than three tenths of a cap height from the strip's middle is
    // off the row.
    if ((!one && !two) || std::abs(top + h / 2.0 - half) > 0.3 * capHeight) continue;
    pieces.push_back({double(left), double(left + w), two});
  }
  const double reach = 2.2 * pitch;
  // The passes repeat until none grows, so a chain of pieces, each within reach of the last end,
  // is followed whatever order the pieces are stored in. For example, with lastInk 100 and pitch
  // 10, a piece spanning 118–126 is taken and sets lastInk to 125.
  for (bool grew = true; grew;) {
    grew = false;
    for (Piece& piece : pieces) {
      const double centre = (piece.left + piece.right) / 2;
      if (piece.taken) continue;
      if (centre < firstInk && piece.right >= firstInk - reach) {
        firstInk = static_cast<int>(piece.left);
      } else if (centre > lastInk && piece.left <= lastInk + reach) {
        // `right` is one past the piece's last column.
        lastInk = static_cast<int>(piece.right) - 1;
      } else {
        continue;
      }
      // Each piece carries the row on once.
      piece.taken = true, grew = true;
      if (piece.two) {
        // A double piece spanning 0–40 yields glyph centres at 10 and 30.
        const double quarter = (piece.right - piece.left) / 4;
        carried.push_back(piece.left + quarter), carried.push_back(piece.right - quarter);
      } else {
        carried.push_back(centre);
      }
    }
  }
}

// Tells whether the row's ends at `uMin` and `uMax` meet tall ink lying on its line, or are
// followed by ink filling at least a third of a window of 2.2 pitches beyond them.
bool mayEndOnABand(const cv::Mat& binary, const std::vector<Blob>& blobs,
                   const std::vector<Blob>& allBlobs, double capHeight, double expected,
                   cv::Point2d origin, cv::Point2d along, double uMin, double uMax) {
  std::vector<double> centres;
  for (const auto& b : blobs) {
    if (glyphSized(b.width, b.height, capHeight, expected)) {
      centres.push_back((b.cx - origin.x) * along.x + (b.cy - origin.y) * along.y);
    }
  }
  // Fewer than ten glyph centres give too few steps to trust a median pitch.
  if (centres.size() < 10) return false;
  std::sort(centres.begin(), centres.end());
  std::vector<double> steps;
  for (std::size_t i = 1; i < centres.size(); ++i) steps.push_back(centres[i] - centres[i - 1]);
  // Within the pitches the row's own is searched among.
  const double pitch = std::clamp(median(steps), 0.72 * expected, 1.2 * expected);
  // For example, with an expected pitch of 10 and a median step of 8, any row spanning 348 or more
  // returns false.
  if (uMax - uMin >= 43.5 * pitch) return false;
  const cv::Point2d across(-along.y, along.x);
  const double reach = 2.2 * pitch;
  for (const auto& b : allBlobs) {
    if (b.height <= 1.4 * capHeight) continue;
    const double u = (b.cx - origin.x) * along.x + (b.cy - origin.y) * along.y;
    const double v = (b.cx - origin.x) * across.x + (b.cy - origin.y) * across.y;
    // The blob must straddle the row's line across.
    if (std::abs(v) > b.height / 2.0) continue;
    const double left = u - b.width / 2.0, right = u + b.width / 2.0;
    if ((right >= uMin - reach && left <= uMin + pitch) ||
        (left <= uMax + reach && right >= uMax - pitch)) {
      return true;
    }
  }
  auto inkBeyond = [&](double from, double to) {
    std::size_t ink = 0, seen = 0;
    for (double u = from; u < to; u += 1) {
      for (double v = -0.4 * capHeight; v <= 0.4 * capHeight; v += 1) {
        const int x = static_cast<int>(std::lround(origin.x + u * along.x + v * across.x));
        const int y = static_cast<int>(std::lround(origin.y + u * along.y + v * across.y));
        if (x < 0 || y < 0 || x >= binary.cols || y >= binary.rows) continue;
        ++seen;
        ink += binary.at<unsigned char>(y, x) != 0;
      }
    }
    // A window lying wholly outside the picture samples nothing and counts as no ink.
    return seen > 0 && 3 * ink >= seen;
  };
  return inkBeyond(uMin - reach, uMin) || inkBeyond(uMax, uMax + reach);
}

}  // namespace ostrel::platform::glyphrows

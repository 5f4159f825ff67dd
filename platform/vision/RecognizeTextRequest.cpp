/*
 * Reads the text in a request's region of interest and hands it back as observations. `observe`
 * takes either a camera buffer's first plane in place or a handed bitmap's upright RGBA. It then
 * finds where the upright region lies in the stored pixels with `bufferPoint`, cuts that piece out
 * and makes it grey, and only then turns it upright with `turnUpright`, so only the piece is
 * moved. The installed backend reads the grey piece. Each line's box is mapped from the piece to
 * the whole picture and then into the request's region, and its confidence and per-character marks
 * are tidied before it becomes a one-candidate observation.
 */
#include "platform/vision/RecognizeTextRequest.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "platform/media/ReusedPictureMemory.hpp"
#include "platform/vision/TextRecognizerBackend.hpp"
#include "platform/vision/VisionError.hpp"

namespace ostrel::platform {

namespace {

// Rejects NaN and infinite edges, which the clamping below would let through as NaN.
bool finite(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// The region in pixels of an upright picture of `size`, clamped to it; empty when nothing is
// left of it.
cv::Rect regionInPixels(const Rect& region, cv::Size size) {
  if (!finite(region) || region.isEmpty()) return {};
  const double left = std::clamp(region.minX(), 0.0, 1.0), right = std::clamp(region.maxX(), 0.0, 1.0);
  const double bottom = std::clamp(region.minY(), 0.0, 1.0), top = std::clamp(region.maxY(), 0.0, 1.0);
  const int x0 = static_cast<int>(std::lround(left * size.width));
  const int x1 = static_cast<int>(std::lround(right * size.width));
  // The region's origin is bottom-left but rows run top down, so the top edge gives the first row:
  // a region (0, 0.25, 1, 0.5) of a 400×200 picture spans rows 50 to 150 and gives (0, 50, 400,
  // 100).
  const int y0 = static_cast<int>(std::lround((1 - top) * size.height));
  const int y1 = static_cast<int>(std::lround((1 - bottom) * size.height));
  // Rounding can shrink a thin region to no whole pixel, which also gives an empty rectangle.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// EXIF orientations 5 to 8 transpose or quarter-turn the picture, so the upright width is the
// buffer's height.
bool swapsSides(int orientation) { return orientation >= 5; }

// Where a point of the upright picture lies in the buffer, for EXIF orientations 1-8.
cv::Point bufferPoint(int orientation, cv::Point p, cv::Size buffer) {
  // `w` and `h` are the buffer's sides, not the upright picture's. With orientation 6 and a buffer
  // 200 wide and 400 high, upright (0, 0) lands at (0, 400) and upright (400, 200) at (200, 0), so
  // the corners can come out swapped.
  const int w = buffer.width, h = buffer.height;
  switch (orientation) {
    case 2: return {w - p.x, p.y};
    case 3: return {w - p.x, h - p.y};
    case 4: return {p.x, h - p.y};
    case 5: return {p.y, p.x};
    case 6: return {p.y, h - p.x};
    case 7: return {w - p.y, h - p.x};
    case 8: return {w - p.y, p.x};
    default: return p;
  }
}

// Turns a piece of the buffer the way the whole buffer is turned to be shown upright.
cv::Mat turnUpright(const cv::Mat& piece, int orientation) {
  cv::Mat out = reusedPicture();
  switch (orientation) {
    case 2: cv::flip(piece, out, 1); break;
    case 3: cv::flip(piece, out, -1); break;
    case 4: cv::flip(piece, out, 0); break;
    case 5: cv::transpose(piece, out); break;
    case 6: cv::rotate(piece, out, cv::ROTATE_90_CLOCKWISE); break;
    case 7: cv::transpose(piece, out); cv::flip(out, out, -1); break;
    case 8: cv::rotate(piece, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    // Orientation 1 returns the piece itself, sharing its pixels without a copy.
    default: out = piece; break;
  }
  return out;
}

// The buffer's first plane without copying: luma for '420f', the colour pixels for BGRA.
cv::Mat firstPlane(const PixelBuffer& buffer) {
  // An empty buffer is rejected before its first plane is read.
  if (buffer.width() <= 0 || buffer.height() <= 0 || buffer.planeCount() == 0) {
    throw VisionError(VisionErrorCode::invalidImage, "The pixel buffer is empty.");
  }
  const PixelPlane& plane = buffer.plane(0);
  const bool bgra = buffer.pixelFormat() == PixelFormat::bgra32;
  const std::size_t bytesPerPixel = bgra ? 4 : 1;
  const auto width = static_cast<std::size_t>(buffer.width());
  const auto height = static_cast<std::size_t>(buffer.height());
  // Each row must hold the width's pixels, and the bytes must hold the height's whole rows.
  // `bytesPerRow` is at least 1 by then, so the division cannot be by zero.
  if (plane.width < buffer.width() || plane.height < buffer.height() ||
      plane.bytesPerRow < width * bytesPerPixel || plane.bytes.size() / plane.bytesPerRow < height) {
    throw VisionError(VisionErrorCode::invalidImage, "The pixel buffer's plane is smaller than the buffer.");
  }
  // The Mat borrows the plane's bytes at its row stride, so it is valid only while the buffer's
  // bytes are. The const_cast is only because cv::Mat takes a non-const pointer.
  return cv::Mat(buffer.height(), buffer.width(), bgra ? CV_8UC4 : CV_8UC1,
                 const_cast<std::uint8_t*>(plane.bytes.data()), plane.bytesPerRow);
}

}  // namespace

RecognizedTextObservation::RecognizedTextObservation(Rect box, std::vector<RecognizedText> candidates)
    : candidates_(std::move(candidates)) {
  boundingBox = box;
  // The observation's confidence is its first (best) candidate's, or 0 with none.
  confidence = candidates_.empty() ? 0 : candidates_.front().confidence;
}

std::vector<RecognizedText> RecognizedTextObservation::topCandidates(std::size_t maxCandidateCount) const {
  // Asking for more readings than are held gives all of them; 0 gives none.
  const std::size_t count = std::min(maxCandidateCount, candidates_.size());
  return {candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<ObservationPtr> RecognizeTextRequest::observe(const VisionImage& image) {
  // A camera buffer is cut before it is turned, and its luma plane is read as it is; only a
  // bitmap handed to the handler is read from the upright picture.
  const bool fromBuffer = image.pixelBuffer != nullptr;
  // A bitmap is already upright, so its orientation counts as 1.
  const int orientation = fromBuffer ? image.exifOrientation : 1;
  if (orientation < 1 || orientation > 8) {
    throw VisionError(VisionErrorCode::invalidArgument,
                      "Unknown image orientation " + std::to_string(orientation) + ".");
  }
  const cv::Mat stored = fromBuffer ? firstPlane(*image.pixelBuffer) : image.uprightRGBA;
  if (stored.empty() || stored.depth() != CV_8U) {
    throw VisionError(VisionErrorCode::invalidImage, "The image is empty.");
  }
  const cv::Size upright = swapsSides(orientation) ? cv::Size(stored.rows, stored.cols) : stored.size();
  const cv::Rect region = regionInPixels(regionOfInterest, upright);
  if (region.empty()) return {};
  const cv::Point a = bufferPoint(orientation, region.tl(), stored.size());
  const cv::Point b = bufferPoint(orientation, region.br(), stored.size());
  // Turned corners may lie on opposite sides, so min and max rebuild the rectangle in buffer
  // coordinates.
  cv::Mat piece = stored(cv::Rect(cv::Point(std::min(a.x, b.x), std::min(a.y, b.y)),
                                  cv::Point(std::max(a.x, b.x), std::max(a.y, b.y))));
  if (piece.channels() == 4) {
    cv::Mat grey = reusedPicture();
    // Only a camera buffer in BGRA is in BGRA order; a four-channel bitmap is the upright RGBA
    // picture.
    const bool bgra = fromBuffer && image.pixelBuffer->pixelFormat() == PixelFormat::bgra32;
    cv::cvtColor(piece, grey, bgra ? cv::COLOR_BGRA2GRAY : cv::COLOR_RGBA2GRAY);
    piece = grey;
  } else if (piece.channels() != 1) {
    throw VisionError(VisionErrorCode::invalidImage, "The image is neither grey nor RGBA.");
  }
  const cv::Mat grey = turnUpright(piece, orientation);
  // The region that was actually cut, back in normalised bottom-left terms after clamping and
  // rounding: (0, 50, 400, 100) of a 400×200 picture gives (0, 0.25, 1, 0.5).
  const Rect readRegion(double(region.x) / upright.width,
                        1.0 - double(region.y + region.height) / upright.height,
                        double(region.width) / upright.width, double(region.height) / upright.height);

  // A NaN or infinite minimum height reads text of any height, and other values are held to 0-1.
  // The grey picture is the region itself, so the share keeps its meaning.
  const TextRecognitionOptions options{recognitionLevel == RecognitionLevel::fast, usesLanguageCorrection,
                                       std::isfinite(minimumTextHeight) ? std::clamp(double(minimumTextHeight), 0.0, 1.0)
                                                                        : 0.0};
  std::vector<RecognizedTextLine> lines = TextRecognizerBackend::current()->recognize(grey, options);

  // Boxes come normalised to the part that was read; callers want them in their region.
  const Rect& roi = regionOfInterest;
  std::vector<ObservationPtr> observations;
  observations.reserve(lines.size());
  for (auto& line : lines) {
    const Rect& box = line.boundingBox;
    // A box at x 0.5 and 0.2 wide inside a read region at x 0.1 and 0.5 wide lies at 0.35 and is
    // 0.1 wide in the picture. Within a region of interest at 0.1 and 0.5 wide, that is again 0.5
    // and 0.2 wide.
    const Rect inPicture(readRegion.minX() + box.minX() * readRegion.width(),
                         readRegion.minY() + box.minY() * readRegion.height(),
                         box.width() * readRegion.width(), box.height() * readRegion.height());
    const Rect inRegion((inPicture.minX() - roi.minX()) / roi.width(),
                        (inPicture.minY() - roi.minY()) / roi.height(),
                        inPicture.width() / roi.width(), inPicture.height() / roi.height());
    // A NaN or infinite confidence becomes 0.
    const float confidence = std::isfinite(line.confidence) ? std::clamp(line.confidence, 0.f, 1.f) : 0.f;
    // Marks that are not one per character say nothing about which character they mean.
    if (line.unsure.size() != line.string.size()) line.unsure.clear();
    // `letters` and `unsureLetters` are kept only when both match the string's length.
    if (line.letters.size() != line.string.size() || line.unsureLetters.size() != line.string.size()) {
      line.letters.clear();
      line.unsureLetters.clear();
    }
    // Each line becomes an observation with a single candidate.
    observations.push_back(std::make_shared<RecognizedTextObservation>(
        inRegion, std::vector<RecognizedText>{{std::move(line.string), confidence, std::move(line.unsure),
                                               std::move(line.letters), std::move(line.unsureLetters)}}));
  }
  return observations;
}

}  // namespace ostrel::platform

#pragma once

// The steps of cutting glyph rows, shared by the files that make them: grouping blobs of ink
// into rows, fitting where the cells lie along a row, and a cell's classifier features.

#include <algorithm>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/vision/GlyphRows.hpp"

namespace ostrel::platform::glyphrows {

inline constexpr double kDegree = std::numbers::pi / 180.0;
// Largest turn looked for, a little beyond the five degrees a hand-held document reaches.
inline constexpr double kMaxSkewDegrees = 6.0;
// Pictures smaller than this hold no readable row; larger ones would only cost time.
inline constexpr int kMinSide = 8;
inline constexpr int kMaxCellsPerRow = 200;

struct Blob {
  double cx = 0;  // centre of the bounding box
  double cy = 0;
  int width = 0;
  int height = 0;
};

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

inline double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The print's levels and the threshold's ink (GlyphInkLevels.cpp).
// The levels a threshold over `block` works from (see `GlyphInkLevels`); `block` is the side of
// its neighbourhood, by default `binariseBlock(grey)`, a tenth of the picture's shorter side
// within 15-61 pixels. They hold for every margin.
GlyphInkLevels::Levels inkLevels(const cv::Mat& grey, int block = 0);
// The ink those levels give. Print is ink `kInkMargin` levels below the mean around it; `margins`
// may take fainter print for ink where it is smaller: on paper clipped to white, and beside ink
// already found.
constexpr int kInkMargin = 10;
// Paper at this level or above is clipped to white: noisy paper the camera still sees closes to
// a few levels below it.
constexpr int kClippedPaperLevel = 252;
struct InkMargins {
  int clippedPaper = kInkMargin;
  int besideInk = kInkMargin;
};
cv::Mat binarise(const GlyphInkLevels::Levels& levels, InkMargins margins = {});
// Leaves out of `binary` (reading a document) the ink on what the document lies on where that is
// far darker than the document's paper (`paper` as `GlyphInkLevels` keeps it): paper levels under
// `kSurroundingsShare` of the document's. A dark cloth's or table's grain and the camera's noise
// on it threshold into specks all over, a thousand blobs and more that line up into rows, and
// cutting those took most of such a frame's time. Paper in a shadow keeps its ink down to that
// share of the brightest paper; a glare sets the brightest at white, so that under one the
// document's shaded paper keeps its ink down to about a hundred levels.
constexpr std::pair<int, int> kSurroundingsShare{2, 5};
void leaveOutDarkSurroundings(const cv::Mat& paper, cv::Mat& binary);
int binariseBlock(const cv::Mat& grey);
// `grey` (8-bit, one channel) closed over a `side` by `side` square (`side` odd) cut off at the
// picture's edges: what OpenCV's closing with a rectangle gives, to the level, a part of a larger
// picture included (its raising looks past the part's edges).
void closeSquare(const cv::Mat& grey, cv::Mat& closed, int side);
// The odd block side nearest `size`.
int oddBlock(double size);

// Row grouping (GlyphRowGrouping.cpp).
// The ink's eight-connected components that may be print, in the order of the first two-by-two
// block holding some of each. Components too wide or too thin for their box to be print (rules,
// a frame's edge, the fine curves of a card's pattern) are left out; where `leftOut` is given,
// their boxes are added to it, and those of components too tall for print (a third of the
// picture's height and more), which may be a net of fine curves with the print it joins.
std::vector<Blob> findBlobs(const cv::Mat& binary, std::vector<cv::Rect>* leftOut = nullptr);
// Glyphs that a fine curve of a card's pattern runs into are joined to it in the threshold's
// ink: the piece is left out of the blobs as too wide or too thin (its box in `leftOut`), or
// kept as one too big for a glyph of `typicalHeight`. In the print's own ink, deeper than four
// tenths of the deepest print around it, the curve (a few levels below the paper) falls away
// and the glyphs stand alone: those found so in such pieces are added to `blobs`, which keeps
// what it held. Returns whether any were added.
// `depth` is the print's depth below the paper that `binarise` gives along with `binary`.
bool separateGlyphsFromFineLines(const cv::Mat& depth, const cv::Mat& binary, const std::vector<cv::Rect>& leftOut,
                                 double typicalHeight, std::vector<Blob>& blobs);
// A net of the card's fine curves over the zone (a guilloche) joins all of its glyphs into one
// piece in the threshold's ink, taller than three of `typicalHeight`, and its meshes are most of
// the blobs: `typicalHeight`, their median height, is then a mesh's, far below a glyph's, and
// `separateGlyphsFromFineLines` looks in the wrong pieces for glyphs of the wrong height. The
// print's own height is that of the deepest print in such pieces (the net's curves lie only a
// few levels below the paper). Where it and `typicalHeight` lie more than `kNetMeshHeights`
// times apart (either way: where the net holds nearly all the ink, the few blobs left may be far
// taller than print), the glyphs of that height are separated as `separateGlyphsFromFineLines`
// does, in every piece too big for one of them, however tall, and added to `blobs`; but from
// ink deeper than half the deepest print around them, since the net also joins them to the
// card's bolder strokes (a rosette's, a ribbon's), which lie deeper than four tenths. Returns
// whether any were added. `findGlyphRows` looks for a net only when it cuts faint print, after a
// first cutting found no zone.
constexpr double kNetMeshHeights = 1.6;
bool separateGlyphsFromANet(const cv::Mat& depth, const cv::Mat& binary, const std::vector<cv::Rect>& leftOut,
                            double typicalHeight, std::vector<Blob>& blobs);
double estimateSkew(const std::vector<Blob>& blobs, double typicalHeight);
std::vector<std::vector<Blob>> groupRows(const std::vector<Blob>& blobs, double skewDegrees,
                                         double typicalHeight);
// Reading a document, the rows of `groupRows` split where the paper under a row (`paper` as
// `GlyphInkLevels` keeps it) steps down or up by more than a fifth within a glyph's height: a
// document's edge, beyond which the row would go on over what the document lies on (a stone's or
// cloth's grain, some of it glyph-sized). Light that changes across the paper changes its level
// over far more than a glyph. A glare's edge is as sharp as a document's, so a row is not split
// between two glyphs where the paper reaches white (`kClippedPaperLevel`): under a glare, but
// also at the edge of a document that a glare or the exposure clips. Parts of fewer than three
// blobs are left out, as `groupRows` leaves such rows out.
std::vector<std::vector<Blob>> splitAtSurfaceEdges(std::vector<std::vector<Blob>> rows,
                                                   const cv::Mat& paper, double typicalHeight);
// Whether a row of `groupRows` lies within `part` of the picture: the middle of its blobs, up or
// down, does.
bool rowLiesWithin(const std::vector<Blob>& row, const cv::Rect& part);

// Position fitting (GlyphCellPositions.cpp).
// Where the cells of a row lie along it: cell k is centred at a + b t + c t^2 with t = k - mid.
// Under perspective the pitch changes along the row (by a tenth or more from end to end at a
// tilt of ten degrees), so one pitch for the whole row drifts by a cell at its ends; the
// quadratic term takes that up.
struct CellPositions {
  double mid = 0, a = 0, b = 1, c = 0;
  double centre(double k) const {
    const double t = k - mid;
    return a + b * t + c * t * t;
  }
  double pitchAt(double k) const { return b + 2 * c * (k - mid); }
  // The (fractional) cell at position u.
  double cellAt(double u) const {
    double t = (u - a) / b;
    for (int i = 0; i < 4 && c != 0; ++i) {
      const double slope = b + 2 * c * t;
      if (std::abs(slope) < 1e-9) break;
      t -= (a + b * t + c * t * t - u) / slope;
    }
    return mid + t;
  }
};

// `rowStart` and `rowEnd` are where the row's ink begins and ends, along it as the centres are.
CellPositions fitCellPositions(const std::vector<double>& centres, double phase, double pitch, double rowStart,
                               double rowEnd);

// Row ends on a band of the card's pattern (GlyphRowEnds.cpp).
// Whether ink `width` by `height` pixels may be one glyph of a row: at least half a capital high
// (lower specks are the card's pattern), no taller than a capital and a half, no wider than a cell.
inline bool glyphSized(double width, double height, double capHeight, double pitch) {
  return width <= 1.2 * pitch && height >= 0.55 * capHeight && height <= 1.4 * capHeight;
}
// The glyphs' own ink in `strip`: print told against the paper close around it (a closing a
// little wider than a stroke), deeper than three tenths of the deepest print within half a pitch
// either way, so that glare which leaves part of a row faint leaves its glyphs whole. A broad
// band of the card's pattern (a rosette's strands run together) is paper here, where the row's
// threshold takes it for ink along with the glyphs that lie on it.
cv::Mat glyphInkOf(const cv::Mat& strip, double capHeight, double pitch);
// Glyphs on a broad band of the pattern join it in the threshold's ink: too tall for glyphs,
// they are left out of the row's blobs, and at the row's start or end the row loses them (a
// line's first characters on a card's rosette). A glyph-sized piece of the glyphs' own ink on
// the row's line, within two cells of the row's end, carries the row on to it, and so on from
// there. `firstInk` and `lastInk` are the row's ends in `strip`; the centres of the pieces taken
// are added to `carried`. Reading a document (not labelling training print), a piece as wide as
// two glyphs side by side carries the row on as the two.
void carryRowOn(const cv::Mat& strip, double capHeight, double pitch, RowCutting cutting, int& firstInk,
                int& lastInk, std::vector<double>& carried);
// Whether a row may be a zone line cut short by a band of the card's pattern: ten glyphs or more
// over less than a passport line's width, ending where the threshold's ink on the row's line
// (through `origin` along `along`, from `uMin` to `uMax`) runs on: a blob too tall for a glyph
// crosses the line within two cells of an end, or ink fills a third of the line's band there (a
// band joined to the card's fine lines is left out of the blobs altogether). The width is told
// in the row's own pitch, the median step between its glyphs (ten of them at the least):
// print smaller than the typeface at its pitch (a printer's glyphs at nine tenths of the font's
// size) makes `expected`, the pitch its height gives, too small, and a passport line short of its
// first glyph would seem as wide as a whole one.
bool mayEndOnABand(const cv::Mat& binary, const std::vector<Blob>& blobs,
                   const std::vector<Blob>& allBlobs, double capHeight, double expected,
                   cv::Point2d origin, cv::Point2d along, double uMin, double uMax);

// Cell features (GlyphCellFeatures.cpp). `stripInk` is the threshold's ink of `strip`; `ownInk`,
// where given, the glyphs' own ink in it (deeper than three tenths of the deepest print near
// it), in which a glyph that a fine curve joins in the threshold's ink is measured.
cv::Mat glyphFeatures(const cv::Mat& strip, const cv::Mat& stripInk, const cv::Mat& ownInk, double x, double y,
                      double pitch, double capHeight);

}  // namespace ostrel::platform::glyphrows

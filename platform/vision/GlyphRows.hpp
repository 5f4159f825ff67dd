#pragma once

// Rows of a fixed-pitch typeface (the zone font of travel documents) found in a grey picture
// and cut into one cell per character position. The same cutting makes the glyph templates at
// build time and reads the camera at run time, so a template always looks like the cells it is
// compared with.

#include <functional>
#include <vector>

#include <opencv2/core.hpp>

namespace ostrel::platform {

// Size every cell is scaled to before it is compared with the glyph templates.
inline constexpr int kGlyphCellWidth = 16;
inline constexpr int kGlyphCellHeight = 20;
inline constexpr int kGlyphCellPixels = kGlyphCellWidth * kGlyphCellHeight;
// After the cell's pixels: the glyph's width over its height, its height over the row's
// capital height, its offset up or down from its neighbours' (in capital heights), and the spread of its
// ink across over the spread up and down.
inline constexpr int kGlyphShapeFeatures = 4;
// The features each of the classifier's two networks reads: the cell and the shape features,
// or the shape features and the ink cell.
inline constexpr int kGlyphNetworkInputs = kGlyphCellPixels + kGlyphShapeFeatures;
// After the shape features: the glyph's ink cell, the same patch of the picture as the cell
// with the paper's own shading taken out first (see `glyphFeatures`).
inline constexpr int kGlyphInkCellOffset = kGlyphNetworkInputs;
inline constexpr int kGlyphFeatureCount = kGlyphNetworkInputs + kGlyphCellPixels;

struct GlyphRow {
  // One entry per character position, left to right: a CV_32F row of kGlyphFeatureCount
  // features. The first kGlyphCellPixels are the glyph's cell (kGlyphCellHeight rows of
  // kGlyphCellWidth, row by row), cut around the glyph's own ink and scaled by its own height,
  // ink positive, zero mean and unit norm; the shape features and the ink cell (laid out as the
  // cell) follow. A position without ink (a gap between words) is an empty matrix.
  std::vector<cv::Mat> cells;
  // The row's band in the picture (pixels, origin top-left), clamped to the picture.
  cv::Rect2f box;
  // 0-1: how well the row's glyphs sit on one pitch. Proportional text scores near 0.
  double pitchFit = 0;
  // Pitch (at the row's middle) and capital height found for the row, in pixels.
  double pitch = 0;
  double capHeight = 0;
};

// How far a row reaches.
enum class RowReach {
  // Over the glyph-high blobs of the thresholded ink.
  blobs,
  // On past them over glyphs the threshold joined to a broad band of a card's pattern (left out
  // of the blobs as too tall), found in the glyphs' own ink told against the paper close around
  // them. The build-time labelling of training pictures reaches this far, so that the templates
  // learn glyphs on such bands from the lines whose ends lie on them; cells are cut alike either
  // way. It costs a closing, a dilation and a labelling of every row's strip, made some sixteen
  // capitals longer.
  pastBands,
  // As far as `pastBands` for a row that may be a zone line cut short by such a band (ten glyphs
  // or more, narrower than a passport's line, ending where the threshold's ink runs on across its
  // line), else as far as `blobs`: a camera frame's rows. Rows that end on other print are carried
  // on too, so a busy page's frames take up to about a tenth longer.
  pastBandsAtEnds,
};

// Who a row is cut for. Reading a document either way, rows of print larger than a capital of 20
// pixels are cut from the picture scaled down (their cells are scaled to one size anyway), at a
// fraction of the cost; the rows found are measured in the picture's pixels all the same. Nor is
// ink read on a surface far darker than the document's paper (a dark table around a card): it is
// the surface's grain and the camera's noise. A row ends at the document's edge where the paper
// under it steps to a surface a fifth or more darker or brighter (a stone counter's grain).
enum class RowCutting {
  // Reading a document. A name line's fillers, lower than a capital, may set the row's measured
  // capital height low: its pitch is searched on to the pitch its capitals give. Glyphs that a
  // fine curve of the card's pattern runs into (joined to it in the threshold's ink, and so too
  // wide or too thin to be a glyph) are told apart from it in the print's own ink, and measured
  // there.
  reading,
  // Reading a document whose print falls apart at the threshold: faint strokes under a camera's
  // noise. Ink is taken from a smaller margin beside ink already found, which closes the gaps
  // within a stroke; glyphs printed close together may join across theirs, so a reader cuts rows
  // this way only where the usual cutting reads fewer whole lines than a zone has. Glyphs that a
  // net of the card's fine curves joins into one piece are looked for in it too.
  readingFaintPrint,
  // The build-time labelling of the glyph classifier's training print: rows are cut as the
  // classifier has always been trained on them (around the measured height's pitch only, glyphs
  // joined to the print's pattern left out), so that its cells stay the ones it learned.
  labelling,
};

// `pitchPerHeight` is the typeface's advance divided by its capital height; the pitch of each
// row is searched around that ratio times the row's measured height. Text is expected dark on
// a lighter background that may be lit unevenly and turned by up to about 5 degrees; under
// perspective (a card tilted out of the picture) the pitch may change along a row. Never
// throws for any 8-bit single-channel input; other inputs give no rows. Rows of fewer than
// `fewestCells` positions are left out; one too short to hold them at half the typeface's pitch
// is not cut at all. Rows whose glyphs fit one pitch worse than `leastPitchFit` (see
// `GlyphRow::pitchFit`) are left out before their cells are cut. Where `looksLikeGlyphs` is
// given, a few of a long row's cells with ink, spread along it, are cut first and handed to it
// (as `GlyphRow::cells` holds them, before their heights are told against their neighbours'):
// a row it refuses is left out before the rest of its cells are cut. A row with fewer blobs than
// a fifth of its cells, or than half of them with under half of its capitals standing evenly on
// its lines (a surface's specks lined up), is then left out before it is sampled. `cutting` says
// who the rows are cut for.
// Where `levels` is given, the levels of the picture's print that the threshold works from are
// kept in it, and taken from it when a cutting before (of the same picture, any `cutting`) kept
// them: a reader that cuts a picture's rows again as faint print does not work them out twice.
// Where `within` is not empty, only rows whose glyphs lie in it (their middle, up or down) are
// cut; the whole picture is thresholded all the same, so the rows found there are those a
// cutting of the whole picture finds.
struct GlyphInkLevels;
using GlyphSample = std::function<bool(const std::vector<cv::Mat>& cells)>;
std::vector<GlyphRow> findGlyphRows(const cv::Mat& grey, double pitchPerHeight,
                                    RowReach reach = RowReach::pastBandsAtEnds,
                                    int fewestCells = 1, double leastPitchFit = 0,
                                    const GlyphSample& looksLikeGlyphs = {},
                                    RowCutting cutting = RowCutting::reading, GlyphInkLevels* levels = nullptr,
                                    const cv::Rect& within = {});

// The levels `findGlyphRows` keeps for one picture, for each neighbourhood it thresholded over.
struct GlyphInkLevels {
  struct Levels {
    int block = 0;
    // The paper's level around each pixel, how far the print lies below it, and how far that
    // depth lies above its mean around the pixel.
    cv::Mat paper, depth, below;
  };
  std::vector<Levels> byBlock;
};

}  // namespace ostrel::platform

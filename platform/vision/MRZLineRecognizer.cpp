#include "platform/vision/MRZLineRecognizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/Geometry.hpp"
#include "platform/vision/GlyphRows.hpp"
#include "platform/vision/OCRBGlyphTemplates.hpp"

namespace ostrel::platform {

namespace {

// A position that ends a line looks like its glyph at least this share as much as the row's
// typical position does, and at least kEndGlyphScoreFloor.
constexpr float kEndGlyphShareOfTypical = 0.6f;
constexpr float kEndGlyphScoreFloor = 0.35f;

// The widths of the zones' lines: a card's (the shortest), a visa's or smaller card's, a
// passport's.
constexpr std::size_t kZoneLineWidths[] = {30, 36, 44};
constexpr int kShortestZoneLine = static_cast<int>(kZoneLineWidths[0]);

// A line whose box ends within this many of its cells of a side of the picture runs into it.
constexpr double kCellsFromASide = 1.5;

// A zone's other lines lie within this many of a line's box heights above or below one of its
// lines (a card's three, read at the first or the last, with room for a turn).
constexpr double kZoneLinesAround = 4.0;

// A zone line's glyphs stand on one pitch: a clean line fits it at 0.99 or more, and no row under
// this in the camera and photo sets' frames was a line read right. The specks of a noisy frame,
// lined up into rows of a line's length, fit it hardly at all; on such a frame they are half its
// rows.
constexpr double kLeastZonePitchFit = 0.2;

// The least mean score, over the cells sampled along a row, of a row the fast level cuts whole.
// On the busiest passport pages of the evaluation sets, 99 in 100 rows that read most of a zone
// line sampled 0.44 or more (the lowest, a glared one, 0.21), and three in four of the pages'
// other rows of print and pattern 0.20 or less.
constexpr float kLeastSampledScore = 0.25f;

// A picture in which no text is looked for below some capital height is read scaled so that
// such text stands `kScaledTextHeight` pixels high, where that shrinks it by `kLeastScaleWorthIt`
// or more. A row of capitals over 20 pixels high is cut scaled to 18 anyway (its cells are one
// size whatever the print's), but the picture's every pixel is thresholded and labelled first:
// on a busy passport page held close in landscape, scaled to three quarters, a frame took some
// two thirds of the time. Scaled by interpolation, not by averaging: averaging at such a scale
// cost as much as it saved.
constexpr double kScaledTextHeight = 16;
constexpr double kLeastScaleWorthIt = 0.8;

struct Match {
  char character = ' ';
  float score = 0;
  float lead = 0;  // the network's score for `character` over the best other character's
  // The likeliest of the letters and the filler, and its score over the next of them: what the
  // cell reads as where a digit cannot stand.
  char letter = ' ';
  float letterLead = 0;
};

// A network's layers, its output layer's weights padded to a whole number of vector lanes, so
// that one pass adds a hidden unit's share to every character's score.
constexpr int kLanes = cv::v_float32x4::nlanes;
constexpr int kScoredGlyphs = (kOCRBGlyphCount + kLanes - 1) / kLanes * kLanes;
struct GlyphNetwork {
  const float (*hiddenWeights)[kOCRBGlyphHiddenUnits] = nullptr;
  const float* hiddenBias = nullptr;
  int firstFeature = 0;
  float bias[kScoredGlyphs] = {};
  float weights[kOCRBGlyphHiddenUnits][kScoredGlyphs] = {};
};

GlyphNetwork networkOf(const float (*hiddenWeights)[kOCRBGlyphHiddenUnits], const float* hiddenBias,
                       int firstFeature, const float (*outputWeights)[kOCRBGlyphCount], const float* outputBias) {
  GlyphNetwork made;
  made.hiddenWeights = hiddenWeights;
  made.hiddenBias = hiddenBias;
  made.firstFeature = firstFeature;
  std::copy(outputBias, outputBias + kOCRBGlyphCount, made.bias);
  for (int j = 0; j < kOCRBGlyphHiddenUnits; ++j) {
    std::copy(outputWeights[j], outputWeights[j] + kOCRBGlyphCount, made.weights[j]);
  }
  return made;
}

const GlyphNetwork& cellNetwork() {
  static const GlyphNetwork network = networkOf(kOCRBGlyphHiddenWeights, kOCRBGlyphHiddenBias, 0,
                                                kOCRBGlyphOutputWeights, kOCRBGlyphOutputBias);
  return network;
}

const GlyphNetwork& inkNetwork() {
  static const GlyphNetwork network = networkOf(kOCRBInkHiddenWeights, kOCRBInkHiddenBias, kGlyphCellPixels,
                                                kOCRBInkOutputWeights, kOCRBInkOutputBias);
  return network;
}

// Hidden units are summed kHiddenBlock at a time over the whole of a cell's features, so that
// their sums stay in registers; each unit's sum is still taken in the features' order, a
// product and then a sum, as the generator reads its cells.
constexpr int kHiddenVectors = 8;
constexpr int kHiddenBlock = kHiddenVectors * kLanes;
static_assert(kOCRBGlyphHiddenUnits % kHiddenBlock == 0);

// The network's score of each character for a cell's features.
void portableScore(const GlyphNetwork& network, const float* features, float (&scores)[kScoredGlyphs]) {
  const float* values = features + network.firstFeature;
  alignas(16) float hidden[kOCRBGlyphHiddenUnits];
  for (int first = 0; first < kOCRBGlyphHiddenUnits; first += kHiddenBlock) {
    cv::v_float32x4 sums[kHiddenVectors];
    for (int k = 0; k < kHiddenVectors; ++k) sums[k] = cv::v_load(network.hiddenBias + first + k * kLanes);
    for (int p = 0; p < kGlyphNetworkInputs; ++p) {
      const cv::v_float32x4 value = cv::v_setall_f32(values[p]);
      const float* weights = network.hiddenWeights[p] + first;
#pragma GCC unroll 8
      for (int k = 0; k < kHiddenVectors; ++k) sums[k] = sums[k] + value * cv::v_load(weights + k * kLanes);
    }
    for (int k = 0; k < kHiddenVectors; ++k) cv::v_store_aligned(hidden + first + k * kLanes, sums[k]);
  }
  constexpr int kScoreVectors = kScoredGlyphs / kLanes;
  cv::v_float32x4 sums[kScoreVectors];
  for (int k = 0; k < kScoreVectors; ++k) sums[k] = cv::v_load(network.bias + k * kLanes);
  for (int j = 0; j < kOCRBGlyphHiddenUnits; ++j) {
    if (hidden[j] <= 0.f) continue;
    const cv::v_float32x4 unit = cv::v_setall_f32(hidden[j]);
#pragma GCC unroll 16
    for (int k = 0; k < kScoreVectors; ++k) sums[k] = sums[k] + unit * cv::v_load(network.weights[j] + k * kLanes);
  }
  for (int k = 0; k < kScoreVectors; ++k) cv::v_store_aligned(scores + k * kLanes, sums[k]);
}

// A network's scores of one cell's features.
struct CellScores {
  alignas(32) float values[kScoredGlyphs];
};

#if defined(__GNUC__) && defined(__x86_64__)
#define OSTREL_WIDE_GLYPH_SCORES 1
// The same sums eight units at a time, for kBatchCells cells at once, on processors that have the
// wider vectors. Each unit's sum is made by the same products and sums in the same order, and the
// wider vectors bring no fused multiply-add with them, so the scores are the same to the bit.
// Scoring the cells took about an eighth of a busy page's frame: the first layer's weights,
// too many for the first-level cache, were read afresh for every cell, and are now read once
// for each batch, kBatchVectors vectors of units at a time.
constexpr int kWideLanes = 8;
constexpr int kBatchCells = 4;
constexpr int kBatchVectors = 2;
constexpr int kBatchUnits = kBatchVectors * kWideLanes;
static_assert(kOCRBGlyphHiddenUnits % kBatchUnits == 0);
static_assert(kScoredGlyphs % kWideLanes == 0);

__attribute__((target("avx2"))) void wideScores(const GlyphNetwork& network, const float* const* features,
                                                int count, CellScores* scores) {
  // A short batch repeats its last cell; the repeat's scores are not kept.
  const float* values[kBatchCells];
  for (int c = 0; c < kBatchCells; ++c) values[c] = features[std::min(c, count - 1)] + network.firstFeature;
  alignas(32) float hidden[kBatchCells][kOCRBGlyphHiddenUnits];
  for (int first = 0; first < kOCRBGlyphHiddenUnits; first += kBatchUnits) {
    __m256 sums[kBatchCells][kBatchVectors];
    for (int c = 0; c < kBatchCells; ++c) {
      for (int k = 0; k < kBatchVectors; ++k) sums[c][k] = _mm256_loadu_ps(network.hiddenBias + first + k * kWideLanes);
    }
    for (int p = 0; p < kGlyphNetworkInputs; ++p) {
      const float* weights = network.hiddenWeights[p] + first;
      __m256 w[kBatchVectors];
      for (int k = 0; k < kBatchVectors; ++k) w[k] = _mm256_loadu_ps(weights + k * kWideLanes);
#pragma GCC unroll 4
      for (int c = 0; c < kBatchCells; ++c) {
        const __m256 value = _mm256_set1_ps(values[c][p]);
        for (int k = 0; k < kBatchVectors; ++k) sums[c][k] = _mm256_add_ps(sums[c][k], _mm256_mul_ps(value, w[k]));
      }
    }
    for (int c = 0; c < kBatchCells; ++c) {
      for (int k = 0; k < kBatchVectors; ++k) _mm256_store_ps(hidden[c] + first + k * kWideLanes, sums[c][k]);
    }
  }
  constexpr int kScoreVectors = kScoredGlyphs / kWideLanes;
  for (int c = 0; c < count; ++c) {
    __m256 out[kScoreVectors];
    for (int k = 0; k < kScoreVectors; ++k) out[k] = _mm256_loadu_ps(network.bias + k * kWideLanes);
    for (int j = 0; j < kOCRBGlyphHiddenUnits; ++j) {
      if (hidden[c][j] <= 0.f) continue;
      const __m256 unit = _mm256_set1_ps(hidden[c][j]);
#pragma GCC unroll 8
      for (int k = 0; k < kScoreVectors; ++k) {
        out[k] = _mm256_add_ps(out[k], _mm256_mul_ps(unit, _mm256_loadu_ps(network.weights[j] + k * kWideLanes)));
      }
    }
    for (int k = 0; k < kScoreVectors; ++k) _mm256_store_ps(scores[c].values + k * kWideLanes, out[k]);
  }
}

bool hasWideVectors() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The network's scores of `count` cells' features, `made[i]` for `features[i]`.
void scores(const GlyphNetwork& network, const float* const* features, int count, CellScores* made) {
#ifdef OSTREL_WIDE_GLYPH_SCORES
  if (hasWideVectors()) {
    for (int first = 0; first < count; first += kBatchCells) {
      wideScores(network, features + first, std::min(kBatchCells, count - first), made + first);
    }
    return;
  }
#endif
  for (int i = 0; i < count; ++i) portableScore(network, features[i], made[i].values);
}

// The character each of `cells` reads as, by the glyph networks, and how much the cell looks
// like it; an empty cell (a position without ink) gives an empty match.
std::vector<Match> classify(const std::vector<cv::Mat>& cells) {
  std::vector<const float*> features;
  features.reserve(cells.size());
  for (const cv::Mat& cell : cells) {
    if (!cell.empty()) features.push_back(cell.ptr<float>(0));
  }
  const int count = static_cast<int>(features.size());
  std::vector<CellScores> cellScores(features.size()), inkScores(features.size());
  scores(cellNetwork(), features.data(), count, cellScores.data());
  scores(inkNetwork(), features.data(), count, inkScores.data());
  std::vector<Match> matches;
  matches.reserve(cells.size());
  std::size_t next = 0;
  for (const cv::Mat& cell : cells) {
    if (cell.empty()) {
      matches.emplace_back();
      continue;
    }
    const float* values = features[next];
    const OCRBGlyphRead read = ocrbGlyphRead(cellScores[next].values, inkScores[next].values, kOCRBGlyphAlphabet);
    ++next;
    const float* glyph = kOCRBGlyphTemplates[read.best];
    float correlation = 0;
    for (int p = 0; p < kGlyphCellPixels; ++p) correlation += values[p] * glyph[p];
    matches.push_back({kOCRBGlyphAlphabet[read.best], correlation, read.lead, kOCRBGlyphAlphabet[read.bestLetter],
                       read.letterLead});
  }
  return matches;
}

// Reads one row's cells as a line, its box normalised to the picture (`width` by `height`,
// origin bottom-left); nothing when no position of it looks like a glyph of the line.
std::optional<RecognizedTextLine> readRow(const GlyphRow& row, double width, double height) {
  const std::vector<Match> matches = classify(row.cells);
  // A row's ink can run on past its print, over the card's pattern or its edge and what lies
  // beyond: positions at either end that look far less like a glyph than the row's own do are
  // not part of the line (blurred or faint print looks less like any glyph throughout).
  std::vector<float> scores;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (!row.cells[i].empty()) scores.push_back(matches[i].score);
  }
  std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(scores.size() / 2), scores.end());
  const float typical = scores.empty() ? 0.f : scores[scores.size() / 2];
  const float least = std::max(kEndGlyphScoreFloor, kEndGlyphShareOfTypical * typical);
  auto stray = [least](const Match& match) { return match.score < least; };
  std::size_t first = 0, last = matches.size();
  while (first < last && stray(matches[first])) ++first;
  while (last > first && stray(matches[last - 1])) --last;
  if (first == last) return std::nullopt;
  RecognizedTextLine line;
  line.string.reserve(last - first);
  line.unsure.reserve(last - first);
  line.letters.reserve(last - first);
  line.unsureLetters.reserve(last - first);
  double scoreSum = 0;
  for (std::size_t i = first; i < last; ++i) {
    // A glyph between two characters is read as the likelier, marked as a guess: the same
    // print gives the same guess in every frame, so agreeing frames do not make it right.
    line.unsure.push_back(!row.cells[i].empty() && matches[i].lead < kOCRBSureLead);
    line.unsureLetters.push_back(!row.cells[i].empty() && matches[i].letterLead < kOCRBSureLetterLead);
    if (row.cells[i].empty()) {
      line.string += ' ';
      line.letters += ' ';
      continue;
    }
    line.string += matches[i].character;
    line.letters += matches[i].letter;
    scoreSum += std::max(0.f, matches[i].score);
  }
  const double meanScore = scoreSum / double(last - first);
  line.confidence = static_cast<float>(std::clamp(meanScore * row.pitchFit, 0.0, 1.0));
  // The box shrinks with the positions left out, along the row.
  const double cells = double(row.cells.size());
  const cv::Rect2f box(row.box.x + row.box.width * float(first / cells), row.box.y,
                       row.box.width * float((last - first) / cells), row.box.height);
  line.boundingBox = Rect(box.x / width, 1.0 - (box.y + box.height) / height, box.width / width,
                          box.height / height);
  return line;
}

}  // namespace

GlyphScoresForTesting glyphScoresForTesting(const std::vector<cv::Mat>& cells) {
  GlyphScoresForTesting made;
  std::vector<const float*> features;
  for (const cv::Mat& cell : cells) features.push_back(cell.ptr<float>(0));
  const int count = static_cast<int>(features.size());
  for (const GlyphNetwork* network : {&cellNetwork(), &inkNetwork()}) {
    std::vector<CellScores> used(features.size());
    scores(*network, features.data(), count, used.data());
    for (int i = 0; i < count; ++i) {
      alignas(16) float portable[kScoredGlyphs];
      portableScore(*network, features[i], portable);
      made.used.insert(made.used.end(), used[i].values, used[i].values + kOCRBGlyphCount);
      made.portable.insert(made.portable.end(), portable, portable + kOCRBGlyphCount);
    }
  }
  return made;
}

std::vector<RecognizedTextLine> MRZLineRecognizer::recognize(
    const cv::Mat& picture, const TextRecognitionOptions& options) {
  if (picture.empty() || picture.type() != CV_8UC1) return {};
  // Where the caller looks only for large print, the picture is read scaled to that print's least
  // height at `kScaledTextHeight` (see there); lines are normalised to it all the same.
  cv::Mat grey = picture;
  const double leastHeight = options.minimumTextHeight * picture.rows;
  if (std::isfinite(leastHeight) && leastHeight * kLeastScaleWorthIt > kScaledTextHeight) {
    const double scale = kScaledTextHeight / leastHeight;
    cv::resize(picture, grey, cv::Size(), scale, scale, cv::INTER_LINEAR);
  }
  const double width = grey.cols, height = grey.rows;
  // At the fast level, a row whose sampled glyphs look like the zone's glyphs as little as the
  // card's pattern does is not cut whole.
  const GlyphSample looksLikeZoneGlyphs = [](const std::vector<cv::Mat>& cells) {
    float sum = 0;
    int glyphs = 0;
    const std::vector<Match> matches = classify(cells);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].empty()) continue;
      sum += std::max(0.f, matches[i].score);
      ++glyphs;
    }
    return glyphs == 0 || sum >= kLeastSampledScore * float(glyphs);
  };
  GlyphInkLevels levels;
  auto readRows = [&](RowCutting cutting, const cv::Rect& within = {}) {
    std::vector<RecognizedTextLine> lines;
    for (const GlyphRow& row : findGlyphRows(grey, kOCRBPitchPerHeight, RowReach::pastBandsAtEnds,
                                                options.fast ? kShortestZoneLine : 1,
                                                options.fast ? kLeastZonePitchFit : 0,
                                                options.fast ? looksLikeZoneGlyphs : GlyphSample{}, cutting, &levels, within)) {
      if (auto line = readRow(row, width, height)) lines.push_back(std::move(*line));
    }
    return lines;
  };
  // Faint print under a camera's noise falls apart at the threshold, and its rows with it: where
  // the lines read whole are fewer than a zone's, the rows are cut again as faint print, and that
  // reading is taken where it gives more lines of a zone line's width. Where some line of a zone's
  // width was read, the rest of its zone lies beside it, and the rows are cut again only there:
  // cutting a whole busy frame again took as long as its first cutting, and set the slowest
  // frames' time.
  auto zoneWide = [](const RecognizedTextLine& line) {
    return std::find(std::begin(kZoneLineWidths), std::end(kZoneLineWidths), line.string.size()) !=
           std::end(kZoneLineWidths);
  };
  // A line that runs unbroken into a side of the picture, at least a card's line long, may be any
  // zone's: the rest of it lies outside (the camera is held too close), and no cutting finds it.
  auto runsOffASide = [](const RecognizedTextLine& line) {
    if (line.string.size() < kZoneLineWidths[0] || line.string.find(' ') != std::string::npos) return false;
    const Rect& box = line.boundingBox;
    const double margin = kCellsFromASide * box.size.width / double(line.string.size());
    return box.minX() < margin || box.maxX() > 1 - margin;
  };
  // Two lines of a passport's or a visa's width, or three of a card's.
  auto holdAZone = [&](const std::vector<RecognizedTextLine>& lines) {
    int wide = 0, card = 0, offASide = 0;
    for (const RecognizedTextLine& line : lines) {
      if (line.string.size() == kZoneLineWidths[0]) {
        ++card;
      } else if (zoneWide(line)) {
        ++wide;
      } else if (runsOffASide(line)) {
        ++offASide;
      }
    }
    return wide + offASide >= 2 || card + offASide >= 3;
  };
  std::vector<RecognizedTextLine> lines = readRows(RowCutting::reading);
  if (!holdAZone(lines)) {
    cv::Rect besideZoneLines;
    for (const RecognizedTextLine& line : lines) {
      if (!zoneWide(line)) continue;
      const double around = kZoneLinesAround * line.boundingBox.size.height * height;
      const double top = (1 - line.boundingBox.maxY()) * height - around;
      const double bottom = (1 - line.boundingBox.minY()) * height + around;
      besideZoneLines |= cv::Rect(0, int(std::floor(top)), grey.cols, int(std::ceil(bottom - top)));
    }
    besideZoneLines &= cv::Rect(0, 0, grey.cols, grey.rows);
    std::vector<RecognizedTextLine> faint = readRows(RowCutting::readingFaintPrint, besideZoneLines);
    if (std::count_if(faint.begin(), faint.end(), zoneWide) > std::count_if(lines.begin(), lines.end(), zoneWide)) {
      lines = std::move(faint);
    }
  }
  return lines;
}

}  // namespace ostrel::platform

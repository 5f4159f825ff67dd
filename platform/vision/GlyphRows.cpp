#include "platform/vision/GlyphRows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <optional>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "platform/vision/GlyphRowSteps.hpp"

namespace ostrel::platform {

namespace glyphrows {
namespace {

// Cells of a long row cut first for the caller's look (see `findGlyphRows`).
constexpr int kSampledCells = 8;
// Reading a document, a row whose capitals stand taller than `kReducedAbove` pixels is cut from
// the picture scaled to capitals `kReducedHeight` high: its cells are scaled down to the same
// size whatever the print's, the classifier reads such a capital as well as a larger one, and a
// row's cost grows with its pixels (on a busy page, large print's rows took most of a frame).
constexpr double kReducedAbove = 20;
constexpr double kReducedHeight = 18;
// Reading a document, print on paper clipped to white by a glare is ink from 6 levels below the
// mean around it, and reading faint print, print beside ink from 7 (see `binarise`); the
// classifier's training print is labelled at the threshold's usual margin.
constexpr InkMargins kReadingInkMargins{.clippedPaper = 6};
constexpr InkMargins kFaintPrintInkMargins{.clippedPaper = 6, .besideInk = 7};

constexpr std::size_t kPeriodSlots = 128;
constexpr std::size_t kCoarsePeriodStep = 3;
constexpr std::size_t kCoarseSlots = 44;  // every third of kPeriodSlots, rounded up to even
constexpr std::size_t kFineSlots = 8;     // two either side of two periods
static_assert((kPeriodSlots + kCoarsePeriodStep - 1) / kCoarsePeriodStep <= kCoarseSlots);
using PeriodArray = std::array<double, kPeriodSlots>;

// The strength of a row's column profile at each period tried: the magnitude of its Fourier
// component, summed in one pass over the columns with each period's phasor turning by its own
// step per column (multiplying is far cheaper than a sine each); the products are written out, as
// the phasors stay finite. `slots` (at most `kBatch` of them) pick the periods measured, whose
// magnitudes are written to `magnitudes`; each is the same sum whichever others are measured
// with it.
template <std::size_t kBatch>
void componentMagnitudes(const int* columns, int firstInk, int lastInk, const std::vector<std::size_t>& slots,
                         const PeriodArray& re0, const PeriodArray& im0, const PeriodArray& stepRe0,
                         const PeriodArray& stepIm0, PeriodArray& magnitudes) {
  if (slots.empty()) return;
  // The slots beyond those measured stay at zero, and are summed along with them.
  std::array<double, kBatch> re{}, im{}, stepRe{}, stepIm{}, sumRe{}, sumIm{};
  const std::size_t n = std::min(kBatch, slots.size());
  for (std::size_t k = 0; k < n; ++k) {
    re[k] = re0[slots[k]], im[k] = im0[slots[k]], stepRe[k] = stepRe0[slots[k]], stepIm[k] = stepIm0[slots[k]];
  }
  for (int x = firstInk; x <= lastInk; ++x) {
    if (const double ink = columns[x]; ink != 0) {
      for (std::size_t i = 0; i < kBatch; ++i) sumRe[i] += ink * re[i], sumIm[i] += ink * im[i];
    }
    for (std::size_t i = 0; i < kBatch; ++i) {
      const double turnedRe = re[i] * stepRe[i] - im[i] * stepIm[i];
      im[i] = re[i] * stepIm[i] + im[i] * stepRe[i];
      re[i] = turnedRe;
    }
  }
  for (std::size_t k = 0; k < n; ++k) magnitudes[slots[k]] = std::abs(std::complex<double>(sumRe[k], sumIm[k]));
}

std::optional<GlyphRow> cutRow(const cv::Mat& grey, const cv::Mat& binary,
                               const std::vector<Blob>& blobs, const std::vector<Blob>& allBlobs,
                               double skewDegrees, double pitchPerHeight, RowReach reach,
                               int fewestCells, double leastPitchFit, const GlyphSample& looksLikeGlyphs,
                               RowCutting cutting) {
  std::vector<double> heights;
  for (const auto& b : blobs) heights.push_back(b.height);
  const double tallest = quantile(heights, 0.8);
  std::vector<double> tallHeights;
  std::vector<const Blob*> tall;
  for (const auto& b : blobs) {
    if (b.height >= 0.75 * tallest) {
      tallHeights.push_back(b.height);
      tall.push_back(&b);
    }
  }
  // The middle half of the capitals' heights, averaged: heights come in whole pixels, and
  // the glyphs are scaled by this, so a median's step of one pixel would show at small sizes.
  std::sort(tallHeights.begin(), tallHeights.end());
  double capHeight = 0;
  {
    const std::size_t from = tallHeights.size() / 4, to = std::max(from + 1, tallHeights.size() - tallHeights.size() / 4);
    for (std::size_t i = from; i < to; ++i) capHeight += tallHeights[i];
    capHeight /= double(to - from);
  }
  if (capHeight < 6) return std::nullopt;
  // The pitch the typeface gives a row of this height; the row's own is searched around it.
  const double expected = pitchPerHeight * capHeight;
  // A filler stands some five sixths of a capital high. On a row that is mostly fillers (a name
  // line's tail) they are most of the heights above, and set the capital height low: where the
  // print is also smaller than the typeface at its pitch, the row's pitch lies beyond 1.2 times
  // the expected one. The height a tenth of the row's glyphs reach (at least three, none far
  // taller than the rest) is a capital's; where it stands clearly higher, the periods searched run
  // on to 1.2 times the pitch it gives.
  double longestPeriod = 1.2 * expected;
  if (cutting != RowCutting::labelling) {
    std::vector<double> glyphHigh;
    for (const double h : heights) {
      if (h <= 1.4 * tallest) glyphHigh.push_back(h);
    }
    std::sort(glyphHigh.begin(), glyphHigh.end(), std::greater<>());
    const std::size_t reached = std::max<std::size_t>(3, (glyphHigh.size() + 9) / 10);
    if (glyphHigh.size() >= reached && glyphHigh[reached - 1] > 1.06 * capHeight) {
      longestPeriod = std::min(1.2 * pitchPerHeight * glyphHigh[reached - 1], 1.42 * expected);
    }
  }

  // The row's own line: one slope through the centres of all its glyphs, fitted separately
  // about the capitals' mean and the smaller glyphs' mean (fillers sit at their own height), so
  // a row of letters followed by a run of fillers still gets the slope of the whole row. Ink far
  // taller than a capital (the card's edge, a stroke of its pattern) is not a glyph: its middle
  // lies well off the line, and a few such blobs at one end would turn it.
  double slope = std::tan(skewDegrees * kDegree), intercept = 0;
  {
    double tallX = 0, tallY = 0, smallX = 0, smallY = 0;
    std::vector<const Blob*> small;
    for (const auto& b : blobs) {
      if (b.height < 0.75 * tallest && b.height >= 0.3 * capHeight) small.push_back(&b);
    }
    if (std::any_of(tall.begin(), tall.end(), [&](const Blob* b) { return b->height <= 1.4 * capHeight; })) {
      std::erase_if(tall, [&](const Blob* b) { return b->height > 1.4 * capHeight; });
    }
    for (const Blob* b : tall) tallX += b->cx, tallY += b->cy;
    for (const Blob* b : small) smallX += b->cx, smallY += b->cy;
    tallX /= double(tall.size()), tallY /= double(tall.size());
    if (!small.empty()) smallX /= double(small.size()), smallY /= double(small.size());
    double sxx = 0, sxy = 0;
    for (const Blob* b : tall) sxx += (b->cx - tallX) * (b->cx - tallX), sxy += (b->cx - tallX) * (b->cy - tallY);
    for (const Blob* b : small) sxx += (b->cx - smallX) * (b->cx - smallX), sxy += (b->cx - smallX) * (b->cy - smallY);
    if (tall.size() + small.size() >= 3 && sxx > 1e-6) {
      const double fitted = sxy / sxx;
      if (std::abs(std::atan(fitted) / kDegree - skewDegrees) < 3.5) slope = fitted;
    }
    intercept = tallY - slope * tallX;
  }
  const double angle = std::atan(slope);
  const cv::Point2d along(std::cos(angle), std::sin(angle));
  const cv::Point2d across(-along.y, along.x);
  const cv::Point2d origin(0, intercept);

  // The row runs over its glyph-high blobs; lower specks of the card's pattern beyond them
  // are not characters.
  double uMin = 1e18, uMax = -1e18;
  for (const auto& b : blobs) {
    if (b.height < 0.55 * capHeight || b.height > 1.4 * capHeight) continue;
    const double u = (b.cx - origin.x) * along.x + (b.cy - origin.y) * along.y;
    uMin = std::min(uMin, u - b.width / 2.0);
    uMax = std::max(uMax, u + b.width / 2.0);
  }
  if (uMax <= uMin) return std::nullopt;
  // Carried on, the strip reaches some eight cells beyond the row's blobs either way, where glyphs
  // the blobs missed may be found.
  const bool carry =
      reach == RowReach::pastBands ||
      (reach == RowReach::pastBandsAtEnds && mayEndOnABand(binary, blobs, allBlobs, capHeight,
                                                          expected, origin, along, uMin, uMax));
  const double pad = carry ? 8 * capHeight : capHeight;
  // A row too short to hold `fewestCells` positions at half the typeface's pitch (far below any
  // pitch a row of it is read at) is not cut at all; one carried on may find glyphs anywhere
  // along its strip.
  const double rowLength = carry ? std::ceil(uMax - uMin + 2 * pad) : uMax - uMin;
  if (rowLength < 0.5 * expected * double(fewestCells - 1)) return std::nullopt;
  // The strip is cut at `scale` strip pixels to the picture's: large print is read smaller (see
  // `kReducedAbove`); the classifier's training print is labelled at its own size. From here on
  // the row is measured in the strip's pixels.
  const double scale =
      cutting != RowCutting::labelling && capHeight > kReducedAbove ? kReducedHeight / capHeight : 1.0;
  const double cap = capHeight * scale, expectedPitch = expected * scale, padding = pad * scale;
  const int stripWidth = static_cast<int>(std::ceil((uMax - uMin) * scale + 2 * padding));
  const int stripHeight = 2 * static_cast<int>(std::ceil(1.25 * cap));
  if (stripWidth < kMinSide || stripWidth > 4 * (grey.cols + grey.rows)) return std::nullopt;
  const double half = stripHeight / 2.0;
  const cv::Point2d start = origin + (uMin - pad) * along - half / scale * across;
  const cv::Matx23d stripToPicture(along.x / scale, across.x / scale, start.x,
                                   along.y / scale, across.y / scale, start.y);
  auto toPicture = [&](double s, double t) {
    return cv::Point2d(stripToPicture(0, 0) * s + stripToPicture(0, 1) * t + stripToPicture(0, 2),
                       stripToPicture(1, 0) * s + stripToPicture(1, 1) * t + stripToPicture(1, 2));
  };

  cv::Mat strip, stripInk;
  const cv::Size stripSize(stripWidth, stripHeight);
  // The picture's strip is cut only for a row that gets as far as needing it: on a busy page,
  // about a third of the rows are turned down on the pitch of their ink alone.
  auto cutStrip = [&] {
    if (strip.empty()) {
      cv::warpAffine(grey, strip, cv::Mat(stripToPicture), stripSize,
                     cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    }
  };
  cv::warpAffine(binary, stripInk, cv::Mat(stripToPicture), stripSize,
                 cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));

  const double bandHalf = 0.65 * cap;
  const int bandTop = std::max(0, static_cast<int>(std::floor(half - bandHalf)));
  const int bandBottom = std::min(stripHeight, static_cast<int>(std::ceil(half + bandHalf)));
  cv::Mat profile;
  cv::reduce(stripInk.rowRange(bandTop, bandBottom), profile, 0, cv::REDUCE_SUM, CV_32S);

  // Pitch: the period whose Fourier component of the column profile is strongest, near the
  // typeface's ratio times the height.
  double pitch = expectedPitch, bestMagnitude = -1, total = 0;
  const int* columns = profile.ptr<int>(0);
  // The row runs from the first blob's left edge to the last blob's right edge (in the strip,
  // where the blobs start one pad in); specks outside it are not characters. Carried on, it runs
  // on to the glyphs found beyond them.
  int firstInk = std::clamp(static_cast<int>(std::floor(padding)), 0, stripWidth - 1);
  int lastInk = std::clamp(static_cast<int>(std::ceil(padding + uMax * scale - uMin * scale)) - 1, 0,
                           stripWidth - 1);
  std::vector<double> carriedCentres;
  if (carry) cutStrip(), carryRowOn(strip, cap, expectedPitch, cutting, firstInk, lastInk, carriedCentres);
  for (int x = firstInk; x <= lastInk; ++x) total += columns[x];
  if (total <= 0) return std::nullopt;
  // The periods tried, in steps of 0.4 % of 0.72-1.2 times the expected pitch (on to
  // `longestPeriod` in as many steps, where it lies beyond), each as its phasor at the row's first
  // column and its turn per column.
  PeriodArray periods{}, re{}, im{}, stepRe{}, stepIm{};
  std::size_t count = 0;
  const double longest = longestPeriod * scale;
  double periodStep = 0.004 * expectedPitch;
  if (longest > 1.2 * expectedPitch) {
    periodStep = std::max(periodStep, (longest - 0.72 * expectedPitch) / double(kPeriodSlots - 1));
  }
  for (double p = 0.72 * expectedPitch; p <= longest && count < kPeriodSlots; p += periodStep) {
    const double w = 2 * std::numbers::pi / p;
    const std::complex<double> step = std::polar(1.0, -w), start = std::polar(1.0, -w * firstInk);
    periods[count] = p;
    re[count] = start.real(), im[count] = start.imag(), stepRe[count] = step.real(), stepIm[count] = step.imag();
    ++count;
  }
  // A row's component stands out over six steps of period or more either side of its peak (a
  // zone line holds at most 44 cells), so every third period is measured first, then the two
  // either side of each of the two strongest of those; the row's pitch is the strongest period
  // measured.
  PeriodArray magnitudes;
  magnitudes.fill(-1);
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < count; i += kCoarsePeriodStep) slots.push_back(i);
  componentMagnitudes<kCoarseSlots>(columns, firstInk, lastInk, slots, re, im, stepRe, stepIm, magnitudes);
  std::array<std::size_t, 2> strongest{count, count};
  for (const std::size_t i : slots) {
    if (strongest[0] == count || magnitudes[i] > magnitudes[strongest[0]]) {
      strongest[1] = strongest[0], strongest[0] = i;
    } else if (strongest[1] == count || magnitudes[i] > magnitudes[strongest[1]]) {
      strongest[1] = i;
    }
  }
  slots.clear();
  for (const std::size_t around : strongest) {
    if (around == count) continue;
    for (std::size_t i = around > 2 ? around - 2 : 0; i <= around + 2 && i < count; ++i) {
      if (magnitudes[i] < 0 && std::find(slots.begin(), slots.end(), i) == slots.end()) slots.push_back(i);
    }
  }
  componentMagnitudes<kFineSlots>(columns, firstInk, lastInk, slots, re, im, stepRe, stepIm, magnitudes);
  for (std::size_t i = 0; i < count; ++i) {
    if (magnitudes[i] > bestMagnitude) bestMagnitude = magnitudes[i], pitch = periods[i];
  }

  // Phase from the centres of blobs that hold one glyph each, then the positions along the row
  // fitted to the cells they fall on.
  std::vector<double> centres;
  for (const auto& b : blobs) {
    // Glyphs of the zone stand at least half a capital high; lower specks (pieces of the
    // card's pattern) would only blur the positions.
    if (!glyphSized(b.width * scale, b.height * scale, cap, pitch)) continue;
    const cv::Point2d p = toPicture(0, 0);
    centres.push_back(((b.cx - p.x) * along.x + (b.cy - p.y) * along.y) * scale);
  }
  centres.insert(centres.end(), carriedCentres.begin(), carriedCentres.end());
  if (centres.empty()) return std::nullopt;
  std::sort(centres.begin(), centres.end());
  std::complex<double> phaseSum = 0;
  for (double u : centres) phaseSum += std::polar(1.0, 2 * std::numbers::pi * u / pitch);
  const double phase = std::arg(phaseSum) / (2 * std::numbers::pi) * pitch;
  const CellPositions positions = fitCellPositions(centres, phase, pitch, firstInk, lastInk);
  pitch = positions.pitchAt(0);
  // Over the nearest nine tenths of the centres: a few specks of the background that join the
  // row say nothing of its pitch.
  std::vector<double> offsets;
  for (double u : centres) {
    const double offset = positions.cellAt(u);
    offsets.push_back(std::isfinite(offset) ? std::pow(offset - std::round(offset), 2) : 0.25);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.resize(std::max<std::size_t>(1, (offsets.size() * 9 + 9) / 10));
  double residual = 0;
  for (double o : offsets) residual += o;
  residual = std::sqrt(residual / static_cast<double>(offsets.size()));
  // Centres spread evenly over a cell give about 0.29; a clean fixed-pitch row under 0.05.
  const double fit = std::clamp(1.0 - (residual - 0.05) / 0.15, 0.0, 1.0);
  if (fit < leastPitchFit) return std::nullopt;

  const double firstCell = positions.cellAt(firstInk), lastCell = positions.cellAt(lastInk);
  if (!std::isfinite(firstCell) || !std::isfinite(lastCell)) return std::nullopt;
  long first = std::lround(firstCell + 0.3);
  long last = std::lround(lastCell - 0.3);
  if (last < first || last - first + 1 > kMaxCellsPerRow) return std::nullopt;
  if (last - first + 1 < fewestCells) return std::nullopt;
  // A row of a surface's grain or a pattern's specks, lined up over a zone line's length, has
  // far fewer blobs than cells, and they stand unevenly; on a stone or a cloth inside the region
  // such rows were most of a frame's, and sampling and cutting them most of its time. Over the
  // frames of the set rendered apart from the reader (`bench/mrz-frame-set`), no row that read
  // most of a zone line had fewer than a fifth as many blobs as cells, nor fewer than half as many
  // with under half of its capitals standing evenly; three in four of the other rows had.
  // How evenly the row's capitals stand: the share of them whose tops and bottoms lie on the
  // row's two lines (their medians along its slope), within a tenth of a capital. Nearly all of a
  // zone line's capitals stand there; of specks of a surface's grain lined up into a row, few.
  auto evenlyStanding = [&] {
    std::vector<double> tops, bottoms;
    for (const auto& b : blobs) {
      if (b.height < 0.75 * tallest || b.height > 1.4 * capHeight) continue;
      tops.push_back(b.cy - b.height / 2.0 - slope * b.cx);
      bottoms.push_back(b.cy + b.height / 2.0 - slope * b.cx);
    }
    if (tops.empty()) return 0.0;
    const double top = median(tops), bottom = median(bottoms), within = std::max(1.5, 0.1 * capHeight);
    int even = 0;
    for (std::size_t i = 0; i < tops.size(); ++i) {
      even += std::abs(tops[i] - top) <= within && std::abs(bottoms[i] - bottom) <= within;
    }
    return double(even) / double(tops.size());
  };
  if (looksLikeGlyphs) {
    const double blobsPerCell = double(blobs.size()) / double(last - first + 1);
    if (blobsPerCell < 0.2 || (blobsPerCell < 0.5 && evenlyStanding() < 0.5)) return std::nullopt;
  }
  // A row starts and ends with a glyph: specks of the background beyond it leave only empty
  // positions.
  auto hasInk = [&](long k) {
    const double centre = positions.centre(double(k)), localPitch = positions.pitchAt(double(k));
    const int x0 = std::clamp(static_cast<int>(std::lround(centre - localPitch / 2)), 0, stripWidth);
    const int x1 = std::clamp(static_cast<int>(std::lround(centre + localPitch / 2)), 0, stripWidth);
    const double ink = x1 > x0 ? cv::sum(stripInk(cv::Range(bandTop, bandBottom), cv::Range(x0, x1)))[0] : 0;
    return ink >= 0.03 * localPitch * 2 * bandHalf * 255;
  };
  // Reading a document, a glyph whose cell the picture's edge runs through may be cut by it (a
  // zone held partly out of the region), and a cut glyph can look surely like another: a row does
  // not end on one. The row then runs off the picture's side, as the rest of such a zone does.
  auto cutByTheEdge = [&](long k) {
    if (cutting == RowCutting::labelling) return false;
    const double centre = positions.centre(double(k)), reach = 0.4 * positions.pitchAt(double(k));
    for (const double s : {centre - reach, centre + reach}) {
      const cv::Point2d p = toPicture(s, half);
      if (p.x < 0 || p.y < 0 || p.x > grey.cols || p.y > grey.rows) return true;
    }
    return false;
  };
  while (first < last && (!hasInk(first) || cutByTheEdge(first))) ++first;
  while (last > first && (!hasInk(last) || cutByTheEdge(last))) --last;

  cutStrip();
  // The glyphs' own ink, where a glyph joined to a fine curve in the threshold's ink is measured.
  const cv::Mat ownInk = cutting != RowCutting::labelling ? glyphInkOf(strip, cap, pitch) : cv::Mat();
  auto cutCell = [&](long k) {
    const double centre = positions.centre(double(k));
    const double localPitch = positions.pitchAt(double(k));
    // Perspective scales the glyphs with the pitch along the row.
    const double localCap = cap * localPitch / pitch;
    return glyphFeatures(strip, stripInk, ownInk, centre, half, localPitch, localCap);
  };
  // A few cells spread along a long row are cut first, for the caller to tell whether the row
  // is worth cutting whole; they are kept for the row.
  std::vector<std::pair<long, cv::Mat>> sampled;
  if (looksLikeGlyphs && last - first + 1 >= 2 * kSampledCells) {
    std::vector<cv::Mat> cells;
    for (int i = 0; i < kSampledCells; ++i) {
      const long k = first + std::lround(double(i) * double(last - first) / (kSampledCells - 1));
      if (!sampled.empty() && sampled.back().first == k) continue;
      if (!hasInk(k)) continue;
      sampled.emplace_back(k, cutCell(k));
      cells.push_back(sampled.back().second);
    }
    if (!looksLikeGlyphs(cells)) return std::nullopt;
  }

  GlyphRow row;
  row.pitch = pitch / scale;
  row.capHeight = capHeight;
  row.pitchFit = fit;
  const double cellHalf = 0.65 * cap;
  auto nextSampled = sampled.begin();
  for (long k = first; k <= last; ++k) {
    if (nextSampled != sampled.end() && nextSampled->first == k) {
      row.cells.push_back(std::move(nextSampled->second));
      ++nextSampled;
      continue;
    }
    if (!hasInk(k)) {
      row.cells.emplace_back();
      continue;
    }
    row.cells.push_back(cutCell(k));
  }

  // The glyphs' heights in the row are told against their neighbours' rather than against the
  // row's fitted line, which a slight error of slope sets off at the row's ends.
  {
    std::vector<float> offsets;
    for (const cv::Mat& cell : row.cells) offsets.push_back(cell.empty() ? NAN : cell.at<float>(0, kGlyphCellPixels + 2));
    for (std::size_t k = 0; k < row.cells.size(); ++k) {
      if (row.cells[k].empty()) continue;
      std::vector<double> around;
      for (std::size_t j = k >= 5 ? k - 5 : 0; j < std::min(row.cells.size(), k + 6); ++j) {
        if (std::isfinite(offsets[j])) around.push_back(offsets[j]);
      }
      row.cells[k].at<float>(0, kGlyphCellPixels + 2) = static_cast<float>(offsets[k] - median(around));
    }
  }

  const double left = positions.centre(double(first)) - positions.pitchAt(double(first)) / 2;
  const double right = positions.centre(double(last)) + positions.pitchAt(double(last)) / 2;
  std::vector<cv::Point2f> corners;
  for (double s : {left, right}) {
    for (double t : {half - cellHalf, half + cellHalf}) {
      const cv::Point2d p = toPicture(s, t);
      corners.emplace_back(float(p.x), float(p.y));
    }
  }
  cv::Rect2f box = cv::boundingRect(corners);
  const cv::Rect2f picture(0, 0, float(grey.cols), float(grey.rows));
  row.box = box & picture;
  return row;
}

}  // namespace
}  // namespace glyphrows

std::vector<GlyphRow> findGlyphRows(const cv::Mat& grey, double pitchPerHeight, RowReach reach,
                                    int fewestCells, double leastPitchFit, const GlyphSample& looksLikeGlyphs,
                                    RowCutting cutting, GlyphInkLevels* levels, const cv::Rect& within) {
  if (grey.empty() || grey.type() != CV_8UC1 || grey.dims != 2 || grey.cols < glyphrows::kMinSide ||
      grey.rows < glyphrows::kMinSide || !(pitchPerHeight > 0.2 && pitchPerHeight < 5)) {
    return {};
  }
  cv::Mat binary, paper;
  std::vector<glyphrows::Blob> blobs;
  double typicalHeight = 0;
  auto findInk = [&](int block) {
    const bool reading = cutting != RowCutting::labelling;
    GlyphInkLevels::Levels made;
    const GlyphInkLevels::Levels* found = nullptr;
    if (levels) {
      const auto kept = std::find_if(levels->byBlock.begin(), levels->byBlock.end(),
                                     [block](const GlyphInkLevels::Levels& l) { return l.block == block; });
      if (kept != levels->byBlock.end()) found = &*kept;
    }
    if (!found) {
      made = glyphrows::inkLevels(grey, block);
      if (levels) levels->byBlock.push_back(made);
      found = &made;
    }
    const cv::Mat depth = found->depth;
    paper = found->paper;
    binary = glyphrows::binarise(*found,
                                 cutting == RowCutting::readingFaintPrint ? glyphrows::kFaintPrintInkMargins
                                 : reading                                ? glyphrows::kReadingInkMargins
                                                                          : glyphrows::InkMargins{});
    if (reading) glyphrows::leaveOutDarkSurroundings(found->paper, binary);
    std::vector<cv::Rect> leftOut;
    blobs = glyphrows::findBlobs(binary, reading ? &leftOut : nullptr);
    auto medianHeight = [&] {
      std::vector<double> heights;
      for (const auto& b : blobs) heights.push_back(b.height);
      return glyphrows::median(heights);
    };
    typicalHeight = medianHeight();
    if (reading && glyphrows::separateGlyphsFromFineLines(depth, binary, leftOut, typicalHeight, blobs)) {
      typicalHeight = medianHeight();
    }
    // Measuring the print's height wherever ink runs taller than three of the blobs' usual height
    // (a card's edge, a photo, a net) slowed every frame by a quarter; a net under the zone leaves
    // the first cutting without a zone, so it is looked for only when the rows are cut again.
    if (cutting == RowCutting::readingFaintPrint &&
        glyphrows::separateGlyphsFromANet(depth, binary, leftOut, typicalHeight, blobs)) {
      typicalHeight = medianHeight();
    }
    return blobs.size() >= 3;
  };
  if (!findInk(glyphrows::binariseBlock(grey))) return {};
  // A block narrower than a few glyphs leaves the inside of thick strokes above its own mean:
  // large print comes out hollow, an N as a U or V. Print that large is thresholded again over
  // a block three glyphs high.
  if (glyphrows::binariseBlock(grey) < 2.5 * typicalHeight &&
      !findInk(std::min(glyphrows::oddBlock(3 * typicalHeight), 151))) {
    return {};
  }
  const double skew = glyphrows::estimateSkew(blobs, typicalHeight);

  std::vector<GlyphRow> rows;
  auto groups = glyphrows::groupRows(blobs, skew, typicalHeight);
  if (cutting != RowCutting::labelling) {
    groups = glyphrows::splitAtSurfaceEdges(std::move(groups), paper, typicalHeight);
  }
  for (const auto& group : groups) {
    if (!within.empty() && !glyphrows::rowLiesWithin(group, within)) continue;
    if (auto row = glyphrows::cutRow(grey, binary, group, blobs, skew, pitchPerHeight, reach,
                                     fewestCells, leastPitchFit, looksLikeGlyphs, cutting)) {
      rows.push_back(std::move(*row));
    }
  }
  return rows;
}

}  // namespace ostrel::platform

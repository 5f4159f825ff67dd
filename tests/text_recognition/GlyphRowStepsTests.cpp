// The steps the zone reader finds its rows by, each on its own: the ink's pieces, their grouping
// into rows, the cells' positions along a row and a glyph's measures in its cell; and where rows
// are looked for: on the document, not on the dark table it lies on, and within a band asked for.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/GlyphRowSteps.hpp"
#include "platform/vision/GlyphRows.hpp"
#include "platform/vision/OCRBGlyphTemplates.hpp"
#include "testing/MRZPictureRenderer.hpp"
#include "testing/MRZTestData.hpp"

namespace ostrel::testing {
namespace {

TEST(MRZLineRecognizerTest, CellPositionsHoldOverTheWholeRow) {
  constexpr double kPitch = 8.3;
  std::vector<double> centres;
  for (int k = 0; k < 10; ++k) centres.push_back(300 + kPitch * (k - 5) + 0.15 * (k - 5) * (k - 5));
  std::complex<double> phaseSum = 0;
  for (double u : centres) phaseSum += std::polar(1.0, 2 * std::numbers::pi * u / kPitch);
  const double phase = std::arg(phaseSum) / (2 * std::numbers::pi) * kPitch;
  for (const double rowStart : {centres.front() - 4, 60.0}) {
    SCOPED_TRACE(rowStart);
    const double rowEnd = centres.back() + 4;
    const auto positions = platform::glyphrows::fitCellPositions(centres, phase, kPitch, rowStart, rowEnd);
    const double first = positions.cellAt(rowStart), last = positions.cellAt(rowEnd);
    ASSERT_TRUE(std::isfinite(first) && std::isfinite(last));
    EXPECT_NEAR(positions.centre(first), rowStart, 1);
    EXPECT_NEAR(positions.centre(last), rowEnd, 1);
    for (double k = first; k <= last; k += 1) {
      EXPECT_GT(positions.pitchAt(k), 0.7 * kPitch) << k;
      EXPECT_LT(positions.pitchAt(k), 1.4 * kPitch) << k;
    }
  }
}

// A glyph half washed out by glare is a small blob whose centre lies off its row. The row must
// go on along its line past it: led by that one blob, the rest of the line became a row of its
// own (the next glyph, off the line the other way, was too far from the stray blob), and neither
// piece had a zone line's width.
TEST(MRZLineRecognizerTest, AStrayBlobDoesNotLeadARowOffItsLine) {
  using platform::glyphrows::Blob;
  std::vector<Blob> blobs;
  for (int k = 0; k < 44; ++k) {
    const double x = 20 + 23.0 * k, line = 100 + 0.02 * x;
    if (k == 15)
      blobs.push_back({x, line - 6, 10, 7});  // the washed-out glyph's last speck
    else if (k == 16)
      blobs.push_back({x, line + 3, 14, 12});  // the next glyph, half washed out too
    else
      blobs.push_back({x, line, 16, 24});
    blobs.push_back({x, 140 + 0.02 * x, 16, 24});  // the next line
  }
  const auto rows = platform::glyphrows::groupRows(blobs, 0, 24);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), 44u);
  EXPECT_EQ(rows[1].size(), 44u);
}

// A passport's zone lies close to the page's edge and its lines close together. The edge, left of
// the lines and far taller than a glyph, does not stretch a row's reach over both lines.
TEST(MRZLineRecognizerTest, APageEdgeBesideTheZoneDoesNotJoinItsLines) {
  using platform::glyphrows::Blob;
  for (const double edgeAcross : {100.0, 120.0, 140.0}) {
    std::vector<Blob> blobs = {{5, edgeAcross, 20, 150}};
    for (int k = 0; k < 44; ++k) {
      const double x = 60 + 21.0 * k;
      blobs.push_back({x, 100 + 0.07 * x, 16, 22});
      blobs.push_back({x, 137 + 0.07 * x, 16, 22});
    }
    std::vector<int> glyphsPerLine(2, 0);
    for (const auto& row : platform::glyphrows::groupRows(blobs, 4, 22)) {
      int first = 0, second = 0;
      for (const Blob& b : row) {
        if (b.height > 30) continue;
        (b.cy < 118 + 0.07 * b.cx ? first : second) += 1;
      }
      EXPECT_TRUE(first == 0 || second == 0) << first << " and " << second << " glyphs of the two lines in one row";
      glyphsPerLine[0] = std::max(glyphsPerLine[0], first);
      glyphsPerLine[1] = std::max(glyphsPerLine[1], second);
    }
    EXPECT_EQ(glyphsPerLine, (std::vector<int>{44, 44})) << "edge at " << edgeAcross;
  }
}

// A fine hatch on the page that the threshold took in part for ink runs through every row of a
// glyph's columns; the glyph's height and its place on the row are still its own.
TEST(MRZLineRecognizerTest, AFineHatchDoesNotHideAGlyphsHeight) {
  constexpr double kCap = 20, kPitch = 15, kRow = 30;
  for (const bool hatched : {false, true}) {
    cv::Mat strip(60, 60, CV_8U, cv::Scalar(235)), ink(60, 60, CV_8U, cv::Scalar(0));
    if (hatched) {
      for (int y = 0; y < strip.rows; ++y) {
        for (int x = 0; x < strip.cols; ++x) {
          if ((x + y) % 4 != 0) continue;
          strip.at<std::uint8_t>(y, x) = 170;
          ink.at<std::uint8_t>(y, x) = 255;
        }
      }
    }
    // An 8 by 18 glyph whose middle lies 3 pixels below the row's.
    const cv::Rect glyph(26, 24, 8, 18);
    strip(glyph).setTo(30);
    ink(glyph).setTo(255);
    const cv::Mat features = platform::glyphrows::glyphFeatures(strip, ink, cv::Mat(), 30, kRow, kPitch, kCap);
    ASSERT_FALSE(features.empty());
    const float* shape = features.ptr<float>(0) + platform::kGlyphCellPixels;
    EXPECT_NEAR(shape[1], 0.9, 0.03) << (hatched ? "hatched" : "plain");
    EXPECT_NEAR(shape[2], 0.15, 0.03) << (hatched ? "hatched" : "plain");
  }
}

// A tint of the card's print that covers part of a glyph's cell (a rosette's broad shape beside an
// F's stem) shows in the cell as a grey bar, which a glyph's stroke can be taken for; in the ink
// cell, read from the ink over the paper, it leaves the glyph nearly as it is on plain paper.
TEST(MRZLineRecognizerTest, ATintUnderAGlyphIsNotInkInItsInkCell) {
  constexpr double kCap = 24, kPitch = 17, kRow = 40;
  auto featuresOf = [&](const cv::Rect& tint) {
    cv::Mat strip(80, 80, CV_8U, cv::Scalar(225)), ink(80, 80, CV_8U, cv::Scalar(0));
    strip(tint).setTo(160);
    // An F, 14 by 24, with strokes 3 wide.
    for (const cv::Rect& stroke : {cv::Rect(33, 28, 3, 24), cv::Rect(33, 28, 14, 3), cv::Rect(33, 38, 11, 3)}) {
      strip(stroke).setTo(35);
      ink(stroke).setTo(255);
    }
    cv::GaussianBlur(strip, strip, cv::Size(3, 3), 0.8);
    return platform::glyphrows::glyphFeatures(strip, ink, cv::Mat(), 40, kRow, kPitch, kCap);
  };
  auto correlation = [](const cv::Mat& a, const cv::Mat& b, int first) {
    const cv::Range pixels(first, first + platform::kGlyphCellPixels);
    return a.colRange(pixels).dot(b.colRange(pixels));
  };
  const cv::Mat plain = featuresOf(cv::Rect());
  ASSERT_FALSE(plain.empty());
  // Beside the stem below the middle bar, where an E has its lower bar; and over the lower half.
  for (const cv::Rect& tint : {cv::Rect(37, 44, 30, 30), cv::Rect(0, 42, 80, 38)}) {
    SCOPED_TRACE(::testing::PrintToString(tint));
    const cv::Mat tinted = featuresOf(tint);
    ASSERT_FALSE(tinted.empty());
    EXPECT_LT(correlation(plain, tinted, 0), 0.9);
    EXPECT_GT(correlation(plain, tinted, platform::kGlyphInkCellOffset), 0.96);
  }
}

// Each of the two networks sees a glyph its own way. A read is only as sure as the less sure of
// them is of its character; where one prefers another character, it is a guess whatever the
// mean of their scores says.
TEST(MRZLineRecognizerTest, AReadIsAsSureAsTheLessSureNetwork) {
  const char* alphabet = platform::kOCRBGlyphAlphabet;
  using Scores = std::vector<std::pair<char, float>>;
  struct Row {
    const char* name;
    Scores cell, ink;
    char best;
    float lead;
    char letter;
    float letterLead;
  };
  const Row rows[] = {
      {"both sure", {{'E', 4}, {'L', 1}}, {{'E', 6}, {'F', 2}}, 'E', 3, 'E', 3},
      {"the cell network prefers another", {{'E', 2}, {'L', 3}}, {{'E', 6}}, 'E', -1, 'E', -1},
      {"a twin does not count against a read", {{'O', 4}, {'0', 3.5f}}, {{'O', 3}, {'0', 3.2f}}, 'O', 3, 'O', 3},
      {"a digit's likeliest letter", {{'5', 4}, {'S', 2}, {'G', 1}}, {{'5', 3}, {'S', 2.5f}, {'G', 0.5f}}, '5', 0.5f,
       'S', 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto scoresOf = [&](const Scores& given) {
      std::vector<float> scores(platform::kOCRBGlyphCount, 0.f);
      for (const auto& [character, score] : given) scores[std::strchr(alphabet, character) - alphabet] = score;
      return scores;
    };
    const std::vector<float> cell = scoresOf(row.cell), ink = scoresOf(row.ink);
    const platform::OCRBGlyphRead read = platform::ocrbGlyphRead(cell.data(), ink.data(), alphabet);
    EXPECT_EQ(alphabet[read.best], row.best);
    EXPECT_NEAR(read.lead, row.lead, 1e-5);
    EXPECT_EQ(alphabet[read.bestLetter], row.letter);
    EXPECT_NEAR(read.letterLead, row.letterLead, 1e-5);
  }
}

// The paper's level is the picture closed over a square of up to 45 pixels; the reader's own
// closing must give OpenCV's to the level, at the picture's edges too, and whatever the picture's
// width (runs of sixteen and the rest) and the square's side against the picture's.
TEST(MRZLineRecognizerTest, ClosingOverASquareIsOpenCVs) {
  struct Case {
    const char* name;
    int width, height, side;
    bool smooth;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 3, false},          {"one row", 37, 1, 5, false},
      {"one column", 1, 29, 7, false},        {"side of one", 40, 30, 1, false},
      {"wider than sixteen", 33, 20, 9, false}, {"side beyond the picture", 12, 10, 45, false},
      {"side of a frame's paper", 301, 123, 45, true}, {"width of runs of sixteen", 64, 48, 15, true},
  };
  cv::RNG random(20261214);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat grey(c.height, c.width, CV_8U);
    random.fill(grey, cv::RNG::UNIFORM, 0, 256);
    // Smoothed, as a camera's picture is, as well as plain noise.
    if (c.smooth) cv::GaussianBlur(grey, grey, cv::Size(7, 7), 2.5);
    cv::Mat expected, closed;
    cv::morphologyEx(grey, expected, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(c.side, c.side)));
    platform::glyphrows::closeSquare(grey, closed, c.side);
    ASSERT_EQ(closed.size(), grey.size());
    EXPECT_EQ(cv::countNonZero(closed != expected), 0);
    // A part of a larger picture (a frame's region): OpenCV's raising looks past the part's edges
    // into the picture, on one side further than the square reaches.
    cv::Mat larger(c.height + 4, c.width + c.side + 2, CV_8U);
    random.fill(larger, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat part = larger(cv::Rect(3, 2, c.width, c.height));
    cv::morphologyEx(part, expected, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(c.side, c.side)));
    platform::glyphrows::closeSquare(part, closed, c.side);
    EXPECT_EQ(cv::countNonZero(closed != expected), 0);
  }
}

// The blobs are the ink's eight-connected components, as OpenCV's labelling finds them, kept by
// the same rules and in its order (the rows are grouped in that order).
TEST(MRZLineRecognizerTest, BlobsAreTheInksComponentsInLabellingOrder) {
  using platform::glyphrows::Blob;
  // The blobs, and the boxes of the pieces left out as too wide, too thin or too tall, sorted.
  auto labelled = [](const cv::Mat& binary, std::vector<cv::Rect>& leftOut) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    std::vector<Blob> blobs;
    for (int i = 1; i < count; ++i) {
      const int* s = stats.ptr<int>(i);
      const int w = s[cv::CC_STAT_WIDTH], h = s[cv::CC_STAT_HEIGHT], area = s[cv::CC_STAT_AREA];
      if (h < 6 || area < 12) continue;
      if (h > std::max(6, binary.rows / 3) || w > 12 * h || area < 0.08 * w * h) {
        leftOut.emplace_back(s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP], w, h);
        continue;
      }
      blobs.push_back({s[cv::CC_STAT_LEFT] + w / 2.0, s[cv::CC_STAT_TOP] + h / 2.0, w, h});
    }
    return blobs;
  };
  auto sorted = [](std::vector<cv::Rect> boxes) {
    std::sort(boxes.begin(), boxes.end(),
              [](const cv::Rect& l, const cv::Rect& r) { return std::tie(l.y, l.x, l.width) < std::tie(r.y, r.x, r.width); });
    return boxes;
  };
  cv::RNG random(7);
  auto shapes = [&random](cv::Size size, int count, int thickness) {
    cv::Mat binary(size, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < count; ++i) {
      const cv::Point centre(random.uniform(-5, size.width + 5), random.uniform(-5, size.height + 5));
      const cv::Size axes(random.uniform(1, 30), random.uniform(1, 30));
      cv::ellipse(binary, centre, axes, random.uniform(0, 180), 0, random.uniform(90, 361), cv::Scalar(255),
                  thickness, cv::LINE_8);
    }
    return binary;
  };
  cv::Mat speckled(240, 333, CV_8UC1);
  random.fill(speckled, cv::RNG::UNIFORM, 0, 256);
  cv::threshold(speckled, speckled, 150, 255, cv::THRESH_BINARY);
  // Pieces that touch only at a corner, on odd and even rows and columns, and ones that do not.
  cv::Mat corners(60, 61, CV_8UC1, cv::Scalar(0));
  for (int k = 0; k < 5; ++k) {
    corners(cv::Rect(3 + 11 * k, 5 + k, 2, 8)).setTo(255);
    corners(cv::Rect(5 + 11 * k, 13 + k, 3, 9)).setTo(255);   // diagonal from the first
    corners(cv::Rect(9 + 11 * k, 30 + k, 1, 7)).setTo(255);
    corners(cv::Rect(11 + 11 * k, 30 + k, 1, 7)).setTo(255);  // a column apart
  }
  cv::Mat full(50, 50, CV_8UC1, cv::Scalar(255));
  // Ink at any level but zero is ink: a third of the strokes at 1, a third at 128.
  cv::Mat levels = shapes({333, 211}, 90, 2);
  levels.colRange(0, 111) /= 255;
  levels.colRange(111, 222).setTo(128, levels.colRange(111, 222));
  cv::Mat glyphs(300, 900, CV_8UC1, cv::Scalar(0));
  cv::putText(glyphs, "P<UTOERIKSSON<<ANNA<MARIA<<<<<", {10, 100}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(255), 2);
  cv::putText(glyphs, "L898902C36UTO7408122F1204159", {10, 200}, cv::FONT_HERSHEY_PLAIN, 2.5, cv::Scalar(255), 3);
  const std::vector<std::pair<const char*, cv::Mat>> pictures = {
      {"outlines", shapes({500, 400}, 150, 1)},
      {"filled shapes", shapes({401, 257}, 60, cv::FILLED)},
      {"thick strokes", shapes({640, 480}, 200, 3)},
      {"speckles", speckled},
      {"corners", corners},
      {"all ink", full},
      {"ink at other levels", levels},
      {"glyphs", glyphs},
      {"odd sizes", shapes({7, 301}, 20, 2)},
      {"a view into a larger picture", shapes({300, 300}, 80, 2)(cv::Rect(13, 7, 251, 263))},
  };
  for (const auto& [name, binary] : pictures) {
    SCOPED_TRACE(name);
    std::vector<cv::Rect> expectedLeftOut, leftOut;
    const std::vector<Blob> expected = labelled(binary, expectedLeftOut);
    const std::vector<Blob> found = platform::glyphrows::findBlobs(binary, &leftOut);
    EXPECT_EQ(sorted(leftOut), sorted(expectedLeftOut));
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(found[i].cx, expected[i].cx);
      EXPECT_EQ(found[i].cy, expected[i].cy);
      EXPECT_EQ(found[i].width, expected[i].width);
      EXPECT_EQ(found[i].height, expected[i].height);
    }
  }
}


// Glyphs joined to fine lines are found in the deep ink around each piece too big or too thin for
// a glyph: what labelling each piece's surroundings on its own finds, in its order, although the
// surroundings of the pieces on a busy page overlap and run off the picture.
TEST(MRZLineRecognizerTest, GlyphsJoinedToFineLinesAreThoseOfEachPiecesOwnSurroundings) {
  using platform::glyphrows::Blob;
  const double height = 18;
  // The glyph-sized components that OpenCV's labelling finds in `ink`'s `area`, in its order,
  // where their centres lie in `piece`.
  auto labelledIn = [height](const cv::Mat& ink, const cv::Rect& area, const cv::Rect& piece) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(ink(area), labels, stats, centroids, 8, CV_32S);
    std::vector<Blob> blobs;
    for (int i = 1; i < count; ++i) {
      const int* s = stats.ptr<int>(i);
      const int w = s[cv::CC_STAT_WIDTH], h = s[cv::CC_STAT_HEIGHT], ink = s[cv::CC_STAT_AREA];
      if (h < 6 || h > std::max(6, area.height / 3) || ink < 12 || w > 12 * h || ink < 0.08 * w * h) continue;
      if (h < 0.55 * height || h > 1.4 * height || w > 1.5 * height) continue;
      const Blob b{area.x + s[cv::CC_STAT_LEFT] + w / 2.0, area.y + s[cv::CC_STAT_TOP] + h / 2.0, w, h};
      if (piece.contains(cv::Point(static_cast<int>(b.cx), static_cast<int>(b.cy)))) blobs.push_back(b);
    }
    return blobs;
  };
  auto lieIn = [](const std::vector<Blob>& blobs, const Blob& b) {
    return std::any_of(blobs.begin(), blobs.end(), [&b](const Blob& k) {
      return std::abs(k.cx - b.cx) < 0.5 * k.width && std::abs(k.cy - b.cy) < 0.5 * k.height;
    });
  };
  for (const int seed : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(seed);
    cv::RNG random(static_cast<std::uint64_t>(seed));
    // Rows of glyph-sized bars and rings over the whole picture, some running off it, crossed by
    // paler fine curves and a rule that join them into pieces. The print lies close enough
    // everywhere that the curves are never deep ink: the deep ink is the glyphs.
    cv::Mat binary(random.uniform(150, 260), random.uniform(300, 520), CV_8UC1, cv::Scalar(0));
    for (int y = random.uniform(-8, 12); y < binary.rows + 10; y += random.uniform(24, 30)) {
      for (int x = random.uniform(-8, 8); x < binary.cols + 10; x += random.uniform(11, 16)) {
        const cv::Rect bar(x, y, random.uniform(3, 11), random.uniform(13, 24));
        if (random.uniform(0, 3) == 0) {
          cv::ellipse(binary, (bar.tl() + bar.br()) / 2, bar.size() / 2, 0, 0, 360, cv::Scalar(255), 2);
        } else {
          binary(bar & cv::Rect(0, 0, binary.cols, binary.rows)).setTo(255);
        }
      }
    }
    cv::Mat lines(binary.size(), CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < 30; ++i) {
      const cv::Point from(random.uniform(-30, binary.cols + 30), random.uniform(-10, binary.rows + 10));
      const cv::Point to = from + cv::Point(random.uniform(-80, 80), random.uniform(-12, 12));
      cv::line(lines, from, to, cv::Scalar(255), 1, cv::LINE_8);
    }
    const int ruled = random.uniform(0, binary.rows);
    cv::line(lines, {0, ruled}, {binary.cols, ruled + random.uniform(-3, 3)}, cv::Scalar(255), 1, cv::LINE_8);
    cv::Mat depth;
    binary.convertTo(depth, CV_8U, 200.0 / 255);
    depth.setTo(50, lines & ~binary);
    const cv::Mat glyphs = binary.clone();
    binary |= lines;
    std::vector<cv::Rect> leftOut;
    std::vector<Blob> blobs = platform::glyphrows::findBlobs(binary, &leftOut);
    const std::vector<Blob> before = blobs;
    // The pieces, and what each one's surroundings hold.
    std::vector<cv::Rect> pieces;
    std::vector<Blob> ordinary;
    for (const Blob& b : before) {
      const bool tooBig = (b.width > 1.5 * height || b.height > 1.4 * height) && b.height <= 3 * height;
      if (!tooBig) {
        ordinary.push_back(b);
        continue;
      }
      pieces.emplace_back(static_cast<int>(std::lround(b.cx - b.width / 2.0)),
                          static_cast<int>(std::lround(b.cy - b.height / 2.0)), b.width, b.height);
    }
    for (const cv::Rect& box : leftOut) {
      if (box.height >= 0.55 * height && box.height <= std::max(6, binary.rows / 3)) pieces.push_back(box);
    }
    const int margin = static_cast<int>(std::ceil(1.5 * height));
    std::vector<Blob> expected;
    for (const cv::Rect& piece : pieces) {
      const cv::Rect area = cv::Rect(piece.x - margin, piece.y - margin, piece.width + 2 * margin,
                                     piece.height + 2 * margin) & cv::Rect(0, 0, binary.cols, binary.rows);
      for (const Blob& b : labelledIn(glyphs, area, piece)) {
        if (!lieIn(ordinary, b) && !lieIn(expected, b)) expected.push_back(b);
      }
    }
    ASSERT_GE(pieces.size(), 3u);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(platform::glyphrows::separateGlyphsFromFineLines(depth, binary, leftOut, height, blobs));
    ASSERT_EQ(blobs.size(), before.size() + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const Blob& found = blobs[before.size() + i];
      EXPECT_EQ(found.cx, expected[i].cx);
      EXPECT_EQ(found.cy, expected[i].cy);
      EXPECT_EQ(found.width, expected[i].width);
      EXPECT_EQ(found.height, expected[i].height);
    }
  }
}

// A passport's zone on a card laid on a dark table, the table three times the card's height: the
// table's grain and the camera's noise on it threshold into specks all over, which line up into
// dozens of rows. With the card lit evenly, or shaded to half its brightness at one end, every
// row found lies on the card and the zone's two lines are found there whole.
struct CardOnATable {
  cv::Mat picture;
  cv::Rect card;
};
CardOnATable cardOnADarkTable(double shade) {
  MRZPictureStyle style;
  style.characterHeight = 22;
  style.noiseSigma = 3;
  style.otherCardText = false;
  cv::Mat card = renderMRZRegion(kTD3Passport, style);
  cv::Mat light(card.size(), CV_32F);
  for (int x = 0; x < card.cols; ++x) light.col(x).setTo(1.0 - (1.0 - shade) * x / (card.cols - 1));
  cv::Mat lit;
  card.convertTo(lit, CV_32F);
  cv::multiply(lit, light, lit);
  lit.convertTo(card, CV_8U);
  // The table: a coarse grain between 15 and 45 levels, under noise of σ 6.
  const cv::Size size(card.cols + 200, 3 * card.rows);
  cv::Mat grain(size.height / 40, size.width / 40, CV_32F), table;
  cv::RNG random(17);
  random.fill(grain, cv::RNG::UNIFORM, 15, 45);
  cv::resize(grain, table, size, 0, 0, cv::INTER_CUBIC);
  cv::Mat noise(size, CV_32F);
  random.fill(noise, cv::RNG::NORMAL, 0, 6);
  table += noise;
  CardOnATable made;
  table.convertTo(made.picture, CV_8U);
  made.card = cv::Rect((size.width - card.cols) / 2, card.rows, card.cols, card.rows);
  card.copyTo(made.picture(made.card));
  return made;
}

TEST(MRZLineRecognizerTest, RowsAreFoundOnTheCardAndNotOnTheDarkTableAroundIt) {
  for (const double shade : {1.0, 0.5}) {
    SCOPED_TRACE(shade);
    const CardOnATable scene = cardOnADarkTable(shade);
    const auto rows = platform::findGlyphRows(scene.picture, platform::kOCRBPitchPerHeight);
    int onTheTable = 0, zoneLines = 0;
    for (const auto& row : rows) {
      const cv::Point2f middle(row.box.x + row.box.width / 2, row.box.y + row.box.height / 2);
      if (!scene.card.contains(middle)) {
        ++onTheTable;
      } else if (row.cells.size() == kTD3Passport[0].size()) {
        ++zoneLines;
      }
    }
    EXPECT_EQ(onTheTable, 0);
    EXPECT_EQ(zoneLines, 2);
  }
}

// Cut only within a band of the picture, the rows are those of the whole picture's cutting whose
// middle lies in it, cut alike: here the zone's first line alone, the second lying below the band.
TEST(MRZLineRecognizerTest, RowsCutWithinABandAreTheWholePicturesRowsThere) {
  const CardOnATable scene = cardOnADarkTable(1.0);
  using platform::RowCutting;
  using platform::RowReach;
  const auto whole = platform::findGlyphRows(scene.picture, platform::kOCRBPitchPerHeight, RowReach::pastBandsAtEnds,
                                             1, 0, {}, RowCutting::readingFaintPrint);
  const auto first = std::find_if(whole.begin(), whole.end(), [](const platform::GlyphRow& row) {
    return row.cells.size() == kTD3Passport[0].size();
  });
  ASSERT_NE(first, whole.end());
  const cv::Rect band(0, int(first->box.y), scene.picture.cols, int(first->box.height));
  const auto within = platform::findGlyphRows(scene.picture, platform::kOCRBPitchPerHeight, RowReach::pastBandsAtEnds,
                                              1, 0, {}, RowCutting::readingFaintPrint, nullptr, band);
  ASSERT_EQ(within.size(), 1u);
  EXPECT_EQ(within[0].box, first->box);
  ASSERT_EQ(within[0].cells.size(), first->cells.size());
  for (std::size_t k = 0; k < first->cells.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(within[0].cells[k].empty(), first->cells[k].empty());
    if (!first->cells[k].empty()) {
      EXPECT_EQ(cv::norm(within[0].cells[k], first->cells[k], cv::NORM_INF), 0);
    }
  }
}

// A card on a speckled stone, its paper some 1.5 times as bright as the stone: the stone's
// blotches, glyph-sized, line up with the zone's lines beyond the card's edge. The zone's lines
// end at the card's edge, read whole and no longer than they are. The edges of a glare across the
// lines' middle (on a plain stone), the paper clipped to white within it, are as sharp, and the
// lines go on across them.
TEST(MRZLineRecognizerTest, RowsEndAtTheCardsEdgeOnASpeckledStoneAndGoOnAcrossAGlare) {
  MRZPictureStyle style;
  style.characterHeight = 22;
  style.noiseSigma = 3;
  style.otherCardText = false;
  for (const bool glare : {false, true}) {
    SCOPED_TRACE(glare ? "glare" : "stone");
    cv::Mat card;
    // Paper in the shade (some 170) beside a glare that clips it: a step as deep as the stone's.
    renderMRZRegion(kTD3Passport, style).convertTo(card, CV_8U, glare ? 0.67 : 0.85);
    if (glare) {
      cv::Mat glared = card(cv::Rect(card.cols / 3, 0, card.cols / 3, card.rows));
      glared.convertTo(glared, CV_8U, 1.0, 120);
    }
    cv::RNG random(29);
    const cv::Size size(card.cols + 400, 3 * card.rows);
    cv::Mat stone(size, CV_8UC1, cv::Scalar(140));
    for (int i = 0; !glare && i < size.area() / 150; ++i) {
      const cv::Point centre(random.uniform(0, size.width), random.uniform(0, size.height));
      const cv::Size axes(random.uniform(3, 9), random.uniform(4, 10));
      const cv::Scalar level(random.uniform(75, 105));
      cv::ellipse(stone, centre, axes, random.uniform(0, 180), 0, 360, level, cv::FILLED);
    }
    cv::Mat noise(size, CV_8SC1);
    random.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::add(stone, noise, stone, cv::noArray(), CV_8U);
    const cv::Rect place(200, card.rows, card.cols, card.rows);
    card.copyTo(stone(place));
    int zoneLines = 0, others = 0;
    for (const auto& row : platform::findGlyphRows(stone, platform::kOCRBPitchPerHeight)) {
      const cv::Point2f middle(row.box.x + row.box.width / 2, row.box.y + row.box.height / 2);
      if (!place.contains(middle) || row.cells.size() < kTD3Passport[0].size() / 2) continue;
      ++(row.cells.size() == kTD3Passport[0].size() ? zoneLines : others);
    }
    EXPECT_EQ(zoneLines, 2);
    EXPECT_EQ(others, 0);
  }
}

// A reader that samples a few of a row's cells before cutting it whole leaves out, before it
// samples them, rows of a surface's specks lined up over a zone line's length: few blobs for
// their cells, standing unevenly. The zone's lines beside them are sampled and cut.
TEST(MRZLineRecognizerTest, RowsOfSpecksAreLeftOutBeforeTheyAreSampled) {
  MRZPictureStyle style;
  style.characterHeight = 22;
  style.noiseSigma = 3;
  style.otherCardText = false;
  const cv::Mat card = renderMRZRegion(kTD3Passport, style);
  cv::Mat picture(card.rows * 2, card.cols, CV_8UC1, cv::Scalar(200));
  card.copyTo(picture(cv::Rect(0, 0, card.cols, card.rows)));
  cv::RNG random(31);
  const double cap = 15, pitch = cap * platform::kOCRBPitchPerHeight;
  const int rows = 4;
  for (int r = 0; r < rows; ++r) {
    // Some fourteen specks over forty cells, from half a capital to more than one high.
    const double line = card.rows + (r + 0.5) * card.rows / rows;
    for (int k = 0; k < 40; ++k) {
      if (random.uniform(0, 3) != 0) continue;
      const cv::Point centre(static_cast<int>((k + 1.5) * pitch), static_cast<int>(line + random.uniform(-3, 4)));
      const cv::Size axes(random.uniform(2, 6), random.uniform(4, 10));
      cv::ellipse(picture, centre, axes, 0, 0, 360, cv::Scalar(random.uniform(40, 90)), cv::FILLED);
    }
  }
  int sampled = 0, zoneLines = 0, others = 0;
  const platform::GlyphSample takeAll = [&sampled](const std::vector<cv::Mat>&) { return ++sampled > 0; };
  for (const auto& row : platform::findGlyphRows(picture, platform::kOCRBPitchPerHeight,
                                                 platform::RowReach::pastBandsAtEnds, 30, 0.2, takeAll)) {
    ++(row.cells.size() == kTD3Passport[0].size() && row.box.y < card.rows ? zoneLines : others);
  }
  EXPECT_EQ(zoneLines, 2);
  EXPECT_EQ(others, 0);
  EXPECT_EQ(sampled, 2);
}

}  // namespace
}  // namespace ostrel::testing

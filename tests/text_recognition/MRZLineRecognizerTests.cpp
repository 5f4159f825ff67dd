// The zone reader on single pictures: zone lines read exactly under turns, uneven light, blur,
// noise and JPEG loss (the harshest pictures, where a single frame may miss a character, are
// left to the evaluation set's sequences), one line per row with its box; other print on the card comes back with
// a low confidence as something the line finder refuses; any picture at all is read without a
// crash.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/GlyphRows.hpp"
#include "platform/vision/MRZLineRecognizer.hpp"
#include "platform/vision/OCRBGlyphTemplates.hpp"
#include "scan/MRZLineFinder.hpp"
#include "testing/MRZLinePrint.hpp"
#include "testing/MRZPictureRenderer.hpp"
#include "testing/MRZTestData.hpp"

namespace ostrel::testing {
namespace {

using platform::MRZLineRecognizer;
using platform::RecognizedTextLine;

std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The lines a camera frame's picture is read as, at the fast level.
std::vector<std::string> fastLines(const cv::Mat& picture) {
  std::vector<std::string> read;
  for (const auto& line : MRZLineRecognizer().recognize(picture, {.fast = true})) read.push_back(line.string);
  return read;
}

// The box of what a printed picture holds darker than mid-grey: its ink.
cv::Rect printedInkBox(const cv::Mat& picture) {
  cv::Mat ink;
  cv::threshold(picture, ink, 128, 255, cv::THRESH_BINARY_INV);
  return cv::boundingRect(ink);
}

// The pitch of a line of `glyphs` printed at `glyphScale` whose ink is `inkWidth` wide: from the
// first glyph's left edge to the last's right, the pitch times one cell fewer, and a glyph.
double printedPitch(int inkWidth, std::size_t glyphs, double glyphScale) {
  return inkWidth / (double(glyphs) - 1 + 0.7 * glyphScale);
}

// A zone printed faint under a camera's noise: its strokes `depth` levels below grey paper, a
// little blurred, with noise of σ `noise` on them.
cv::Mat faintPrint(const std::vector<std::string>& zone, int size, double degrees, int depth, double noise) {
  MRZPictureStyle style;
  style.characterHeight = size;
  style.rotationDegrees = degrees;
  style.otherCardText = false;
  const cv::Mat region = renderMRZRegion(zone, style);
  double ink = 0, paper = 0;
  cv::minMaxLoc(region, &ink, &paper);
  const double scale = depth / (paper - ink);
  cv::Mat faint;
  region.convertTo(faint, CV_32F, scale, 170 - paper * scale);
  cv::GaussianBlur(faint, faint, cv::Size(), 0.8);
  cv::Mat grain(region.size(), CV_32F);
  cv::RNG(static_cast<std::uint64_t>(depth * 7 + size)).fill(grain, cv::RNG::NORMAL, 0, noise);
  faint += grain;
  cv::Mat picture;
  faint.convertTo(picture, CV_8U);
  return picture;
}

// Over faint prints of each of `zones` at each of `turns` (degrees) and `depths`, at two sizes
// and two levels of noise, one picture each: how many of their lines are read exactly, of how many.
struct LinesRead {
  int exact = 0, lines = 0;
};
LinesRead faintLinesReadExactly(std::initializer_list<std::vector<std::string>> zones,
                                std::initializer_list<double> turns, std::initializer_list<int> depths) {
  LinesRead count;
  for (const auto& zone : zones) {
    for (const double degrees : turns) {
      for (const int size : {22, 26}) {
        for (const int depth : depths) {
          for (const double noise : {3.0, 5.0}) {
            const std::vector<std::string> read = fastLines(faintPrint(zone, size, degrees, depth, noise));
            for (const auto& line : zone) {
              ++count.lines;
              if (std::find(read.begin(), read.end(), line) != read.end()) ++count.exact;
            }
          }
        }
      }
    }
  }
  return count;
}

TEST(MRZLineRecognizerTest, ReadsZoneLinesExactlyUnderCameraFaults) {
  struct Case {
    const char* name;
    std::vector<std::string> zone;
    MRZPictureStyle style;
  };
  auto style = [](int size, double degrees, double blur, double noise, double light, int jpeg) {
    MRZPictureStyle s;
    s.characterHeight = size;
    s.rotationDegrees = degrees;
    s.blurSigma = blur;
    s.noiseSigma = noise;
    s.unevenLight = light;
    s.jpegQuality = jpeg;
    s.seed = static_cast<std::uint32_t>(size * 31 + jpeg);
    return s;
  };
  const std::vector<Case> cases = {
      {"card, level", kTD1Card, style(30, 0, 0, 0, 0, 0)},
      {"card, turned 5 degrees left", kTD1Card, style(30, 5, 0.5, 3, 0, 80)},
      {"card, turned 5 degrees right", kTD1Card, style(30, -5, 0.5, 3, 0, 80)},
      {"card, large print", kTD1Card, style(40, 2, 1, 4, 0.5, 60)},
      {"card, dark corner", kTD1Card, style(26, -1, 0.8, 4, 1, 60)},
      {"passport, small and blurred", kTD3Passport, style(18, 1, 1.2, 6, 0.3, 60)},
      {"passport, turned and unevenly lit", kTD3Passport, style(26, -4.5, 1, 6, 1, 60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MRZLineRecognizer reader;
    const std::vector<RecognizedTextLine> lines = reader.recognize(renderMRZRegion(c.zone, c.style), {});

    std::vector<const RecognizedTextLine*> zoneLines;
    for (const auto& line : lines) {
      if (line.confidence >= 0.5) zoneLines.push_back(&line);
    }
    ASSERT_EQ(zoneLines.size(), c.zone.size());
    for (std::size_t i = 0; i < c.zone.size(); ++i) {
      EXPECT_EQ(zoneLines[i]->string, c.zone[i]);
      const auto& box = zoneLines[i]->boundingBox;
      EXPECT_GE(box.minX(), 0);
      EXPECT_LE(box.maxX(), 1);
      EXPECT_GT(box.width(), 0.5);  // the zone spans most of the region
      EXPECT_LT(box.height(), 0.2);
      if (i > 0) {  // top to bottom, origin bottom-left
        EXPECT_LT(box.midY(), zoneLines[i - 1]->boundingBox.midY());
      }
    }
    // The card's other print, above the zone: read with a low confidence, refused by the finder.
    ASSERT_EQ(lines.size(), c.zone.size() + 1);
    EXPECT_LT(lines.front().confidence, 0.5);
    EXPECT_GT(lines.front().boundingBox.midY(), zoneLines.front()->boundingBox.midY());
    MRZLineFinder finder;
    for (const auto* line : zoneLines) finder.findMRZLines(withoutSpaces(line->string));
    EXPECT_FALSE(finder.assembledMRZText().empty());
    finder.reset();
    EXPECT_FALSE(finder.findMRZLines(withoutSpaces(lines.front().string)));
  }
}

// A camera frame is read at the fast level: rows shorter than a zone's line (a card's print
// beside the zone, here a line of 13 and one of 29 characters) are left out, and the rest are
// read as the accurate level reads them.
TEST(MRZLineRecognizerTest, TheFastLevelReadsOnlyRowsAsLongAsAZoneLine) {
  std::vector<std::string> lines = {"UTO<CARD<2031", "ANNA<MARIA<ERIKSSON<<<<<<<<<<"};
  lines.insert(lines.end(), kTD1Card.begin(), kTD1Card.end());
  for (int size : {18, 30}) {
    SCOPED_TRACE(size);
    MRZPictureStyle style;
    style.characterHeight = size;
    style.rotationDegrees = 1.5;
    style.noiseSigma = 3;
    const cv::Mat picture = renderMRZRegion(lines, style);
    MRZLineRecognizer reader;
    std::vector<std::string> accurate, longEnough, fast;
    for (const auto& line : reader.recognize(picture, {})) {
      accurate.push_back(line.string);
      if (line.string.size() >= 30) longEnough.push_back(line.string);
    }
    for (const auto& line : reader.recognize(picture, {.fast = true})) fast.push_back(line.string);
    EXPECT_NE(std::find(accurate.begin(), accurate.end(), lines[0]), accurate.end());
    EXPECT_NE(std::find(accurate.begin(), accurate.end(), lines[1]), accurate.end());
    EXPECT_EQ(fast, longEnough);
    EXPECT_EQ(fast.size(), kTD1Card.size() + 1);  // the zone and the card's other print
  }
}

// Marks of a glyph's size at uneven steps, as a noisy frame's specks or a page's pattern line up:
// as long as a zone's line but on no one pitch. The accurate level reads them as a row; the
// fast level does not cut them into cells, and still reads the zone below them exactly.
TEST(MRZLineRecognizerTest, TheFastLevelLeavesOutRowsOnNoPitch) {
  MRZPictureStyle style;
  style.otherCardText = false;
  const cv::Mat zone = renderMRZRegion(kTD1Card, style);
  const int cap = 17;
  const double pitch = platform::kOCRBPitchPerHeight * cap;
  cv::Mat marks(3 * cap, zone.cols, CV_8UC1, cv::Scalar(235));
  std::mt19937 random(5);
  std::uniform_real_distribution<double> step(0.45, 1.7);
  for (double x = 0.05 * zone.cols; x < 0.95 * zone.cols - pitch; x += step(random) * pitch) {
    cv::rectangle(marks, cv::Rect(static_cast<int>(x), cap, static_cast<int>(0.3 * pitch), cap), cv::Scalar(40),
                  cv::FILLED);
  }
  cv::Mat picture;
  cv::vconcat(marks, zone, picture);

  const auto rows = platform::findGlyphRows(picture, platform::kOCRBPitchPerHeight, platform::RowReach::blobs, 30);
  const auto uneven = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.box.y < marks.rows; });
  ASSERT_NE(uneven, rows.end());
  EXPECT_LT(uneven->pitchFit, 0.2);
  EXPECT_TRUE(platform::findGlyphRows(picture, platform::kOCRBPitchPerHeight, platform::RowReach::blobs, 30,
                                      uneven->pitchFit + 0.01)
                  .size() < rows.size());

  MRZLineRecognizer reader;
  std::vector<std::string> longEnough, fast;
  for (const auto& line : reader.recognize(picture, {})) {
    if (line.string.size() >= 30) longEnough.push_back(line.string);
  }
  for (const auto& line : reader.recognize(picture, {.fast = true})) fast.push_back(line.string);
  EXPECT_EQ(longEnough.size(), kTD1Card.size() + 1);
  EXPECT_EQ(fast, kTD1Card);
}

// A row's sampled cells are cut as the row's own cells are, and kept for it: a row the caller
// takes is cut exactly as without the look, and one it refuses is left out, the others kept.
TEST(MRZLineRecognizerTest, RowsAreLookedAtBeforeTheyAreCutWhole) {
  MRZPictureStyle style;
  style.rotationDegrees = 2;
  style.noiseSigma = 3;
  const cv::Mat picture = renderMRZRegion(kTD3Passport, style);
  auto cut = [&](const platform::GlyphSample& look) {
    return platform::findGlyphRows(picture, platform::kOCRBPitchPerHeight, platform::RowReach::pastBandsAtEnds,
                                   30, 0.2, look);
  };
  const auto plain = cut({});
  ASSERT_GE(plain.size(), kTD3Passport.size());

  std::vector<std::vector<cv::Mat>> looked;
  const auto taken = cut([&](const std::vector<cv::Mat>& cells) {
    looked.push_back(cells);
    return true;
  });
  ASSERT_EQ(taken.size(), plain.size());
  ASSERT_EQ(looked.size(), plain.size());
  for (std::size_t r = 0; r < plain.size(); ++r) {
    EXPECT_GE(looked[r].size(), 6u);
    EXPECT_LE(looked[r].size(), 8u);
    ASSERT_EQ(taken[r].cells.size(), plain[r].cells.size());
    for (std::size_t k = 0; k < plain[r].cells.size(); ++k) {
      ASSERT_EQ(taken[r].cells[k].empty(), plain[r].cells[k].empty());
      if (!plain[r].cells[k].empty()) {
        EXPECT_EQ(cv::norm(taken[r].cells[k], plain[r].cells[k], cv::NORM_INF), 0);
      }
    }
    // Each sampled cell is one of the row's own, before its height is told against its neighbours'.
    for (const cv::Mat& sample : looked[r]) {
      const auto same = std::find_if(plain[r].cells.begin(), plain[r].cells.end(), [&](const cv::Mat& cell) {
        return !cell.empty() && cv::norm(cell.colRange(0, platform::kGlyphCellPixels),
                                         sample.colRange(0, platform::kGlyphCellPixels), cv::NORM_INF) == 0;
      });
      EXPECT_NE(same, plain[r].cells.end());
    }
  }

  int calls = 0;
  const auto refusedFirst = cut([&](const std::vector<cv::Mat>&) { return calls++ > 0; });
  ASSERT_EQ(refusedFirst.size(), plain.size() - 1);
  for (std::size_t r = 0; r < refusedFirst.size(); ++r) EXPECT_EQ(refusedFirst[r].box, plain[r + 1].box);
}

// Glare that washes out a stretch of the zone leaves each line one row, with blank cells where
// nothing could be read: the rest of the row keeps its places, so later frames can fill them.
TEST(MRZLineRecognizerTest, AWashedOutStretchLeavesBlanksInItsRow) {
  for (const auto& zone : {kTD3Passport, kTD1Card}) {
    MRZPictureStyle style;
    style.characterHeight = 24;
    style.noiseSigma = 2;
    style.rotationDegrees = 2;
    cv::Mat picture = renderMRZRegion(zone, style);
    const int from = picture.cols * 2 / 5, to = picture.cols * 11 / 20;
    picture.colRange(from, to).setTo(cv::Scalar(255));
    MRZLineRecognizer reader;
    std::vector<std::string> rows;
    for (const auto& line : reader.recognize(picture, {})) {
      if (line.string.size() == zone.front().size()) rows.push_back(line.string);
    }
    ASSERT_EQ(rows.size(), zone.size()) << "one row per line";
    for (std::size_t i = 0; i < zone.size(); ++i) {
      SCOPED_TRACE(rows[i]);
      const std::size_t blankFrom = rows[i].find(' '), blankTo = rows[i].rfind(' ');
      ASSERT_NE(blankFrom, std::string::npos);
      EXPECT_GE(blankTo - blankFrom + 1, 3u);
      int misread = 0;
      for (std::size_t place = 0; place < rows[i].size(); ++place) {
        if (place >= blankFrom && place <= blankTo) continue;
        misread += rows[i][place] != zone[i][place];
      }
      // A glyph cut by the edge of the glare may be misread on either side.
      EXPECT_LE(misread, 2);
    }
  }
}

// Under a glare the paper is clipped to white and the print, brightened with it, keeps only a
// few levels of its depth; the camera's noise comes on top. Print 11 or 13 levels below white
// there is read, glyph by glyph (it took some 16 levels to be found at all).
TEST(MRZLineRecognizerTest, PrintAFewLevelsBelowClippedPaperIsRead) {
  for (const auto& zone : {kTD3Passport, kTD1Card}) {
    for (const int depth : {11, 13}) {
      SCOPED_TRACE(::testing::Message() << zone.front() << ", print " << depth << " levels deep");
      MRZPictureStyle style;
      style.characterHeight = 24;
      style.rotationDegrees = 1;
      style.otherCardText = false;
      const cv::Mat region = renderMRZRegion(zone, style);
      double ink = 0, paper = 0;
      cv::minMaxLoc(region, &ink, &paper);
      // The glare lies over the middle two fifths of the region, and fades out over a tenth of it
      // either side.
      cv::Mat lit;
      region.convertTo(lit, CV_32F);
      for (int x = 0; x < lit.cols; ++x) {
        const double t = std::clamp((0.2 - std::abs(double(x) / lit.cols - 0.5)) / 0.1, 0.0, 1.0);
        const double glare = 0.5 - 0.5 * std::cos(t * std::numbers::pi);
        cv::Mat column = lit.col(x);
        column = (1 - glare) * column + glare * (255.0 - (paper - column) * (depth / (paper - ink)));
      }
      cv::Mat noise(region.size(), CV_32F);
      cv::RNG(static_cast<std::uint64_t>(depth)).fill(noise, cv::RNG::NORMAL, 0, 1.5);
      lit += noise;
      cv::Mat picture;
      lit.convertTo(picture, CV_8U);
      EXPECT_EQ(fastLines(picture), zone);
    }
  }
}

// Faint print under a camera's noise: strokes 20 or 24 levels below grey paper, a little blurred,
// with noise of σ 3 or 5 on them. At the threshold's usual margin the strokes fall apart into
// pieces and whole rows are lost (16 of the 40 lines were read so); three in five lines must be
// read exactly in a single picture (the frames of a sequence settle the rest).
TEST(MRZLineRecognizerTest, FaintPrintUnderCameraNoiseIsRead) {
  const auto [exact, lines] = faintLinesReadExactly({kTD3Passport, kTD1Card}, {2.0}, {20, 24});
  EXPECT_GE(10 * exact, 6 * lines) << exact << " of " << lines << " lines read exactly";
}

// A card's three lines, printed faint: where the threshold's usual margin reads two of them whole
// and loses the third, two lines are fewer than a card's zone has, so the rows are cut again as
// faint print (23 of the 48 lines were read exactly while two lines of a zone's width were taken
// for enough). More than half the lines must be read exactly in a single picture.
TEST(MRZLineRecognizerTest, FaintCardLinesAreCutAgainWhereFewerThanThreeAreRead) {
  const auto [exact, lines] = faintLinesReadExactly({kTD1Card}, {0.0, 2.0}, {18, 20});
  EXPECT_GT(2 * exact, lines) << exact << " of " << lines << " lines read exactly";
}

// A broad band of a card's pattern, darker than the paper by a third of the print and narrower
// than the threshold's paper, is ink to the threshold, joined with the glyphs on it into a blob
// too tall for a glyph. Labelling training pictures, the row is carried on past such a band at
// either end to the glyphs on it, and cut as the line is; a camera frame's row too, as the band
// crosses its line at its end. Print smaller than the typeface at its pitch (glyphs at nine
// tenths of the font's size) must not make a passport line short of its first glyphs look as wide
// as a whole one, which is never carried on. A fine curve of the pattern drawn along the band's
// edge may run across two glyphs on it and join them in their own ink: the two carry the row on
// as well.
TEST(MRZLineRecognizerTest, ARowCarriedPastABandReachesTheGlyphsOnIt) {
  using platform::RowReach;
  struct Case {
    int length;
    double glyphScale;
    bool curveAcrossTwo = false;
  };
  for (const Case& c : {Case{30, 1.0}, Case{44, 0.88}, Case{30, 1.0, true}, Case{44, 0.92, true}}) {
    SCOPED_TRACE(::testing::Message() << c.length << " glyphs at " << c.glyphScale
                                      << (c.curveAcrossTwo ? ", a curve across the two on the band" : ""));
    const std::vector<std::string> lines = randomZoneLines(1, c.length, false, 7);
    MRZLinePrintStyle style;
    style.capHeight = 24;
    style.glyphScale = c.glyphScale;
    const cv::Mat picture = printMRZLinesInRegion(lines, style);
    const int lineY = picture.rows / 2;
    const auto ends = [&] {
      const cv::Rect box = printedInkBox(picture.rowRange(lineY - 12, lineY + 12));
      return std::pair(box.x, box.x + box.width);
    }();
    const double pitch = double(ends.second - ends.first) / c.length;
    for (const bool atStart : {true, false}) {
      SCOPED_TRACE(atStart ? "band at the start" : "band at the end");
      cv::Mat banded = picture.clone();
      // A slanted band some 1.3 capitals wide over the line's first (or last) two glyphs.
      const double centre = atStart ? ends.first + pitch : ends.second - pitch;
      for (int y = lineY - 60; y < lineY + 60; ++y) {
        const double x = centre + 0.2 * (y - lineY);
        for (int col = int(x - 15); col < int(x + 15); ++col) {
          auto& pixel = banded.at<unsigned char>(y, col);
          pixel = static_cast<unsigned char>(pixel * 0.7);
        }
      }
      if (c.curveAcrossTwo) {
        // Two pixels thick along the tops of the two glyphs on the band, and no further.
        const double from = atStart ? ends.first + 0.2 * pitch : ends.second - 1.8 * pitch;
        const double slope = 0.06;
        for (int x = int(from); x < int(from + 1.6 * pitch); ++x) {
          const int y = static_cast<int>(std::lround(lineY - 11 + slope * (x - from)));
          for (const int row : {y, y + 1}) {
            auto& pixel = banded.at<unsigned char>(row, x);
            pixel = static_cast<unsigned char>(pixel * 0.55);
          }
        }
      }
      auto cellsOfTheLine = [&](RowReach reach) {
        for (const auto& row : platform::findGlyphRows(banded, platform::kOCRBPitchPerHeight, reach)) {
          if (std::abs(row.box.y + row.box.height / 2 - lineY) < 12) return row.cells.size();
        }
        return std::size_t{0};
      };
      const auto length = static_cast<std::size_t>(c.length);
      // Else the band hides nothing and this says nothing.
      ASSERT_LT(cellsOfTheLine(RowReach::blobs), length);
      EXPECT_EQ(cellsOfTheLine(RowReach::pastBands), length);
      EXPECT_EQ(cellsOfTheLine(RowReach::pastBandsAtEnds), length);
    }
  }
}

// A name line is mostly fillers, which stand lower than capitals and so set the row's capital
// height low. Where the print is also smaller than the typeface at its pitch, the row's pitch
// lies beyond the periods that height alone would have searched; the line must still be cut at
// its own pitch, not into far too many cells.
TEST(MRZLineRecognizerTest, ANameLineOfFillersIsCutAtItsOwnPitch) {
  for (const std::string line : {"P<VNMTEGUH<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<", "P<UTOX<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<",
                                 "SMITH<<MAREK<JAN<<<<<<<<<<<<<<"}) {
    for (const bool sharp : {false, true}) {
      for (const double glyphScale : {0.85, 0.92, 1.0}) {
        SCOPED_TRACE(::testing::Message() << line << (sharp ? ", sharp cut" : "") << " at " << glyphScale);
        MRZLinePrintStyle style;
        style.sharpCut = sharp;
        style.capHeight = 24;
        style.glyphScale = glyphScale;
        // Card curves clear of the line's ends (the next test has curves that touch them).
        style.seed = 4;
        const cv::Mat picture = printMRZLinesInRegion({line}, style);
        const auto rows = platform::findGlyphRows(picture, platform::kOCRBPitchPerHeight);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].cells.size(), line.size());
        const double pitch = printedPitch(printedInkBox(picture).width, line.size(), glyphScale);
        EXPECT_NEAR(rows[0].pitch, pitch, 0.03 * pitch);
      }
    }
  }
}

// The cells' positions along a row may bend (perspective changes the pitch along it), but a bend
// fitted to the glyphs of one part of a row must hold over all of the row's ink: run on beyond
// them, its pitch fell to nothing and the cells grew until a frame took minutes.
// A card's fine curves run into the zone's glyphs. Where one touches a glyph, the threshold joins
// them into one piece too wide or too thin to be a glyph: left out, the glyph was lost (a line's
// first or last, and with it a card's 30-character line, too short then for a zone line). Where
// one runs into a glyph's sides, the glyph was measured on its middle alone (an L on its foot)
// and misread. The printer's seeds 3 and 9 draw curves through the lines' first glyphs; its seed
// 923 one through the sides of a small, tilted L.
TEST(MRZLineRecognizerTest, AGlyphThatAFineCurveRunsIntoIsRead) {
  std::vector<std::pair<std::string, MRZLinePrintStyle>> cases;
  for (const std::uint32_t seed : {3u, 9u}) {
    for (const std::string line : {"I<VNMCL89501033<<<<<<<<<<<<<<<", "SMITH<<MAREK<JAN<<<<<<<<<<<<<<"}) {
      for (const bool sharp : {false, true}) {
        cases.push_back({line, {.sharpCut = sharp, .capHeight = 24, .glyphScale = 0.92, .seed = seed}});
      }
    }
  }
  cases.push_back({"L898902C36UTO7408122F1204159ZE184226B<<<<<10",
                   {.sharpCut = true, .capHeight = 12.93, .glyphScale = 0.97, .weight = 0.009, .tiltDegrees = 6.19,
                    .turnDegrees = 0.66, .subPixelX = 0.49, .subPixelY = 0.38, .blurSigma = 0.46, .noiseSigma = 2.6,
                    .jpegQuality = 62, .seed = 923}});
  for (const auto& [line, style] : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << style.seed << ", " << line << (style.sharpCut ? ", sharp cut" : ""));
    const cv::Mat picture = printMRZLinesInRegion({line}, style);
    EXPECT_EQ(fastLines(picture), std::vector<std::string>{line});
  }
}

// Large print is cut from the picture at a reduced scale, where its rows cost a fraction of the
// time. Its lines read as smaller print's do, and each row still reports its pitch, capital
// height and box in the picture's own pixels.
TEST(MRZLineRecognizerTest, LargePrintIsReadAndMeasuredInThePicturesPixels) {
  for (const double cap : {16.0, 24.0, 32.0, 44.0}) {
    for (const bool sharp : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "capital " << cap << (sharp ? ", sharp cut" : ""));
      const MRZLinePrintStyle style{.sharpCut = sharp, .capHeight = cap, .glyphScale = 0.94, .blurSigma = cap / 30,
                                    .noiseSigma = 3, .jpegQuality = 70, .seed = 7};
      const cv::Mat picture = printMRZLinesInRegion(kTD1Card, style);
      const cv::Rect printedInk = printedInkBox(picture);
      const double pitch = printedPitch(printedInk.width, kTD1Card[0].size(), style.glyphScale);
      for (const auto& row : platform::findGlyphRows(picture, platform::kOCRBPitchPerHeight)) {
        if (row.cells.size() < kTD1Card[0].size() - 2) continue;  // the card's faint pattern
        EXPECT_NEAR(row.pitch, pitch, 0.03 * pitch);
        EXPECT_NEAR(row.capHeight, cap, 0.12 * cap);
      }
      // The lines read, and their boxes together hold the print to within a fraction of a cell.
      std::vector<std::string> read;
      cv::Rect2d lines;
      for (const auto& line : MRZLineRecognizer().recognize(picture, {.fast = true})) {
        read.push_back(line.string);
        const auto& box = line.boundingBox;
        const cv::Rect2d inPixels(box.minX() * picture.cols, (1 - box.maxY()) * picture.rows,
                                  box.width() * picture.cols, box.height() * picture.rows);
        lines = lines.empty() ? inPixels : lines | inPixels;
      }
      EXPECT_EQ(read, kTD1Card);
      EXPECT_NEAR(lines.x, printedInk.x, 0.5 * pitch);
      EXPECT_NEAR(lines.x + lines.width, printedInk.x + printedInk.width, 0.5 * pitch);
      EXPECT_NEAR(lines.y, printedInk.y, 0.5 * cap);
      EXPECT_NEAR(lines.y + lines.height, printedInk.y + printedInk.height, 0.5 * cap);
    }
  }
}

// A zone held partly out of the region: a glyph that the picture's edge runs through may be cut,
// and a cut glyph can look surely like another (a P or an L whose stem the edge cut was read as
// itself from what was left), so the line is read from the next glyph on. A glyph clear of the
// edge is read.
TEST(MRZLineRecognizerTest, AGlyphThatThePicturesEdgeCutsIsNotRead) {
  struct Case {
    const char* name;
    int fromInk;  // where the picture starts, pixels right of the line's first ink
    bool firstRead;
  };
  const Case cases[] = {
      {"edge one pixel into the first glyph", 1, false},
      {"edge two pixels into the first glyph", 2, false},
      {"first glyph clear of the edge", -6, true},
  };
  for (const std::string& line : {kTD3Passport[0], kTD3Passport[1]}) {
    for (const double cap : {28.0, 34.0}) {
      for (const bool sharp : {false, true}) {
        const cv::Mat picture = printMRZLinesInRegion(
            {line}, {.sharpCut = sharp, .capHeight = cap, .glyphScale = 0.93, .blurSigma = 0.6, .jpegQuality = 70,
                     .seed = 5});
        const int firstInk = printedInkBox(picture).x;
        for (const Case& c : cases) {
          SCOPED_TRACE(::testing::Message() << line << ", capital " << cap << (sharp ? ", sharp cut, " : ", ")
                                            << c.name);
          const cv::Mat cut = picture.colRange(firstInk + c.fromInk, picture.cols);
          EXPECT_EQ(fastLines(cut), std::vector<std::string>{c.firstRead ? line : line.substr(1)});
        }
      }
    }
  }
}

TEST(MRZLineRecognizerTest, AnyPictureIsReadWithoutACrash) {
  cv::Mat noise(300, 400, CV_8UC1);
  cv::randu(noise, 0, 256);
  cv::Mat stripes(200, 600, CV_8UC1, cv::Scalar(255));
  for (int x = 0; x < stripes.cols; x += 7) cv::line(stripes, {x, 0}, {x, stripes.rows}, cv::Scalar(0), 2);
  cv::Mat checks(240, 240, CV_8UC1);
  for (int y = 0; y < checks.rows; ++y) {
    for (int x = 0; x < checks.cols; ++x) checks.at<std::uint8_t>(y, x) = ((x / 9 + y / 9) % 2) ? 255 : 0;
  }
  cv::Mat dots(400, 400, CV_8UC1, cv::Scalar(230));
  for (int i = 0; i < 3000; ++i) cv::circle(dots, {(i * 37) % 400, (i * 91) % 400}, 3, cv::Scalar(20), -1);
  cv::Mat tall(2000, 9, CV_8UC1, cv::Scalar(0));
  cv::Mat colour(100, 100, CV_8UC3, cv::Scalar::all(128));
  cv::Mat deep(100, 100, CV_16UC1, cv::Scalar(1000));

  const std::vector<std::pair<const char*, cv::Mat>> pictures = {
      {"empty", cv::Mat()},
      {"one pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(0))},
      {"one row", cv::Mat(1, 800, CV_8UC1, cv::Scalar(0))},
      {"all white", cv::Mat(300, 400, CV_8UC1, cv::Scalar(255))},
      {"all black", cv::Mat(300, 400, CV_8UC1, cv::Scalar(0))},
      {"noise", noise},
      {"stripes", stripes},
      {"checks", checks},
      {"thousands of dots", dots},
      {"tall and thin", tall},
      {"colour", colour},
      {"16-bit", deep},
  };
  MRZLineRecognizer reader;
  for (const auto& [name, picture] : pictures) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(name) + (fast ? ", fast" : ", accurate"));
      std::vector<RecognizedTextLine> lines;
      ASSERT_NO_THROW(lines = reader.recognize(picture, {.fast = fast}));
      for (const auto& line : lines) {
        EXPECT_LE(line.string.size(), 200u);
        EXPECT_EQ(line.string.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789< "),
                  std::string::npos);
        EXPECT_GE(line.confidence, 0);
        EXPECT_LE(line.confidence, 1);
      }
    }
  }
}

}  // namespace
}  // namespace ostrel::testing

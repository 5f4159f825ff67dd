// The zone reader on print it was not made from: lines printed through Cairo (not the
// rasteriser its classifier was trained on) in both OCR-B cuts, with glyphs smaller than the
// pitch, thinner and bolder strokes, and cards tilted out of the picture so the pitch changes
// along a line. Fixed seeds; the figures by size, tilt and weight are in
// bench_MRZLineReadingBenchmarks.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/vision/MRZLineRecognizer.hpp"
#include "testing/MRZLinePrint.hpp"

namespace ostrel::testing {
namespace {

using platform::MRZLineRecognizer;

// The recognised line of the same length nearest to `truth` character by character, or null
// when none is (most characters differing means it is another line of the picture).
const std::string* sameLengthLine(const std::vector<platform::RecognizedTextLine>& read, const std::string& truth) {
  const std::string* best = nullptr;
  std::size_t bestDifferences = truth.size() + 1;
  for (const auto& line : read) {
    if (line.string.size() != truth.size()) continue;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) differences += line.string[i] != truth[i];
    if (differences < bestDifferences) bestDifferences = differences, best = &line.string;
  }
  return bestDifferences * 4 < truth.size() ? best : nullptr;
}

// The line `reader` read in `picture` for `truth`, or "not found".
std::string lineReadFor(MRZLineRecognizer& reader, const cv::Mat& picture, const std::string& truth) {
  const auto read = reader.recognize(picture, {});
  const std::string* found = sameLengthLine(read, truth);
  return found ? *found : "not found";
}

// `picture` as floats, its print faded to `depth` of its darkness below white.
cv::Mat faded(const cv::Mat& picture, double depth) {
  cv::Mat light;
  picture.convertTo(light, CV_32F);
  return 255 - (255 - light) * depth;
}

TEST(PrintedLineTest, LookAlikesAreToldApartWhateverTheGlyphSizeWeightAndCut) {
  MRZLineRecognizer reader;
  std::map<char, int> printed, misread;
  int lines = 0, linesCut = 0;
  std::uint32_t seed = 1;
  for (bool sharp : {false, true}) {
    for (double glyphScale : {0.86, 0.92, 1.0}) {
      for (double weight : {-0.02, 0.0, 0.04}) {
        for (double cap : {14.0, 24.0, 36.0}) {
          MRZLinePrintStyle style;
          style.sharpCut = sharp;
          style.glyphScale = glyphScale;
          style.weight = weight;
          style.capHeight = cap;
          style.turnDegrees = 1;
          style.blurSigma = 0.6;
          style.noiseSigma = 3;
          style.jpegQuality = 80;
          style.seed = ++seed;
          const auto truth = randomZoneLines(2, 44, true, 900 + seed);
          const auto read = reader.recognize(printMRZLines(truth, style), {});
          for (const auto& line : truth) {
            ++lines;
            const std::string* found = sameLengthLine(read, line);
            if (!found) continue;
            ++linesCut;
            for (std::size_t i = 0; i < line.size(); ++i) {
              ++printed[line[i]];
              misread[line[i]] += (*found)[i] != line[i];
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(linesCut, lines) << "lines not cut into one cell per character";
  int total = 0, wrong = 0;
  for (char c : std::string("O0DQI1B8S5Z2G6X")) {
    SCOPED_TRACE(std::string("printed ") + c);
    ASSERT_GT(printed[c], 40);
    EXPECT_LE(misread[c] * 100, printed[c] * 3) << misread[c] << " of " << printed[c] << " misread";
    total += printed[c], wrong += misread[c];
  }
  EXPECT_LE(wrong * 1000, total * 12) << wrong << " of " << total << " look-alikes misread";
}

// The picture's rows of print: each band of rows with dark ink, top to bottom, with the columns
// its ink spans.
struct InkBand {
  int top = 0, bottom = 0, left = 0, right = 0;
};
std::vector<InkBand> inkBands(const cv::Mat& picture) {
  cv::Mat ink, rows;
  cv::threshold(picture, ink, 110, 1, cv::THRESH_BINARY_INV);
  cv::reduce(ink, rows, 1, cv::REDUCE_SUM, CV_32S);
  std::vector<InkBand> bands;
  for (int r = 0; r < rows.rows; ++r) {
    const bool inked = rows.at<int>(r, 0) > 0;
    if (inked && (bands.empty() || bands.back().bottom != r - 1)) bands.push_back({r, r, ink.cols, 0});
    if (!inked) continue;
    InkBand& band = bands.back();
    band.bottom = r;
    const cv::Mat row = ink.row(r);
    for (int c = 0; c < ink.cols; ++c) {
      if (row.at<std::uint8_t>(0, c)) band.left = std::min(band.left, c), band.right = std::max(band.right, c);
    }
  }
  return bands;
}

// Two pictures of two passport lines at capitals of 16, 24 and 34 pixels, lightly blurred and
// noisy, with `mark(picture, bands, cap, random)` drawn on each beside its ink: how many of the
// lines `reader` reads exactly, of how many.
template <typename Mark>
std::pair<int, int> linesReadBesideMarks(MRZLineRecognizer& reader, std::uint32_t seed, Mark mark) {
  MRZLinePrintStyle style;
  style.blurSigma = 0.6;
  style.noiseSigma = 2;
  int exact = 0, total = 0;
  for (double cap : {16.0, 24.0, 34.0}) {
    for (int picture = 0; picture < 2; ++picture) {
      style.capHeight = cap;
      style.seed = ++seed;
      const auto truth = randomZoneLines(2, 44, false, seed);
      cv::Mat printed = printMRZLines(truth, style);
      const auto bands = inkBands(printed);
      EXPECT_EQ(bands.size(), truth.size());
      if (bands.size() != truth.size()) continue;
      std::mt19937 random(seed);
      mark(printed, bands, cap, random);
      for (const auto& line : truth) {
        ++total;
        exact += lineReadFor(reader, printed, line) == line;
      }
    }
  }
  return {exact, total};
}

// What is printed or lies around a line is not part of it. Specks of toner a little above and
// below its glyphs stretched a glyph's measured height, so it was scaled and read as another
// (before, none of these 12 lines was read exactly).
TEST(PrintedLineTest, SpecksAboveAndBelowALineDoNotChangeItsGlyphs) {
  MRZLineRecognizer reader;
  const auto [exact, total] = linesReadBesideMarks(
      reader, 500, [](cv::Mat& printed, const std::vector<InkBand>& bands, double cap, std::mt19937& random) {
        // Toner a sixth to a fifth of a capital clear of the glyphs, over every third of them.
        const int radius = std::max(1, static_cast<int>(std::lround(0.05 * cap)));
        for (const InkBand& band : bands) {
          for (int x = band.left; x < band.right; x += static_cast<int>(2.2 * cap)) {
            const int gap = static_cast<int>(std::lround((0.17 + 0.03 * (random() % 2)) * cap)) + radius;
            const int y = random() % 2 ? band.top - gap : band.bottom + gap;
            cv::circle(printed, {x + static_cast<int>(random() % 5), y}, radius, cv::Scalar(30), cv::FILLED);
          }
        }
      });
  EXPECT_GE(exact * 6, total * 5) << exact << " of " << total << " lines with specks read exactly";
}

// Specks of the card's pattern that start just clear of a glyph and run on up or down, out of the
// band a glyph is looked for in: taken for part of the glyph, they moved the glyph's cell up or
// down by a fifth of a capital, and a D and a Z beneath such specks were read as 5 and 7 in
// every frame (before, 5 of these 12 lines were read exactly).
TEST(PrintedLineTest, InkRunningOnAboveOrBelowAGlyphDoesNotMoveItsCell) {
  MRZLineRecognizer reader;
  const auto [exact, total] = linesReadBesideMarks(
      reader, 700, [](cv::Mat& printed, const std::vector<InkBand>& bands, double cap, std::mt19937& random) {
        // Specks in a file running away from the first line's top and the last line's foot, each
        // as far from the next (and the first from the glyph) as a thin stroke's gap within a
        // glyph, up to half a capital beyond it. Alone, each speck is far too small for print.
        const int gap = std::max(1, static_cast<int>(0.1 * cap));
        const int speck = 2;
        for (const bool above : {true, false}) {
          const InkBand& band = above ? bands.front() : bands.back();
          for (int x = band.left; x < band.right; x += static_cast<int>(2.3 * cap)) {
            const int xs = x + static_cast<int>(random() % 5);
            for (int d = gap + 1; d < 0.5 * cap; d += gap + speck) {
              const int y = above ? band.top - d - speck + 1 : band.bottom + d;
              cv::rectangle(printed, cv::Rect(xs, y, speck, speck), cv::Scalar(30), cv::FILLED);
            }
          }
        }
      });
  EXPECT_GE(exact * 4, total * 3) << exact << " of " << total << " lines with specks beside them read exactly";
}

// The document's edge close to a line's ends, with a dark, blotched table behind it: the
// blotches were cut into cells at the line's pitch and read as characters before its first
// glyph, or led a row of their own that took its first glyphs (both seen at 24 and 34 pixels).
TEST(PrintedLineTest, ATableBeyondTheDocumentsEdgeIsNotReadIntoTheLine) {
  MRZLineRecognizer reader;
  MRZLinePrintStyle style;
  style.blurSigma = 0.6;
  style.noiseSigma = 2;
  for (const auto& [cap, seed] : {std::pair{16.0, 502u}, {24.0, 504u}, {34.0, 506u}}) {
    style.capHeight = cap;
    style.seed = seed;
    const auto truth = randomZoneLines(2, 44, false, seed);
    cv::Mat printed = printMRZLines(truth, style);
    const auto bands = inkBands(printed);
    ASSERT_EQ(bands.size(), truth.size());
    // The edge two fifths of a capital before the first glyph and after the last.
    const int left = bands.front().left - static_cast<int>(0.4 * cap);
    const int right = bands.front().right + static_cast<int>(0.4 * cap);
    cv::Mat blotches(std::max(2, printed.rows / 8), std::max(2, printed.cols / 8), CV_8U);
    cv::randu(blotches, 30, 160);
    cv::resize(blotches, blotches, printed.size(), 0, 0, cv::INTER_CUBIC);
    blotches.colRange(0, left).copyTo(printed.colRange(0, left));
    blotches.colRange(right, printed.cols).copyTo(printed.colRange(right, printed.cols));
    for (const auto& line : truth) EXPECT_EQ(lineReadFor(reader, printed, line), line) << "cap " << cap;
  }
}

// A serifed "I" has the bars of a "Z" and differs from it only between them; small, bold and
// tilted, before the open space of a filler, it must still read as "I".
// Large bold print close to the camera, in a picture only a few capitals high: a threshold taken
// over a neighbourhood narrower than a glyph hollows thick strokes and their joins (an N reads
// as a U or V), so such print is thresholded over a neighbourhood of its own size.
TEST(PrintedLineTest, LargeBoldPrintInASmallPictureIsNotHollowed) {
  MRZLineRecognizer reader;
  const std::vector<std::string> truth = {"NMWNHALVORSEN<<MARIA<NMW<<<<<", "WNMKBNM8RW0NM<<<<<<<<<<<<<<<<"};
  int exact = 0, total = 0;
  std::uint32_t seed = 40;
  for (double cap : {44.0, 56.0, 68.0}) {
    for (double weight : {0.03, 0.06}) {
      for (const auto& line : truth) {
        MRZLinePrintStyle style;
        style.capHeight = cap;
        style.weight = weight;
        style.blurSigma = 2.5;
        style.noiseSigma = 3;
        style.jpegQuality = 60;
        style.seed = ++seed;
        // Faint print under light falling off across the card.
        cv::Mat picture, faint = faded(printMRZLines({line}, style), 0.45);
        for (int x = 0; x < faint.cols; ++x) faint.col(x) *= 1.0 - 0.35 * x / faint.cols;
        faint.convertTo(picture, CV_8U);
        const std::string read = lineReadFor(reader, picture, line);
        ++total;
        exact += read == line;
        if (read != line) ADD_FAILURE() << "cap " << cap << " weight " << weight << ": " << read;
      }
    }
  }
  EXPECT_EQ(exact, total);
}

// A card's last line lies close to its edge, and beyond the edge the camera sees a dark table.
// Faint print next to that edge must keep its ink: the table is not paper for the threshold.
TEST(PrintedLineTest, TheLineNextToTheCardsEdgeKeepsItsInk) {
  MRZLineRecognizer reader;
  int exact = 0, total = 0;
  std::uint32_t seed = 70;
  for (double cap : {14.0, 18.0, 24.0}) {
    for (double gap : {0.25, 0.5}) {
      const auto truth = randomZoneLines(3, 30, false, 300 + seed);
      MRZLinePrintStyle style;
      style.capHeight = cap;
      style.blurSigma = 1.2;
      style.noiseSigma = 3;
      style.seed = ++seed;
      cv::Mat picture, faint = faded(printMRZLines(truth, style), 0.4);
      // The margin below the last line cut to `gap` capitals; the table below the edge.
      const int edge = faint.rows - static_cast<int>(std::lround((2 - gap) * cap));
      faint.rowRange(edge, faint.rows).setTo(70);
      faint.convertTo(picture, CV_8U);
      const std::string read = lineReadFor(reader, picture, truth[2]);
      ++total;
      exact += read == truth[2];
      if (read != truth[2]) ADD_FAILURE() << "cap " << cap << " gap " << gap << ": " << read;
    }
  }
  EXPECT_EQ(exact, total);
}

TEST(PrintedLineTest, ASerifedIBeforeAFillerIsNotAZ) {
  MRZLineRecognizer reader;
  const std::vector<std::string> truth = {"P<USANGUYEN<<THI<MAI<<<<<<<<<<<<<<<<<<<<<<<<",
                                          "ZIZI<LI<<KIM<<ZOE<ALI<<<<<<<<<<<<<<<<<<<<<<<"};
  int printedI = 0, readAsZ = 0;
  std::uint32_t seed = 40;
  for (double cap : {12.5, 14.0}) {
    for (double tilt : {-9.6, 9.6}) {
      for (double weight : {0.0, 0.04}) {
        MRZLinePrintStyle style;
        style.sharpCut = true;
        style.capHeight = cap;
        style.glyphScale = 0.89;
        style.weight = weight;
        style.tiltDegrees = tilt;
        style.blurSigma = 0.8;
        style.noiseSigma = 4;
        style.jpegQuality = 70;
        style.seed = ++seed;
        const auto read = reader.recognize(printMRZLines(truth, style), {});
        for (const auto& line : truth) {
          const std::string* found = sameLengthLine(read, line);
          ASSERT_NE(found, nullptr) << line << " at cap " << cap << ", tilt " << tilt;
          for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != 'I') continue;
            ++printedI;
            readAsZ += (*found)[i] == 'Z';
          }
        }
      }
    }
  }
  EXPECT_EQ(readAsZ, 0) << readAsZ << " of " << printedI << " serifed I read as Z";
}

// Before a card's first line the camera may see the card's edge and the strokes of what lies
// beyond it, far taller than a capital and reaching well above the line. They must not turn the
// line the row's cells are cut along, or the first glyphs lose their feet.
TEST(PrintedLineTest, TallInkBeforeALineDoesNotTurnItsRow) {
  MRZLineRecognizer reader;
  int exact = 0, total = 0;
  std::uint32_t seed = 90;
  for (double cap : {16.0, 24.0, 32.0}) {
    for (double turn : {-1.0, 0.0, 1.0}) {
      const auto truth = randomZoneLines(1, 30, false, 900 + seed);
      MRZLinePrintStyle style;
      style.capHeight = cap;
      style.turnDegrees = turn;
      style.blurSigma = 0.6;
      style.noiseSigma = 2;
      style.seed = ++seed;
      const cv::Mat printed = printMRZLines(truth, style);
      const double paper = cv::mean(printed)[0];
      cv::Mat picture;
      const int margin = static_cast<int>(std::lround(13 * cap));
      cv::copyMakeBorder(printed, picture, margin, margin, margin, 0, cv::BORDER_CONSTANT, cv::Scalar(paper));
      // Paper all round, so the strokes are not too tall for glyphs of the picture. The print
      // starts some two capitals into the printed picture, its line's middle halfway down.
      const double lineStart = margin + 2 * cap, middle = margin + printed.rows / 2.0;
      const int stroke = std::max(2, static_cast<int>(std::lround(0.15 * cap)));
      for (const auto& [capsBefore, capsHigh] : {std::pair{12.0, 1.8}, std::pair{4.0, 5.0}}) {
        const int x = static_cast<int>(std::lround(lineStart - capsBefore * cap));
        const double centre = middle - 1.6 * cap;
        cv::rectangle(picture, cv::Rect(x, static_cast<int>(std::lround(centre - capsHigh * cap / 2)), stroke,
                                        static_cast<int>(std::lround(capsHigh * cap))),
                      cv::Scalar(40), cv::FILLED);
      }
      const std::string read = lineReadFor(reader, picture, truth[0]);
      ++total;
      exact += read == truth[0];
      if (read != truth[0]) ADD_FAILURE() << "cap " << cap << " turn " << turn << ": " << read;
    }
  }
  EXPECT_EQ(exact, total);
}

// A glyph that lies between two characters (worn, blurred, printed oddly) is read in every frame
// as the same guess, which agreeing frames cannot tell from a sure read: it is marked as a guess.
// A digit and the letter the layout turns it into are settled by the frames and the check digits,
// so a glyph between them is not. A 0 among letters is an O, so one between 0 and U or D is.
// Read as a letter (where no digit can stand), a glyph between two letters is a guess.
TEST(PrintedLineTest, AGlyphBetweenTwoCharactersIsMarkedAsAGuess) {
  MRZLineRecognizer reader;
  const std::string line = "I<UTOD231458907<<<<<<<<<<<<<<";
  constexpr std::size_t kAt = 9;
  auto isTwin = [](char a, char b) {
    const std::string pair = {std::min(a, b), std::max(a, b)};
    return pair == "0O" || pair == "1I" || pair == "2Z" || pair == "8B";
  };
  for (const auto& [from, to] : {std::pair{'C', 'O'}, std::pair{'T', '<'}, std::pair{'D', 'W'}, std::pair{'O', '0'},
                                 std::pair{'U', '0'}, std::pair{'D', '0'}}) {
    std::string first = line, second = line;
    first[kAt] = from, second[kAt] = to;
    MRZLinePrintStyle style;
    style.capHeight = 22;
    style.blurSigma = 0.7;
    const cv::Mat a = faded(printMRZLines({first}, style), 1), b = faded(printMRZLines({second}, style), 1);
    // The reads of the glyph as it turns from one character into the other, '?' for a guess,
    // and its reads as a letter.
    std::string reads, letterReads;
    // How many of the steps read the glyph as a guess, as any character and as a letter.
    int guesses = 0, letterGuesses = 0;
    // In steps fine enough not to pass over the narrow stretch where neither character leads.
    constexpr int kSteps = 100;
    for (int step = 0; step <= kSteps; ++step) {
      cv::Mat blend;
      cv::addWeighted(a, 1 - double(step) / kSteps, b, double(step) / kSteps, 0, blend);
      blend.convertTo(blend, CV_8U);
      const auto read = reader.recognize(blend, {});
      const std::string* found = sameLengthLine(read, first);
      char here = '-', hereAsLetter = '-';
      for (const auto& recognised : read) {
        if (&recognised.string != found) continue;
        ASSERT_EQ(recognised.unsure.size(), recognised.string.size());
        ASSERT_EQ(recognised.letters.size(), recognised.string.size());
        ASSERT_EQ(recognised.unsureLetters.size(), recognised.string.size());
        here = recognised.unsure[kAt] ? '?' : recognised.string[kAt];
        hereAsLetter = recognised.unsureLetters[kAt] ? '?' : recognised.letters[kAt];
        guesses += here == '?', letterGuesses += hereAsLetter == '?';
        for (std::size_t i = 0; i < line.size(); ++i) {
          if (i == kAt) continue;
          EXPECT_FALSE(recognised.unsure[i]) << "a clean " << line[i] << " at " << i;
          if (line[i] < '0' || line[i] > '9') {
            EXPECT_EQ(recognised.letters[i], line[i]) << "a clean " << line[i] << " at " << i << " as a letter";
            EXPECT_FALSE(recognised.unsureLetters[i]) << "a clean " << line[i] << " at " << i << " as a letter";
          }
        }
      }
      if (reads.empty() || reads.back() != here) reads += here;
      if (letterReads.empty() || letterReads.back() != hereAsLetter) letterReads += hereAsLetter;
    }
    for (std::size_t i = 1; i < letterReads.size(); ++i) {
      if (letterReads[i - 1] != '?' && letterReads[i] != '?') {
        ADD_FAILURE() << from << " to " << to << " read as the letters \"" << letterReads << "\"";
      }
    }
    // Two characters read one after the other that are not twins have a guess between them.
    for (std::size_t i = 1; i < reads.size(); ++i) {
      if (reads[i - 1] != '?' && reads[i] != '?' && !isTwin(reads[i - 1], reads[i])) {
        ADD_FAILURE() << from << " to " << to << " read as \"" << reads << "\"";
      }
    }
    EXPECT_EQ(reads.front(), from) << reads;
    EXPECT_EQ(reads.back(), to) << reads;
    if (isTwin(from, to)) {
      EXPECT_EQ(reads.find('?'), std::string::npos) << reads;
    }
    // Where only letters stand no check digit backs the read, so a letter needs a larger lead to
    // be sure of: between two letters, the stretch read as a guess as a letter is wide. (With the
    // same lead for both and one network, C to O was a guess in 5 steps and in 2 as a letter, D to
    // W in 6 and 6. With two networks the stretch read as a guess as any character can be the wider:
    // there it also takes in the steps where one network prefers a digit the other does not.)
    const auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (isLetter(from) && isLetter(to)) {
      EXPECT_GE(letterGuesses, 5) << from << " to " << to << ": " << guesses << " guesses, " << letterGuesses
                                  << " as a letter";
    }
  }
}

TEST(PrintedLineTest, TiltedCardsAreCutIntoOneCellPerCharacterAlongTheWholeLine) {
  MRZLineRecognizer reader;
  struct Case {
    double cap, tilt, turn;
  };
  const Case cases[] = {{12, 10, 0}, {12, -10, 3}, {20, 10, -5}, {20, -7, 5},
                        {30, 10, 2}, {40, -10, -2}, {40, 6, 0}};
  std::uint32_t seed = 40;
  int cut = 0, exact = 0, total = 0;
  for (const auto& c : cases) {
    MRZLinePrintStyle style;
    style.capHeight = c.cap;
    style.tiltDegrees = c.tilt;
    style.turnDegrees = c.turn;
    style.pitchDegrees = 2;
    style.glyphScale = 0.95;
    style.blurSigma = 0.5;
    style.noiseSigma = 2;
    style.seed = ++seed;
    const auto truth = randomZoneLines(3, 44, false, 700 + seed);
    const auto read = reader.recognize(printMRZLines(truth, style), {});
    for (const auto& line : truth) {
      const std::string* found = sameLengthLine(read, line);
      ++total;
      cut += found != nullptr;
      exact += found && *found == line;
    }
  }
  // A single pitch per row drifts by a cell or more at these tilts, cutting no line whole.
  EXPECT_GE(cut * 10, total * 9) << cut << " of " << total << " lines cut into one cell per character";
  EXPECT_GE(exact * 10, total * 7) << exact << " of " << total << " lines read exactly";
}

// A caller that looks only for large print (the frame scanner, once a frame read the zone) has
// the picture read scaled down: the lines are read as they are at full size, their boxes as well.
TEST(PrintedLineTest, LargePrintLookedForAsSuchReadsAsAtFullSize) {
  MRZLineRecognizer reader;
  std::uint32_t seed = 90;
  int exactFull = 0, exactScaled = 0, total = 0;
  for (const double cap : {26.0, 36.0, 48.0}) {
    for (const bool sharp : {false, true}) {
      const MRZLinePrintStyle style{.sharpCut = sharp, .capHeight = cap, .glyphScale = 0.92, .tiltDegrees = 5,
                                    .turnDegrees = 2, .blurSigma = cap / 24, .noiseSigma = 3, .jpegQuality = 70,
                                    .seed = ++seed};
      const auto truth = randomZoneLines(2, sharp ? 44 : 30, true, 800 + seed);
      const cv::Mat picture = printMRZLinesInRegion(truth, style);
      platform::TextRecognitionOptions large{.fast = true};
      large.minimumTextHeight = 0.75 * cap / picture.rows;
      const auto full = reader.recognize(picture, {.fast = true});
      const auto scaled = reader.recognize(picture, large);
      for (const auto& line : truth) {
        const std::string* atFull = sameLengthLine(full, line);
        const std::string* atScale = sameLengthLine(scaled, line);
        ++total;
        exactFull += atFull && *atFull == line;
        exactScaled += atScale && *atScale == line;
        if (!atScale || *atScale != line) {
          ADD_FAILURE() << "cap " << cap << (sharp ? " sharp" : "") << ": " << (atScale ? *atScale : "not found");
          continue;
        }
        const auto box = [&](const std::vector<platform::RecognizedTextLine>& lines, const std::string* text) {
          return std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return &l.string == text; })->boundingBox;
        };
        if (atFull) {
          const platform::Rect a = box(full, atFull), b = box(scaled, atScale);
          EXPECT_NEAR(a.midX(), b.midX(), 0.01) << cap;
          EXPECT_NEAR(a.midY(), b.midY(), 0.01) << cap;
          EXPECT_NEAR(a.width(), b.width(), 0.02) << cap;
        }
      }
    }
  }
  EXPECT_EQ(exactScaled, total);
  EXPECT_EQ(exactFull, total);
}

}  // namespace
}  // namespace ostrel::testing

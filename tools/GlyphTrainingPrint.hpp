#pragma once

// The glyph classifier generator's training print: random lines of the zone alphabet printed in
// the OCR-B cuts the way printers and cameras vary them, and cut into cells by the reader's own
// row finder.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/freetype.hpp>

#include "platform/vision/GlyphRows.hpp"

namespace ostrel::tools {

// The zone alphabet in the classifier's order: a cell's label is its character's index here.
extern const std::string kAlphabet;

struct OcrbFace {
  cv::Ptr<cv::freetype::FreeType2> font;
  double advancePerSize = 0;  // the fixed advance over the font size
  double capPerSize = 0;      // the capital height over the font size
};

bool loadFace(const char* path, OcrbFace& face);

// Cells cut from printed lines, a row of features each, and their characters' indices.
struct CellSet {
  cv::Mat samples = cv::Mat(0, platform::kGlyphFeatureCount, CV_32F);
  std::vector<int> labels;
  int rowsUsed = 0, rowsRejected = 0;
};

// Each picture is drawn from a seed of its own, so the cells come out the same in the same
// order however many threads print them; each thread has its own fonts (a FreeType face is not
// shared between threads).
bool collect(const char* const fontPaths[2], int pictures, std::uint32_t seed, double pitchPerHeight, CellSet& set);

}  // namespace ostrel::tools

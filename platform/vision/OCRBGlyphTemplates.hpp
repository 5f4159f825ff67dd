#pragma once

// Glyph templates and classifier of the OCR-B zone alphabet, generated at build time from the system's OCR-B
// font (tools/MakeOCRBGlyphs.cpp) and compiled into the library.

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/vision/GlyphRows.hpp"

namespace ostrel::platform {

inline constexpr int kOCRBGlyphCount = 37;

// The typeface's advance over its capital height.
extern const double kOCRBPitchPerHeight;
// "A"-"Z", "0"-"9" and "<", in the order of the templates.
extern const char kOCRBGlyphAlphabet[kOCRBGlyphCount + 1];
// One averaged cell per character, laid out as the pixels of the cells of `findGlyphRows`
// (zero mean, unit norm), so a dot product is the normalised correlation.
extern const float kOCRBGlyphTemplates[kOCRBGlyphCount][kGlyphCellPixels];
// A network that reads a cell from its features: kOCRBGlyphHiddenUnits rectified units
// (max(0, features . hidden weights + hidden bias)), then one score per character (hidden
// units . output weights + output bias); the cell reads as the character of the largest score.
inline constexpr int kOCRBGlyphHiddenUnits = 96;
extern const float kOCRBGlyphHiddenWeights[kGlyphFeatureCount][kOCRBGlyphHiddenUnits];
extern const float kOCRBGlyphHiddenBias[kOCRBGlyphHiddenUnits];
extern const float kOCRBGlyphOutputWeights[kOCRBGlyphHiddenUnits][kOCRBGlyphCount];
extern const float kOCRBGlyphOutputBias[kOCRBGlyphCount];

// How the zone reader takes the network's scores. A cell is read as a guess unless the network
// prefers its character to every other by kOCRBSureLead; a character's twin (see `ocrbTwins`) does
// not count against it.
inline constexpr float kOCRBSureLead = 0.5f;

// Where only a letter or the filler can stand (names, codes, nationality, issuing state), no
// check digit catches a misread, so a cell's letter is read as a guess unless the network prefers
// it to every other letter by this much. A glyph crossed by a card's pattern can be misread the
// same way in every frame with a lead over one unit (a V with a rosette's strands through it read
// as W, a thin C as O), and agreeing frames would then take the misread; below this lead they
// leave such a place unsettled. Print read right nearly always leads by more.
inline constexpr float kOCRBSureLetterLead = 1.5f;

// A digit and a letter that a zone's layout reads as each other both ways (the letter where only
// digits stand, the digit where only letters do): the frames and the check digits settle between
// them, so a glyph between the two is not a guess. Q, U and D also stand for 0 among digits, but
// a 0 among letters is an O, so a glyph between 0 and one of them is a guess.
constexpr bool ocrbTwins(char a, char b) {
  if (a > b) std::swap(a, b);
  switch (a) {
    case '0': return b == 'O';
    case '1': return b == 'I';
    case '2': return b == 'Z';
    case '8': return b == 'B';
    default: return false;
  }
}

// What a cell reads as, from the network's score for each character of `alphabet` (the classifier's
// order, kOCRBGlyphAlphabet, which the generator spells out before it writes it): the
// character of the largest score and its lead over every other that is not its twin, and the
// likeliest of the letters and the filler (what the cell reads as where a digit cannot stand) and
// its lead over the next of them.
struct OCRBGlyphRead {
  int best = 0;
  float lead = 0;
  int bestLetter = 0;
  float letterLead = 0;
};

inline OCRBGlyphRead ocrbGlyphRead(const float* scores, const char* alphabet) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  OCRBGlyphRead read;
  for (int k = 1; k < kOCRBGlyphCount; ++k) {
    if (scores[k] > scores[read.best]) read.best = k;
  }
  float other = -std::numeric_limits<float>::infinity();
  for (int k = 0; k < kOCRBGlyphCount; ++k) {
    if (k != read.best && !ocrbTwins(alphabet[k], alphabet[read.best])) {
      other = std::max(other, scores[k]);
    }
  }
  for (int k = 1; k < kOCRBGlyphCount; ++k) {
    if (!isDigit(alphabet[k]) && scores[k] > scores[read.bestLetter]) read.bestLetter = k;
  }
  float otherLetter = -std::numeric_limits<float>::infinity();
  for (int k = 0; k < kOCRBGlyphCount; ++k) {
    if (k != read.bestLetter && !isDigit(alphabet[k])) otherLetter = std::max(otherLetter, scores[k]);
  }
  read.lead = scores[read.best] - other;
  read.letterLead = scores[read.bestLetter] - otherLetter;
  return read;
}

}  // namespace ostrel::platform

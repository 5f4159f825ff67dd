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
// It reads the first kGlyphNetworkInputs features: the cell and the shape features.
extern const float kOCRBGlyphHiddenWeights[kGlyphNetworkInputs][kOCRBGlyphHiddenUnits];
extern const float kOCRBGlyphHiddenBias[kOCRBGlyphHiddenUnits];
extern const float kOCRBGlyphOutputWeights[kOCRBGlyphHiddenUnits][kOCRBGlyphCount];
extern const float kOCRBGlyphOutputBias[kOCRBGlyphCount];
// A second network of the same shape that reads the glyph's ink over the paper: the
// kGlyphNetworkInputs features from kGlyphCellPixels on, the shape features and the ink cell.
extern const float kOCRBInkHiddenWeights[kGlyphNetworkInputs][kOCRBGlyphHiddenUnits];
extern const float kOCRBInkHiddenBias[kOCRBGlyphHiddenUnits];
extern const float kOCRBInkOutputWeights[kOCRBGlyphHiddenUnits][kOCRBGlyphCount];
extern const float kOCRBInkOutputBias[kOCRBGlyphCount];

// How the zone reader takes the networks' scores (see the two-network `ocrbGlyphRead`). A cell is
// read as a guess unless each network prefers its character to every other by kOCRBSureLead; a
// character's twin (see `ocrbTwins`) does not count against it.
inline constexpr float kOCRBSureLead = 0.5f;

// Where only a letter or the filler can stand (names, codes, nationality, issuing state), no
// check digit catches a misread, so a cell's letter is read as a guess unless each network prefers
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

constexpr bool ocrbIsDigit(char c) { return c >= '0' && c <= '9'; }

// How far `scores` prefer character `k` to every other that is not its twin, and to every other
// letter or the filler.
inline float ocrbLeadOf(const float* scores, int k, const char* alphabet) {
  float other = -std::numeric_limits<float>::infinity();
  for (int j = 0; j < kOCRBGlyphCount; ++j) {
    if (j != k && !ocrbTwins(alphabet[j], alphabet[k])) other = std::max(other, scores[j]);
  }
  return scores[k] - other;
}
inline float ocrbLetterLeadOf(const float* scores, int k, const char* alphabet) {
  float other = -std::numeric_limits<float>::infinity();
  for (int j = 0; j < kOCRBGlyphCount; ++j) {
    if (j != k && !ocrbIsDigit(alphabet[j])) other = std::max(other, scores[j]);
  }
  return scores[k] - other;
}

// What a cell reads as, from the networks' scores for each character of `alphabet` (the
// classifier's order, kOCRBGlyphAlphabet, which the generator spells out before it writes it):
// the likeliest character and its lead over every other that is not its twin, and the likeliest
// of the letters and the filler (what the cell reads as where a digit cannot stand) and its lead
// over the next of them.
struct OCRBGlyphRead {
  int best = 0;
  float lead = 0;
  int bestLetter = 0;
  float letterLead = 0;
};

// The characters of the largest score in `scores`, of all and of the letters and the filler
// (the alphabet's first character is a letter); their leads are left at 0.
inline OCRBGlyphRead ocrbLikeliest(const float* scores, const char* alphabet) {
  OCRBGlyphRead read;
  for (int k = 1; k < kOCRBGlyphCount; ++k) {
    if (scores[k] > scores[read.best]) read.best = k;
    if (!ocrbIsDigit(alphabet[k]) && scores[k] > scores[read.bestLetter]) read.bestLetter = k;
  }
  return read;
}

// What a cell reads as from both networks' scores: the character of their mean score, sure only as
// far as each network prefers it on its own. A glyph that a card's pattern crosses can look surely
// like another to one network; the other, which sees the print another way, then leaves it a guess.
inline OCRBGlyphRead ocrbGlyphRead(const float* scores, const float* inkScores, const char* alphabet) {
  float both[kOCRBGlyphCount];
  for (int k = 0; k < kOCRBGlyphCount; ++k) both[k] = 0.5f * (scores[k] + inkScores[k]);
  OCRBGlyphRead read = ocrbLikeliest(both, alphabet);
  read.lead = std::min(ocrbLeadOf(scores, read.best, alphabet), ocrbLeadOf(inkScores, read.best, alphabet));
  read.letterLead = std::min(ocrbLetterLeadOf(scores, read.bestLetter, alphabet),
                             ocrbLetterLeadOf(inkScores, read.bestLetter, alphabet));
  return read;
}

}  // namespace ostrel::platform

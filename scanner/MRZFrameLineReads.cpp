#include "scanner/MRZFrameLineReads.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "scan/MRZCharacters.hpp"
#include "scan/MRZCode.hpp"
#include "scan/StringTracker.hpp"

namespace ostrel::framescan {

using namespace ostrel::platform;

namespace {

// Print of the card glued to a zone line's end with no gap between (its pattern, its edge or what
// lies beyond it, read as glyphs) is at most this many positions long.
constexpr std::size_t kGluedPositions = 10;

// Where the fillers after a name start in a name line read in part, or nothing where the read
// does not show it. A name field holds the primary identifier, "<<", the secondary identifier and
// fillers to its end, each identifier's parts one filler apart; a one-part name has fillers from
// just after the primary identifier's "<<". So once a line shows a name whole and two fillers after
// it, what follows can only be fillers. A card's third line is all name; a passport's first line
// ("P" and its type and issuing state) holds it from place 5. Only letters (and the 0 a recogniser
// reads for an O) make up a name here: a card's other lines, which hold digits, are not taken for
// one.
std::optional<std::size_t> nameFillersStart(const std::string& line) {
  std::size_t at = 0;
  if (line.size() == kLineWidths[1]) {
    if (line[0] != 'P') return std::nullopt;
    at = 5;
  } else if (line.size() != kLineWidths[0]) {
    return std::nullopt;
  }
  auto nameCharacter = [&](std::size_t i) {
    return i < line.size() && (mrz_detail::isAsciiUpper(line[i]) || line[i] == '0');
  };
  auto filler = [&](std::size_t i) { return i < line.size() && line[i] == '<'; };
  // An identifier from `at` on: its parts, one filler apart; false where none starts there.
  auto identifier = [&]() {
    if (!nameCharacter(at)) return false;
    while (nameCharacter(at) || (filler(at) && nameCharacter(at + 1))) ++at;
    return true;
  };
  if (!identifier() || !filler(at) || !filler(at + 1)) return std::nullopt;
  at += 2;
  if (filler(at)) return at;  // a one-part name
  if (!identifier() || !filler(at) || !filler(at + 1)) return std::nullopt;
  return at;
}

// How far into a name's fillers (from where `nameFillersStart` puts their start) a lone glyph
// stands, at the least, to be taken for a misread filler: past the two that end a secondary
// identifier and one more.
constexpr std::size_t kFillersBeforeALoneGlyph = 3;

}  // namespace

void insertLostPlaces(ZoneLineRead& read, std::size_t at, std::size_t lost) {
  const bool tellsLetters = read.letters.size() == read.text.size() && !read.text.empty();
  read.text.insert(at, lost, MRZLineMerger::kBlank);
  read.unsure.insert(read.unsure.begin() + static_cast<std::ptrdiff_t>(at), lost, false);
  if (!tellsLetters) return;
  read.letters.insert(at, lost, MRZLineMerger::kBlank);
  read.unsureLetters.insert(read.unsureLetters.begin() + static_cast<std::ptrdiff_t>(at), lost, false);
}

ZoneLineRead zoneLineOf(const RecognizedText& recognized, const MRZLineMerger& merger) {
  const std::string& row = recognized.string;
  const bool tellsLetters =
      recognized.letters.size() == row.size() && recognized.unsureLetters.size() == row.size();
  // The row's characters [from, from + length) with what the recogniser told of each, blanks left
  // out when `withBlanks` is false.
  auto piece = [&](std::size_t from, std::size_t length, bool withBlanks) {
    ZoneLineRead read;
    for (std::size_t i = from; i < from + length; ++i) {
      if (!withBlanks && row[i] == MRZLineMerger::kBlank) continue;
      read.text += row[i];
      read.unsure.push_back(i < recognized.unsure.size() && recognized.unsure[i]);
      if (!tellsLetters) continue;
      read.letters += recognized.letters[i];
      read.unsureLetters.push_back(recognized.unsureLetters[i]);
    }
    return read;
  };
  const ZoneLineRead line = piece(0, row.size(), false);
  if (isLineWidth(line.text.size())) return line;
  // Where the piece of a line's width starts in the row, and where the known stretch does.
  std::optional<std::size_t> widthPiece, knownStretch;
  std::size_t widthPieceLength = 0, knownStretchLength = 0;
  // Stretches are looked for in one piece a little longer than a line; a row with two such
  // pieces gives none (as with two pieces of a line's width, neither is known to be the line).
  std::size_t gluedPieces = 0;
  bool manyKnown = false;
  // Where the piece short of a line that is known at one of its ends starts, and how it is placed.
  std::optional<std::size_t> shortPiece;
  std::size_t shortPieceLength = 0, shortPieceLost = 0;
  bool shortPieceAtEnd = false, manyShort = false;
  std::size_t start = 0;
  while (start <= row.size()) {
    const std::size_t end = std::min(row.find(MRZLineMerger::kBlank, start), row.size());
    const std::size_t length = end - start;
    if (isLineWidth(length)) {
      if (widthPiece) return line;  // two such pieces: neither is known to be the line
      widthPiece = start;
      widthPieceLength = length;
    }
    for (const std::size_t width : kLineWidths) {
      if (length <= width || length > width + kGluedPositions || manyKnown) continue;
      if (++gluedPieces > 1) {
        manyKnown = true;
        continue;
      }
      for (std::size_t offset = 0; offset + width <= length; ++offset) {
        const std::string stretch = row.substr(start + offset, width);
        if (!merger.takesForAnEarlierLine(stretch)) continue;
        if (knownStretch && row.compare(*knownStretch, knownStretchLength, stretch) != 0) manyKnown = true;
        knownStretch = start + offset;
        knownStretchLength = width;
      }
    }
    // A piece a little shorter than a line, as the line's end (its first places lost) or as its
    // start (its last places lost).
    for (const std::size_t width : kLineWidths) {
      if (length >= width || length + kLostPositions < width) continue;
      for (const bool atEnd : {true, false}) {
        const std::size_t lost = width - length;
        std::string placed = row.substr(start, length);
        placed.insert(atEnd ? 0 : placed.size(), lost, MRZLineMerger::kBlank);
        if (!merger.takesForAnEarlierLine(placed)) continue;
        if (shortPiece) manyShort = true;
        shortPiece = start, shortPieceLength = length, shortPieceLost = lost, shortPieceAtEnd = atEnd;
      }
    }
    start = end + 1;
  }
  if (widthPiece) return piece(*widthPiece, widthPieceLength, true);
  if (isLineWidth(row.size())) return piece(0, row.size(), true);
  if (knownStretch) return manyKnown ? line : piece(*knownStretch, knownStretchLength, true);
  if (!shortPiece || manyShort) return line;
  ZoneLineRead read = piece(*shortPiece, shortPieceLength, true);
  insertLostPlaces(read, shortPieceAtEnd ? 0 : read.text.size(), shortPieceLost);
  return read;
}

void fillAfterName(ZoneLineRead& read) {
  const auto fillers = nameFillersStart(read.text);
  if (!fillers) return;
  const std::string& text = read.text;
  auto fillerOrBlank = [&text](std::size_t i) { return text[i] == '<' || text[i] == MRZLineMerger::kBlank; };
  std::vector<std::size_t> lone;
  for (std::size_t i = *fillers; i < text.size(); ++i) {
    if (fillerOrBlank(i)) continue;
    const bool inside = i >= *fillers + kFillersBeforeALoneGlyph && i + 1 < text.size();
    if (!inside || !fillerOrBlank(i - 1) || !fillerOrBlank(i + 1)) return;
    lone.push_back(i);
  }
  for (const std::size_t i : lone) read.text[i] = MRZLineMerger::kBlank;
  const bool tellsLetters = read.letters.size() == read.text.size();
  for (std::size_t i = *fillers; i < read.text.size(); ++i) {
    if (read.text[i] != MRZLineMerger::kBlank) continue;
    read.text[i] = '<';
    if (i < read.unsure.size()) read.unsure[i] = false;
    if (tellsLetters) read.letters[i] = '<', read.unsureLetters[i] = false;
  }
}

void fillAfterOptionalData(ZoneLineRead& read) {
  std::string& line = read.text;
  const std::string_view text(line);
  auto passes = [&text](std::size_t from, std::size_t to, std::size_t check) {
    return isCheckDigitValid(text.substr(from, to - from), text.substr(check, 1));
  };
  std::size_t from = 0, to = 0;
  bool passport = false;
  if (line.size() == kLineWidths[1]) {
    from = 28, to = 42, passport = true;
  } else if (line.size() == kLineWidths[0] && std::string_view("ACI").find(line[0]) != std::string_view::npos &&
             mrz_detail::isAsciiDigit(line[14])) {
    from = 15, to = 30;
  } else if (line.size() == kLineWidths[0]) {
    from = 18, to = 29;
  } else {
    return;
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((i < from || i >= to) && line[i] == MRZLineMerger::kBlank) return;
  }
  const std::size_t fillers = line[from] == '<' ? from : passport ? line.find("<<", from) : std::string::npos;
  if (fillers == std::string::npos || fillers >= to) return;
  std::vector<std::size_t> blanks;
  for (std::size_t i = fillers; i < to; ++i) {
    if (line[i] == MRZLineMerger::kBlank) blanks.push_back(i);
    else if (line[i] != '<') return;
  }
  if (blanks.empty()) return;
  std::string filled = line;
  for (const std::size_t i : blanks) filled[i] = '<';
  if (passport) {
    // The second line's check digits alone: its first line holds none.
    if (!mrzCheckDigitsPass(std::string(kLineWidths[1], '<') + '\n' + filled)) return;
  } else if (from == 15 ? !passes(5, 14, 14) : (!passes(0, 6, 6) || !passes(8, 14, 14))) {
    return;
  }
  const bool tellsLetters = read.letters.size() == line.size();
  for (const std::size_t i : blanks) {
    if (i < read.unsure.size()) read.unsure[i] = false;
    if (tellsLetters) read.letters[i] = '<', read.unsureLetters[i] = false;
  }
  line = std::move(filled);
}

std::string ownReadsOf(const std::string& assembled, const std::vector<const ZoneLineRead*>& reads) {
  const std::vector<bool> letterPlaces = mrzPlacesOfLettersOnly(assembled);
  std::string own;
  std::vector<bool> guessed;
  std::size_t lineIndex = 0;
  for (const std::string& line : mrzZoneLines(assembled)) {
    if (!own.empty()) own += '\n', guessed.push_back(false);
    const ZoneLineRead* read = lineIndex < reads.size() ? reads[lineIndex] : nullptr;
    ++lineIndex;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool readHere = read && read->text.size() == line.size() && read->text[i] != MRZLineMerger::kBlank;
      if (!readHere) {
        own += read ? StringTracker::kHidden : StringTracker::kNotRead;
        guessed.push_back(false);
      } else if (letterPlaces.size() == assembled.size() && letterPlaces[own.size()] && !read->letters.empty()) {
        guessed.push_back(read->unsureLetters[i]);
        own += read->letters[i];
      } else {
        guessed.push_back(read->unsure[i]);
        own += read->text[i];
      }
    }
  }
  own = mrzDigitsWhereOnlyDigitsStand(mrzLettersWhereNoDigitStands(own));
  // A passport's zone starts with the "P" of its document code: the finder assembles no other
  // zone of its shape, so there is nothing to vote on there, whether this frame read it or not.
  if (own.size() == 2 * kLineWidths[1] + 1 && assembled[0] == 'P') {
    own[0] = 'P';
    guessed[0] = false;
  }
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (guessed[i]) own[i] = StringTracker::guess(own[i]);
  }
  return own;
}

}  // namespace ostrel::framescan

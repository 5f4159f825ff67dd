#pragma once
// What one frame read of a zone's lines, as the frame scanner takes it: a recognised row as a
// zone line, the places glare or the card's edge left unread where only fillers can stand, and
// the frame's own reads at the places no check digit covers.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/vision/RecognizeTextRequest.hpp"
#include "scan/MRZLineMerger.hpp"
#include "scanner/MRZFrameScanner.hpp"

namespace ostrel::framescan {

// A card's lines are 30 characters wide, a passport's 44.
inline constexpr std::size_t kLineWidths[] = {30, 44};
inline bool isLineWidth(std::size_t length) { return length == kLineWidths[0] || length == kLineWidths[1]; }

// A line's first or last glyphs lost to blur, glare or the card's edge: at most this many.
inline constexpr std::size_t kLostPositions = 10;

using ZoneLineRead = MRZFrameScanner::LineRead;

// A line's read with `lost` places it did not read put in as blanks at `at` (0 where it lost its
// first places, its length where it lost its last), along with what the recogniser told of them.
void insertLostPlaces(ZoneLineRead& read, std::size_t at, std::size_t lost);

// A recognised row as a zone line: its glyphs without the blanks between them. A zone's line has
// no blank cell, so when a mark of the card beside the line was read as a glyph of its own (the
// row is then longer than any zone's line), the one blank-free piece of a zone line's width is
// the line. Where marks were read on at the line's end with no gap between, the piece is a
// little longer than the line: the one stretch of it that `merger` takes for a line an earlier
// frame read is the line. A row of a line's width with blanks inside is the line read in part
// (glare washed out the glyphs there): it keeps its blanks, and no stretch of it is taken for a
// line. A piece a few places short of a line (blur, glare or the card's edge took its first or
// last glyphs) is the line that `merger` takes it for, read as that line's end or its start and
// not both, with blanks at the places it lost. The recogniser's marks of guesses and letter reads
// go with the characters they mark.
ZoneLineRead zoneLineOf(const platform::RecognizedText& recognized, const MRZLineMerger& merger);

// A name line that glare or the card's edge left unread after the name's end has fillers there:
// the blanks are read as such, unless the line read something else after the name (then it is not
// known where the name ends). Only fillers can stand there, so a lone glyph well inside them, with
// a filler or a blank on either side (a filler that blur or the pattern under it made look like a
// C or a K), is one of them, read as unread; a glyph in the line's last place is not: a row that
// lost its first glyph and read the card's edge after its last one looks just so.
void fillAfterName(ZoneLineRead& read);

// A line that glare or the card's edge left unread in its optional data, once that data ended:
// the blanks are read as fillers where the line shows which line it is and that only fillers can
// stand there. A field's data comes first and fillers run to its end, so a field that starts
// with a filler holds nothing else. A card's first line is known by its document code and its
// number's check digit, its second by its dates' check digits; its composite check digit covers
// both lines and is checked when the zone is parsed. A passport's second line holds all its
// check digits, the field's own and the composite one among them: there, blanks after two
// fillers in a row are fillers as well (a personal number shorter than the field), where every
// check digit passes with them. Every place outside the field must have been read.
void fillAfterOptionalData(ZoneLineRead& read);

// What a frame read itself of a zone's lines (`reads`, one per line of `assembled`, nothing for a
// line it did not read), as it votes at the places no check digit covers: `StringTracker::kNotRead`
// where it did not read the line, `kHidden` where its read left the place blank, a `guess` where
// it was unsure, read as the parse would read it. Where only a letter or the filler can stand, it
// votes for the likeliest of those: a glyph read as 0 there is an O only if it looks more like an
// O than like a D, a G or a U.
std::string ownReadsOf(const std::string& assembled, const std::vector<const ZoneLineRead*>& reads);

}  // namespace ostrel::framescan

#pragma once

#include <string_view>

namespace ostrel {

// Whether `code` is one of the three-character codes a zone names an issuing state or a
// nationality by: a country's or territory's three-letter code, Germany's "D<<", the codes
// for the other British nationals, the United Nations and its agencies, refugees and stateless
// persons, and the specimen state "UTO".
bool isMRZCountryCode(std::string_view code);

}  // namespace ostrel

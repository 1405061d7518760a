#pragma once

namespace grelm {

// Build-time texts: the author's notice of the banner, and the admissions sites' numbers and
// addresses shown by the banner and the submission instructions.
inline constexpr const char* authorNoticeLine = "Copyright (c) Zorva Admissions. All rights reserved.";
inline constexpr const char* supportBoardPhone = "(555) 010-4242";
inline constexpr const char* europeAfricaBoardPhone = "+44 20 7946 0123";
inline constexpr const char* europeAfricaStreetLine = "12 Wharf Road";
inline constexpr const char* europeAfricaTownLine = "Marlow Ford ZZ1 4QX, United Kingdom";
inline constexpr const char* restOfWorldStreetLine = "P.O. Box 5150";
inline constexpr const char* restOfWorldTownLine = "Elm Hollow, NJ 07999";

}  // namespace grelm

#pragma once
// The two size texts of the browser and the properties dialogs.

#include <QString>
#include <cstdint>

namespace cofferlane {

// "999", "1,000", "999,999,999"; 1,000,000,000 and above read "lots of". Numbers below
// 1,000 (negatives included) are plain decimal.
[[nodiscard]] QString BytesCommas(std::int32_t number);

// "1023 bytes", "  2 Kb" (whole Kb, halves round up, field of 3), "1.50 Mb" (hundredths,
// halves round up, field of 4). From 1 GiB on: "1.00 Gb" in the same form, so a 2 GiB
// file neither overflows the field nor reads as a wrong number of megabytes.
[[nodiscard]] QString FormatBytes(std::int32_t number);

}  // namespace cofferlane

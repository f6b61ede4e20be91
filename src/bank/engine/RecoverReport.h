#pragma once
// The report of a recovery in words: the one text that cofferlane-cli prints and that the
// program shows and saves, so a person reading either reads the same list.

#include <string>
#include <string_view>

#include "bank/engine/Recovery.h"

namespace cofferlane {

// The totals: "17 files found: 16 recovered into NEW, 1 lost", and a second line when some
// came back without a name or as older versions, a third when anything was lost.
[[nodiscard]] std::string RecoverySummary(const RecoveryReport& report,
                                          std::string_view outputPath);
// One line per item (recovered / recovered without a name / older version / left out /
// duplicate / lost, with sizes and places), then the damaged entries and what the recovery
// could not carry over.
[[nodiscard]] std::string RecoveryDetails(const RecoveryReport& report);
// The summary, an empty line and the details: the whole report, ending in a newline.
[[nodiscard]] std::string RecoveryReportText(const RecoveryReport& report,
                                             std::string_view outputPath);

}  // namespace cofferlane

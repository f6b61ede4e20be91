// The log of wrong passwords kept in the bank header.

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/storage/LockedBank.h"

namespace cofferlane {

using namespace engine;

std::string BankEngine::AttemptEntry(std::int64_t unixTime, std::size_t typedLength) {
    static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    localtime_r(&t, &tm);
    int hour12 = tm.tm_hour % 12;
    if (hour12 == 0) hour12 = 12;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d %s", hour12, tm.tm_min,
                  tm.tm_hour < 12 ? "AM" : "PM");
    // What was typed is often a near miss of the password: only its length is kept.
    return std::string(kDays[tm.tm_wday]) + ", " + kMonths[tm.tm_mon] + ", " +
           std::to_string(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900) + " at " + time +
           "   [" + std::to_string(typedLength) +
           (typedLength == 1 ? " character typed]" : " characters typed]");
}

bool BankEngine::RecordFailedAttempt(Bank& bank, std::string_view typedUtf8) {
    return StepTagged(m_steps, [&]() -> bool {
        m_events.CurrentOperation(kOpWriteHeader);
        LockedBank locked(m_events, m_fs, bank, true, kOpWriteHeader);
        // The header as it is on disk now (the record may hold folders unsealed with a wrong key).
        if (locked.ReadHeader() != HeaderStatus::Ok) return false;
        BankHeader& h = bank.header;
        std::size_t typed = 0;
        for (const char c : typedUtf8)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++typed;
        h.AttemptsPending = true;
        if (h.AttemptCount < 0xFFFF) ++h.AttemptCount;
        const std::string entry = AttemptEntry(std::time(nullptr), typed);
        if (h.AttemptCount <= kAttemptSlots) {
            h.AttemptLog[h.AttemptCount - 1] = entry;
        } else {
            std::rotate(h.AttemptLog.begin(), h.AttemptLog.begin() + 1, h.AttemptLog.end());
            h.AttemptLog[kAttemptSlots - 1] = entry;
        }
        // Without the key the folder names cannot be sealed again: they go back as stored, and
        // HeaderCrc is carried over from the header read.
        locked.WriteHeader(/*storedFolders=*/true);
        return true;
    });
}

void BankEngine::ClearAttemptLog(Bank& bank) {
    ChangeHeader(bank, [](Bank& b) { b.header.ClearAttemptLog(); });
}

}  // namespace cofferlane

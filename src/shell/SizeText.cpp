/*
 * Formats byte counts for display. BytesCommas groups decimal digits in threes, and FormatBytes
 * picks bytes, Kb, Mb or Gb in steps of 1024, rounding halves up.
 */
#include "SizeText.h"

namespace cofferlane {

QString BytesCommas(std::int32_t number) {
    if (number < 1000) return QString::number(number);
    if (number >= 1000000000) return QStringLiteral("lots of");
    const QString digits = QString::number(number);
    QString out;
    // 1234567 has 7 digits and 7 % 3 = 1, so "1" leads and ",234" and ",567" follow.
    const qsizetype lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out = digits.left(lead);
    for (qsizetype i = lead; i < digits.size(); i += 3) out += u',' + digits.mid(i, 3);
    return out;
}

namespace {

// value / unit in hundredths, an exact half rounding up, as "w.ff" right-aligned in 4.
QString Hundredths(std::int64_t value, std::int64_t unit, const char* suffix) {
    // In 64 bits, so value * 100 cannot overflow. For 1572864 and one MiB: (157286400 + 524288) /
    // 1048576 = 150, shown as "1.50 Mb".
    const std::int64_t h = (value * 100 + unit / 2) / unit;
    const QString text = QStringLiteral("%1.%2").arg(h / 100).arg(h % 100, 2, 10, QChar(u'0'));
    return QStringLiteral("%1 %2").arg(text, 4).arg(QLatin1String(suffix));
}

}  // namespace

QString FormatBytes(std::int32_t number) {
    constexpr std::int64_t kKb = 1024, kMb = 1024 * 1024, kGb = 1024 * 1024 * 1024;
    if (number < kKb) return QStringLiteral("%1 bytes").arg(number);
    if (number < kMb) {
        // 1536 bytes gives (1536 + 512) / 1024 = 2, so "  2 Kb".
        const std::int64_t kb = (std::int64_t{number} + kKb / 2) / kKb;
        return QStringLiteral("%1 Kb").arg(kb, 3);
    }
    if (number < kGb) return Hundredths(number, kMb, "Mb");
    return Hundredths(number, kGb, "Gb");
}

}  // namespace cofferlane

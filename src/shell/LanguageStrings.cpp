#include "LanguageStrings.h"

#include <QFile>

#include "AppError.h"

namespace cofferlane {

QString LanguageStrings::operator[](int n) const {
    if (n < 1 || n > kCount) return {};
    return m_texts[static_cast<std::size_t>(n - 1)];
}

void LanguageStrings::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppError(QStringLiteral("Cannot open language file %1: %2")
                           .arg(path, file.errorString())
                           .toStdString());
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    auto text = [&](qsizetype i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        return line;
    };
    qsizetype begin = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (text(i) == "BEGIN") {
            begin = i;
            break;
        }
    }
    if (begin < 0) {
        // Reading on past the end would never find the marker: treated like a missing file.
        throw AppError(
            QStringLiteral("Language file %1 has no BEGIN line").arg(path).toStdString());
    }
    std::array<QString, kCount> texts;
    for (int n = 0; n < kCount; ++n) {
        const qsizetype i = begin + 1 + n;
        // A final line without a line break still counts; the empty piece after a last
        // line break does not.
        if (i < lines.size() && !(i == lines.size() - 1 && lines[i].isEmpty())) {
            texts[static_cast<std::size_t>(n)] = QString::fromLatin1(text(i));
        }
    }
    m_texts = texts;
}

}  // namespace cofferlane

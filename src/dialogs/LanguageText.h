#pragma once
// Language string N (1-based) of the program's language file. The dialogs ask for their texts
// when they need them and own no table: the program keeps the table, which it loads after the
// first windows exist.

#include <QString>
#include <functional>

namespace cofferlane {

using LanguageText = std::function<QString(int n)>;

}  // namespace cofferlane

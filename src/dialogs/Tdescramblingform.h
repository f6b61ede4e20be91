#pragma once
// The windows the engine shows while it works are each created once and then shown, advanced
// and hidden by the operation that uses them; each centres itself on the main window at every
// show.

#include "Tscramblingform.h"

namespace cofferlane {

// "please wait" while a whole file is unsealed.
class Tdescramblingform : public Tscramblingform {
    Q_OBJECT
  public:
    explicit Tdescramblingform(QWidget* parent = nullptr);
};

}  // namespace cofferlane

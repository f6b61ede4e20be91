#pragma once
// The windows the engine shows while it works are each created once and then shown, advanced
// and hidden by the operation that uses them; each centres itself on the main window at every
// show.

#include "Taddstatus.h"

namespace cofferlane {

// Re-indexing the bank.
class Treindexstatus : public Taddstatus {
    Q_OBJECT
  public:
    explicit Treindexstatus(QWidget* parent = nullptr);
};

}  // namespace cofferlane

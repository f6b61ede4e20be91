#pragma once
// The main window's two-panel status bar: panel 0 (145 pixels) holds the selection summary,
// panel 1 the dropping status message, drawn by the main window's StatusLineDrawPanel.

#include <QStatusBar>
#include <functional>

namespace cofferlane {

class TStatusLine : public QStatusBar {
    Q_OBJECT
  public:
    static constexpr int kPanel0Width = 145;

    explicit TStatusLine(QWidget* parent = nullptr);

    void SetPanel0(const QString& text);
    [[nodiscard]] const QString& Panel0() const { return m_panel0; }
    // 145 pixels, or wider when the desktop's font needs it for the longest summary.
    [[nodiscard]] int Panel0Width() const;

    // Paints the message panel; set by the main window.
    std::function<void(QPainter&)> drawPanel;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_panel0;
};

}  // namespace cofferlane

#pragma once
// The About box's drawing surface for the credit text that scrolls upward. The About box
// moves the offset on its timer; this widget only paints.

#include <QStringList>
#include <QWidget>

namespace cofferlane {

class CreditScroller : public QWidget {
    Q_OBJECT
  public:
    explicit CreditScroller(QWidget* parent = nullptr);

    void SetLines(const QStringList& lines) { m_lines = lines; }
    void SetOffset(int offset) {
        m_offset = offset;
        update();
    }
    [[nodiscard]] int Offset() const { return m_offset; }

  signals:
    void pressed();
    void released();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QStringList m_lines;
    int m_offset = 0;
};

}  // namespace cofferlane

#pragma once
// PorogrsessBar: the self-drawn progress bar. The fill is drawn row by row into a backing
// image, each row shaded along a half sine wave from dark blue at the edges to grey in the
// middle; Max and Min only store, writing Pos redraws at once.

#include <QImage>
#include <QWidget>
#include <cstdint>

namespace sorivanta {

class PorogrsessBar : public QWidget {
    Q_OBJECT

  public:
    explicit PorogrsessBar(QWidget* parent = nullptr);

    int32_t Max() const { return m_max; }
    int32_t Min() const { return m_min; }
    int32_t Pos() const { return m_pos; }
    void Max(int32_t value) {
        m_max = value;
        forgetSameEndRange();
    }
    void Min(int32_t value) {
        m_min = value;
        forgetSameEndRange();
    }
    // Stores the value and repaints at once when the drawn fill changes.
    void Pos(int32_t value) {
        m_pos = value;
        if (m_isCleared) {
            m_isCleared = false;
            m_isImageStale = true;
        }
        if (m_isImageStale || value < m_sameEndLow || value > m_sameEndHigh) redrawForPos();
    }

    // Draws no fill at all until Pos is written again (a bar that has not begun yet).
    void clear();
    bool isCleared() const { return m_isCleared; }

    // Column where each fill line ends (that column not drawn); kNoFill when Max equals Min.
    static constexpr int32_t kNoFill = INT32_MIN;
    int32_t fillEnd() const { return fillEndFor(m_pos); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int32_t fillEndFor(int64_t pos) const;
    void redrawForPos();
    void renderImage(int32_t end);
    // The fill end only moves when Pos leaves the range of values that give the drawn end, so
    // the loops that write Pos after every step mostly skip even that arithmetic.
    void rememberSameEndRange(int32_t end);
    void forgetSameEndRange() {
        m_sameEndLow = 1;
        m_sameEndHigh = 0;
    }

    int32_t m_max = 1000;
    int32_t m_min = 1;
    int32_t m_pos = 0;
    QImage m_image;              // the persistent drawing
    int32_t m_drawnEnd = 0;      // fill end the image shows
    bool m_isImageStale = true;  // size or colours changed since the image was drawn
    bool m_isCleared = false;    // no fill until the next Pos
    int64_t m_sameEndLow = 1;    // Pos values from low to high draw m_drawnEnd; none when low > high
    int64_t m_sameEndHigh = 0;
};

}  // namespace sorivanta

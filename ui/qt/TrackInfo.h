#pragma once
// TrackInfo: the window that lists every event of one track in ListView1. Closing it with the
// frame button unloads it; the next listing loads it again.

#include <QWidget>

namespace sorivanta {

class ListView;

class TrackInfo : public QWidget {
    Q_OBJECT

  public:
    explicit TrackInfo(QWidget* parent = nullptr);

    ListView* listView1() const { return m_listView1; }
    int32_t outerWidthTwips() const;
    int32_t outerHeightTwips() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    ListView* m_listView1 = nullptr;
};

}  // namespace sorivanta

/*
 * Shows one track's events in a three-column list that fills the window. The constructor places
 * the list and the window from twips constants turned into pixels. After that, resizeEvent refits
 * the list through resizeTrackInfo, which expects outer sizes, so the two outer-size methods add
 * the assumed frame to the client size.
 */
#include "ui/qt/TrackInfo.h"

#include "ui/qt/WindowLayout.h"
#include "ui/qt/ListView.h"

namespace sorivanta {

TrackInfo::TrackInfo(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName("TrackInfo");
    setWindowTitle("音轨信息");
    setAttribute(Qt::WA_DeleteOnClose);

    m_listView1 = new ListView(this);
    m_listView1->setObjectName("ListView1");
    m_listView1->setGeometry(
        pixelsFromTwips(kTrackInfoListView1.left), pixelsFromTwips(kTrackInfoListView1.top),
        pixelsFromTwips(kTrackInfoListView1.width), pixelsFromTwips(kTrackInfoListView1.height));
    // Load: the three columns, widths in pixels, then grid lines and full-row select.
    m_listView1->ColumnAdd(0, "Delta-Time", 150);
    m_listView1->ColumnAdd(1, "Event", 200);
    m_listView1->ColumnAdd(2, "Description", 300);
    m_listView1->SetExtendedListViewStyleEx(kListStyleGridLines | kListStyleFullRowSelect, 0);

    move(pixelsFromTwips(kTrackInfoClient.left), pixelsFromTwips(kTrackInfoClient.top));
    resize(pixelsFromTwips(kTrackInfoClient.width), pixelsFromTwips(kTrackInfoClient.height));
}

int32_t TrackInfo::outerWidthTwips() const {
    return twipsFromPixels(width()) + kTrackInfoFrameWidthTwips;
}

int32_t TrackInfo::outerHeightTwips() const {
    return twipsFromPixels(height()) + kTrackInfoFrameHeightTwips;
}

void TrackInfo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const TrackInfoLayout previous{twipsFromPixels(m_listView1->width()),
                                   twipsFromPixels(m_listView1->height())};
    // The assumed frame cancels out: a client 690 pixels wide is 10350 twips, 10450 with the
    // frame, and the rule takes 100 off again. A client width of zero keeps the previous list
    // width.
    const TrackInfoLayout next = resizeTrackInfo(outerWidthTwips(), outerHeightTwips(), previous);
    m_listView1->resize(pixelsFromTwips(next.listWidthTwips), pixelsFromTwips(next.listHeightTwips));
}

}  // namespace sorivanta

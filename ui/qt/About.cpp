#include "ui/qt/About.h"

#include <QLabel>
#include <QPushButton>

#include "ui/WindowLayout.h"
#include "ui/qt/DesktopStyle.h"

namespace sorivanta {

About::About(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("About");
    setWindowTitle("关于");
    setFixedSize(pixelsFromTwips(kAboutClient.width), pixelsFromTwips(kAboutClient.height));

    m_image1 = new QLabel(this);
    m_image1->setObjectName("Image1");
    m_image1->setGeometry(pixelRect(kAboutImage));
    m_image1->setPixmap(programPicture());

    m_label1 = new QLabel(kAboutContactLine, this);
    m_label1->setObjectName("Label1");
    m_label1->setGeometry(pixelRect(kAboutLabel));
    // The caption colour of active windows; Qt's nearest is the highlight colour.
    QPalette palette = m_label1->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Active, QPalette::Highlight));
    m_label1->setPalette(palette);

    m_command1 = new QPushButton("确定", this);
    m_command1->setObjectName("Command1");
    m_command1->setGeometry(pixelRect(kAboutCommand1));
    connect(m_command1, &QPushButton::clicked, this, &QWidget::hide);
}

}  // namespace sorivanta

#include "ui/qt/About.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "ui/qt/WindowLayout.h"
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
    // From the designed left edge to the button, as high as its two lines, centred on the picture.
    const QRect designed = pixelRect(kAboutLabel);
    const QRect button = pixelRect(kAboutCommand1);
    const QRect picture = pixelRect(kAboutImage);
    const int textHeight = m_label1->sizeHint().height();
    m_label1->setGeometry(designed.left(), picture.center().y() + 1 - textHeight / 2,
                          button.left() - designed.left() - 4, textHeight);
    // The caption colour of active windows; Qt's nearest is the highlight colour.
    QPalette palette = m_label1->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Active, QPalette::Highlight));
    m_label1->setPalette(palette);

    // The version on a line of its own under the contact line, across to the box's right edge.
    const QString version = QCoreApplication::applicationVersion();
    m_version = new QLabel(version.isEmpty() ? QString() : "版本 " + version, this);
    m_version->setObjectName("Version");
    m_version->setGeometry(designed.left(), m_label1->geometry().bottom() + 2,
                           width() - designed.left() - 4, m_version->sizeHint().height());

    m_command1 = new QPushButton("确定", this);
    m_command1->setObjectName("Command1");
    m_command1->setGeometry(pixelRect(kAboutCommand1));
    connect(m_command1, &QPushButton::clicked, this, &QWidget::hide);
}

}  // namespace sorivanta

#pragma once
// About: the program's picture, its contact line, the program's version (the application's, as
// the entry point sets it) and an OK button that hides the box.

#include <QWidget>

class QLabel;
class QPushButton;

namespace sorivanta {

// The contact line, on two lines so it fits between the picture and the button.
inline constexpr const char* kAboutContactLine = "Sorivanta 项目\n问题反馈请见项目主页";

class About : public QWidget {
    Q_OBJECT

  public:
    explicit About(QWidget* parent = nullptr);

    QLabel* label1() const { return m_label1; }
    QPushButton* command1() const { return m_command1; }
    QLabel* versionLabel() const { return m_version; }

  private:
    QLabel* m_image1 = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_command1 = nullptr;
};

}  // namespace sorivanta

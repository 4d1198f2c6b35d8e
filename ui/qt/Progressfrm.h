#pragma once
// Progressfrm: the small window that shows how far the cut has come.

#include <QWidget>

class QLabel;

namespace sorivanta {

class PorogrsessBar;

class Progressfrm : public QWidget {
    Q_OBJECT

  public:
    explicit Progressfrm(QWidget* parent = nullptr);

    PorogrsessBar* progressBar() const { return m_bar; }
    QLabel* label1() const { return m_label1; }
    // Shows the text at once; the label sizes itself to it.
    void setLabelText(const QString& text);

  private:
    PorogrsessBar* m_bar = nullptr;
    QLabel* m_label1 = nullptr;
};

}  // namespace sorivanta

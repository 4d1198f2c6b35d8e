#pragma once
// Progressfrm: the small window that shows how far the cut has come. It cannot be closed while
// it is shown; its 取消 button asks the run to stop.

#include <QWidget>

class QLabel;
class QPushButton;

namespace sorivanta {

class PorogrsessBar;

class Progressfrm : public QWidget {
    Q_OBJECT

  public:
    explicit Progressfrm(QWidget* parent = nullptr);

    PorogrsessBar* progressBar() const { return m_bar; }
    QLabel* label1() const { return m_label1; }
    QPushButton* command1() const { return m_command1; }  // 取消
    // Shows the text at once; the label sizes itself to it.
    void setLabelText(const QString& text);

  signals:
    void cancelClicked();

  protected:
    // The window is shown only while a run goes on, which stops only at a safe point: the frame's
    // close button does nothing, 取消 (or closing the main window) stops the run.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    PorogrsessBar* m_bar = nullptr;
    QLabel* m_label1 = nullptr;
    QPushButton* m_command1 = nullptr;
};

}  // namespace sorivanta

#pragma once
// Configfrm: the settings dialog in which a conversion is set up and started. It keeps its
// texts and check states for the whole run; closing it only hides it.

#include <QWidget>

#include "chart/ConversionRequest.h"
#include "ops/SettingsStore.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sorivanta {

class PorogrsessBar;

// The text boxes of Configfrm. TxtBudget (the most keysounds a chart declares, 0: as many as its
// codes hold) lies outside the original five.
enum class SettingsText { Text1, Text2, Text4, Text5, TxtTempo, TxtBudget };

// Check boxes of Configfrm. Check4: codes in base 62 ("#BASE 62").
enum class SettingsCheck { Check1, Check2, Check3, Check4 };

// Lists of Configfrm for charts meant for players: Combo1 the key layout (index into the chart's
// layout table, 0 the dialog's seven lanes), Combo2 the placement (0 pitch mod, 1 contour),
// Combo3 the number of charts (index 0 for one).
enum class SettingsChoice { Combo1, Combo2, Combo3 };

class Configfrm : public QWidget {
    Q_OBJECT

  public:
    explicit Configfrm(QWidget* parent = nullptr);

    QString text(SettingsText which) const;
    bool isTicked(SettingsCheck which) const;
    int32_t choice(SettingsChoice which) const;
    // Every control as the user left it, for the conversion's request.
    DialogTexts texts() const;
    QComboBox* comboBox(SettingsChoice which) const;
    // Sets the lists, the budget and the base as remembered; an index a list lacks keeps its first item.
    void restoreChoices(const ChartChoices& choices);
    QLineEdit* textBox(SettingsText which) const;
    QCheckBox* checkBox(SettingsCheck which) const;
    PorogrsessBar* progressBar() const { return m_bar; }
    QPushButton* command1() const { return m_command1; }

  signals:
    void startClicked();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void check1Clicked();
    void check2Clicked();
    void check3Clicked();
    void layoutChosen(int index);

    QLineEdit* m_text1 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QLineEdit* m_text4 = nullptr;
    QLineEdit* m_text5 = nullptr;
    QLineEdit* m_txtTempo = nullptr;
    QLineEdit* m_txtBudget = nullptr;
    QCheckBox* m_check1 = nullptr;
    QCheckBox* m_check2 = nullptr;
    QCheckBox* m_check3 = nullptr;
    QComboBox* m_combo1 = nullptr;  // key layout
    QComboBox* m_combo2 = nullptr;  // placement
    QComboBox* m_combo3 = nullptr;  // number of charts
    QCheckBox* m_check4 = nullptr;
    PorogrsessBar* m_bar = nullptr;
    QPushButton* m_command1 = nullptr;
};

}  // namespace sorivanta

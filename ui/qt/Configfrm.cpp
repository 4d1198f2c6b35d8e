#include "ui/qt/Configfrm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "chart/Base36.h"
#include "chart/KeyLayout.h"
#include "ui/qt/DesktopStyle.h"
#include "ui/qt/MIANFORM.h"
#include "ui/qt/PorogrsessBar.h"

namespace sorivanta {

namespace {

template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLineEdit* makeTextBox(QWidget* parent, const char* name, const std::string& text, int left, int top,
                       int width, int height) {
    auto* box = place(new QLineEdit(QString::fromStdString(text), parent), name, left, top, width, height);
    // The boxes are only 17 or 18 pixels high: a thin frame leaves the text its full height.
    box->setTextMargins(0, 0, 0, 0);
    box->setStyleSheet("QLineEdit { border: 1px solid palette(mid); padding: 0px 1px; }");
    return box;
}

// A check box with its box to the right of its caption.
QCheckBox* makeCheckBox(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                        int height) {
    auto* box = place(new QCheckBox(caption, parent), name, left, top, width, height);
    box->setLayoutDirection(Qt::RightToLeft);
    return box;
}

// A frame whose border runs through the middle of its caption. The controls inside count from
// the frame's top; with the caption above the border (as some styles draw it) the border would
// cross their first row.
QGroupBox* makeFrame(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                     int height) {
    auto* frame = place(new QGroupBox(caption, parent), name, left, top, width, height);
    const int captionMiddle = frame->fontMetrics().height() / 2;
    frame->setStyleSheet(
        QString("QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px 2px; }")
            .arg(captionMiddle));
    return frame;
}

}  // namespace

Configfrm::Configfrm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("Configfrm");
    setWindowTitle(kProgramTitle);
    setFixedSize(393, 243);
    const DialogTexts defaults;

    auto* bms = makeFrame(this, "FrameBMS", "BMS", 8, 8, 377, 65);
    place(new QLabel("K列表开始位置", bms), "Label5", 16, 20, 81, 17);
    m_text4 = makeTextBox(bms, "Text4", defaults.firstCode, 104, 16, 17, 17);
    m_text4->setFont(smallSongFont());
    place(new QLabel("K音名:", bms), "Label1", 152, 20, 41, 17);
    m_text5 = makeTextBox(bms, "Text5", defaults.prefix, 192, 16, 161, 17);
    m_check1 = makeCheckBox(bms, "Check1", "生成面条", 16, 40, 81, 17);
    auto* label3 = place(new QLabel("面条最小长度:", bms), "Label3", 112, 42, 78, 12);
    label3->adjustSize();  // sized to its text
    m_text1 = makeTextBox(bms, "Text1", defaults.minLength, 192, 40, 81, 18);
    m_check3 = makeCheckBox(bms, "Check3", "打击乐器 ", 288, 40, 73, 17);

    auto* midi = makeFrame(this, "FrameMIDI", "MIDI", 8, 72, 377, 41);
    place(new QLabel("BPM:", midi), "Label2", 24, 19, 41, 20);
    m_txtTempo = makeTextBox(midi, "TxtTempo", defaults.bpm, 64, 16, 33, 18);
    m_check2 = makeCheckBox(midi, "Check2", "自定义", 112, 16, 57, 17);
    place(new QLabel("K音间空隙:", midi), "Label4", 208, 19, 65, 17);
    m_text2 = makeTextBox(midi, "Text2", defaults.gap, 272, 16, 57, 18);

    // Charts for players, below the dialog's own controls: the first items keep the chart as
    // the dialog has always written it.
    auto* chart = makeFrame(this, "FrameChart", "谱面", 8, 148, 377, 41);
    place(new QLabel("键位:", chart), "Label6", 16, 19, 33, 17);
    m_combo1 = place(new QComboBox(chart), "Combo1", 48, 15, 105, 20);
    m_combo1->addItems({"原样七列", "7键", "7键+皿", "5键", "9键（PMS）", "14键（双人）"});
    place(new QLabel("摆放:", chart), "Label7", 164, 19, 33, 17);
    m_combo2 = place(new QComboBox(chart), "Combo2", 196, 15, 81, 20);
    m_combo2->addItems({"音高取余", "跟随旋律"});
    place(new QLabel("难度数:", chart), "Label8", 288, 19, 45, 17);
    m_combo3 = place(new QComboBox(chart), "Combo3", 328, 15, 41, 20);
    m_combo3->addItems({"1", "2", "3", "4", "5"});

    m_bar = place(new PorogrsessBar(this), "PorogrsessBar1", 8, 120, 305, 20);
    m_bar->clear();  // empty until a conversion writes its progress
    m_command1 = place(new QPushButton("开始", this), "Command1", 326, 118, 57, 25);

    // Below the original controls: how many keysounds the chart may declare, and in which base.
    auto* budget = makeFrame(this, "FrameBudget", "K音编号", 8, 194, 377, 41);
    place(new QLabel("K音上限:", budget), "Label9", 16, 19, 57, 17);
    m_txtBudget = makeTextBox(budget, "TxtBudget", defaults.maxKeysounds, 72, 16, 41, 18);
    m_txtBudget->setToolTip(
        QString("0：编号能容纳多少就多少（01-ZZ 为 %1 个）；更多的K音把同一乐器、同一音高的相近K音合并")
            .arg(kLargestPlayableCode));
    m_check4 = makeCheckBox(budget, "Check4", "62进制编号(#BASE 62)", 160, 16, 161, 17);
    m_check4->setToolTip(
        QString("编号用 0-9A-Za-z，最多 %1 个K音；较旧的播放器不认").arg(kLargestBase62Code));

    connect(m_check1, &QCheckBox::clicked, this, &Configfrm::check1Clicked);
    connect(m_check2, &QCheckBox::clicked, this, &Configfrm::check2Clicked);
    connect(m_check3, &QCheckBox::clicked, this, &Configfrm::check3Clicked);
    connect(m_command1, &QPushButton::clicked, this, &Configfrm::startClicked);
    connect(m_combo1, &QComboBox::activated, this, &Configfrm::layoutChosen);

    // Load: the minimum long-note length only for long notes, the BPM only when custom.
    m_text1->setEnabled(false);
    m_txtTempo->setEnabled(m_check2->isChecked());
}

void Configfrm::check1Clicked() {
    m_check3->setEnabled(!m_check1->isChecked());
    m_text1->setEnabled(m_check1->isChecked());
}

void Configfrm::check3Clicked() {
    m_check1->setEnabled(!m_check3->isChecked());
    m_text1->setEnabled(m_check1->isChecked());
}

void Configfrm::layoutChosen(int index) {
    if (index < 0 || static_cast<size_t>(index) >= keyLayouts().size()) return;
    const PlacementId placement = defaultPlacement(keyLayouts()[static_cast<size_t>(index)].id);
    m_combo2->setCurrentIndex(placement == PlacementId::Contour ? 1 : 0);
}

void Configfrm::check2Clicked() {
    m_txtTempo->setEnabled(m_check2->isChecked());
}

QLineEdit* Configfrm::textBox(SettingsText which) const {
    switch (which) {
        case SettingsText::Text1:
            return m_text1;
        case SettingsText::Text2:
            return m_text2;
        case SettingsText::Text4:
            return m_text4;
        case SettingsText::Text5:
            return m_text5;
        case SettingsText::TxtTempo:
            return m_txtTempo;
        case SettingsText::TxtBudget:
            return m_txtBudget;
    }
    return m_text1;
}

QCheckBox* Configfrm::checkBox(SettingsCheck which) const {
    switch (which) {
        case SettingsCheck::Check1:
            return m_check1;
        case SettingsCheck::Check2:
            return m_check2;
        case SettingsCheck::Check3:
            return m_check3;
        case SettingsCheck::Check4:
            return m_check4;
    }
    return m_check1;
}

QComboBox* Configfrm::comboBox(SettingsChoice which) const {
    switch (which) {
        case SettingsChoice::Combo1:
            return m_combo1;
        case SettingsChoice::Combo2:
            return m_combo2;
        case SettingsChoice::Combo3:
            return m_combo3;
    }
    return m_combo1;
}

void Configfrm::restoreChoices(const ChartChoices& choices) {
    const std::pair<SettingsChoice, int32_t> lists[] = {{SettingsChoice::Combo1, choices.layoutIndex},
                                                        {SettingsChoice::Combo2, choices.placementIndex},
                                                        {SettingsChoice::Combo3, choices.chartCountIndex}};
    for (const auto& [which, index] : lists) {
        QComboBox* combo = comboBox(which);
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
    }
    m_txtBudget->setText(QString::fromStdString(choices.keysoundBudget));
    m_check4->setChecked(choices.isBase62);
    // Long notes as the user last converted, with the boxes that go with them.
    m_check1->setChecked(choices.isLongNotes && !m_check3->isChecked());
    check1Clicked();
}

int32_t Configfrm::choice(SettingsChoice which) const {
    return comboBox(which)->currentIndex();
}

DialogTexts Configfrm::texts() const {
    DialogTexts texts;
    texts.firstCode = m_text4->text().toStdString();
    texts.prefix = m_text5->text().toStdString();
    texts.isLongNotes = isTicked(SettingsCheck::Check1);
    texts.minLength = m_text1->text().toStdString();
    texts.isPercussion = isTicked(SettingsCheck::Check3);
    texts.bpm = m_txtTempo->text().toStdString();
    texts.isCustomBpm = isTicked(SettingsCheck::Check2);
    texts.gap = m_text2->text().toStdString();
    const auto layoutIndex = static_cast<size_t>(std::max(0, m_combo1->currentIndex()));
    if (layoutIndex < keyLayouts().size()) texts.layout = keyLayouts()[layoutIndex].name;
    texts.placement =
        placementName(m_combo2->currentIndex() == 1 ? PlacementId::Contour : PlacementId::PitchMod);
    // The list counts charts: one is the plain chart, more a ladder of that many.
    const int charts = m_combo3->currentIndex() + 1;
    texts.difficulties = charts > 1 ? charts : 0;
    texts.maxKeysounds = m_txtBudget->text().toStdString();
    texts.isBase62 = isTicked(SettingsCheck::Check4);
    return texts;
}

QString Configfrm::text(SettingsText which) const {
    return textBox(which)->text();
}

bool Configfrm::isTicked(SettingsCheck which) const {
    return checkBox(which)->checkState() != Qt::Unchecked;
}

void Configfrm::keyPressEvent(QKeyEvent* event) {
    // Enter starts as the button would (not while it is disabled); Esc closes the dialog, which
    // only hides it like the frame button.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_command1->isEnabled()) m_command1->click();
            return;
        case Qt::Key_Escape:
            close();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void Configfrm::closeEvent(QCloseEvent* event) {
    // The settings live for the whole run: the frame's close button only hides the dialog.
    event->ignore();
    hide();
}

}  // namespace sorivanta

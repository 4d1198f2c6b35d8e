// The keysound tools of the main window: render and cut beside cutting, the SoundFont, OGG and
// player-header settings, and what the cuts report, on the real windows with scripted dialogs.

#include <sys/resource.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <functional>

#include "DesktopFixture.h"
#include "keysound/KeysoundMidi.h"
#include "keysound/WavCutter.h"
#include "render/KeysoundRenderer.h"
#include "render/OggEncoder.h"
#include "support/FileFingerprint.h"
#include "ui/qt/Configfrm.h"
#include "ui/qt/MIANFORM.h"
#include "ui/qt/Progressfrm.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// The commands the keysound state offers, as the window shows them.
QString toolStates(DesktopFixture& desktop) {
    // The result is a single string such as "WavCut=0 RenderCut=1", so one comparison covers both
    // items and a failure prints the two states together.
    MIANFORM& main = desktop.main();
    return QString("WavCut=%1 RenderCut=%2")
        .arg(main.wavCutAction()->isEnabled())
        .arg(main.renderCutAction()->isEnabled());
}

// The expected text for when both items share one state: the placeholder occurs twice, and one arg
// call fills both.
QString tools(bool isOffered) {
    return QString("WavCut=%1 RenderCut=%1").arg(isOffered);
}

// A track selected in the file's table: the one-step item converts the whole song first.
QString wholeSongOnly() {
    // Must keep the exact format that toolStates builds, since the two are compared as plain
    // strings.
    return "WavCut=0 RenderCut=1";
}

// The comparison respects case, and the tests rely on it: ".OGG" counts the encoded keysounds but
// not preview.ogg, while ".wav" counts K-Midi.wav along with the cut files.
int countEnding(const std::vector<std::string>& names, const std::string& suffix) {
    return static_cast<int>(std::count_if(names.begin(), names.end(),
                                          [&](const std::string& name) { return name.ends_with(suffix); }));
}

// Looks for ".tmp" anywhere in the name, so a temporary file is found even if another extension
// follows.
bool hasTemporaryFile(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.find(".tmp") != std::string::npos; });
}

// Both parts are needed for a real render: the synthesizer must be built in, and the default
// SoundFont must be on this machine. Tests that need sound skip themselves when this is false.
bool canRenderWithDefaultSoundFont() {
    return isRenderAvailable() && std::filesystem::is_regular_file(defaultSoundFontPath());
}

// Largest absolute 16-bit sample of a canonical 44-byte-header PCM WAV.
int peakSample(const std::filesystem::path& wav) {
    // A missing or header-only file has no samples and gives 0, which the callers read as silence.
    const std::string bytes = readText(wav);
    int peak = 0;
    // Samples start after the header, two bytes each. The bound i + 1 keeps the second byte inside
    // the data, so an odd byte at the end is ignored.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first: the bytes 0x18 0xFC make 0xFC18, which is -1000 as a signed
        // 16-bit value.
        const auto sample = static_cast<int16_t>(
            static_cast<uint8_t>(bytes[i]) | static_cast<uint16_t>(static_cast<uint8_t>(bytes[i + 1]) << 8));
        // Widened to int before taking the absolute value, because 32768, the magnitude of the
        // lowest sample, does not fit in 16 bits.
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

// A song of many distinct one-second notes, so its keysounds take a while to encode.
Bytes longNotesSong() {
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end(0);
    TrackBuilder melody;
    // Pitches 36 to 83 give 48 notes. At 480 ticks to the quarter and half a second per quarter,
    // 960 ticks last one second, so the song runs for 48 seconds.
    for (uint8_t pitch = 36; pitch < 84; ++pitch) melody.noteOn(0, pitch, 100).noteOff(960, pitch);
    melody.end(0);
    return midiFile({tempo, melody}, 480);
}

// silentWav's layout filled with reproducible noise, which takes Vorbis longer than silence.
Bytes noiseWav(double seconds) {
    // Keeps the first 44 bytes as silentWav wrote them, so the header still describes the data
    // after it has been replaced.
    Bytes wav = silentWav(seconds);
    uint32_t seed = 12345;
    for (size_t i = 44; i < wav.size(); ++i) {
        // The unsigned product wraps modulo 2^32, which C++ defines, so the bytes are the same on
        // every platform. From 12345 the first step gives 87628868.
        seed = seed * 1664525u + 1013904223u;
        // Takes the top eight bits, which vary far better than the low ones in a generator of this
        // kind. The first byte is 87628868 >> 24, which is 5.
        wav[i] = static_cast<uint8_t>(seed >> 24);
    }
    return wav;
}

// Lists a menu's object names in order with "-" for a separator, so one comparison covers which
// items there are, their order and their grouping.
QStringList menuItemNames(QMenu* menu) {
    QStringList names;
    for (QAction* action : menu->actions()) names << (action->isSeparator() ? "-" : action->objectName());
    return names;
}

}  // namespace

class KeysoundToolsTest : public QObject {
    Q_OBJECT

  private slots:
    void menusHoldTheNewItems();
    void jobsAreChosenAndRemembered();
    void trackRolesReachTheChart();
    void theTrackMenuSetsTheRoleOfTheRowUnderThePointer();
    void oneStepRendersTheWholeSong();
    void renderItemFollowsTheCutThroughTheWorkflow();
    void keysoundToolsAreDisabledWhileARunIsBusy();
    void choosingASoundFont();
    void renderCutsEveryKeysound_data();
    void renderCutsEveryKeysound();
    void renderAloneKeepsWhatAPlayerReads_data();
    void renderAloneKeepsWhatAPlayerReads();
    void renderWithABadSoundFontWritesNothing_data();
    void renderWithABadSoundFontWritesNothing();
    void wholeSongWithABadSoundFontWritesNothing();
    void wholeSongThatFailsLeavesTheFolderAsItWas();
    void plainCutReportsItsAlignment();
    void shortRecordingSaysHowManyKeysoundsLiePastItsEnd();
    void oggToggleRefusesARecordingItCannotEncodeBeforeTheFirstCut();
    void oggToggleEncodesAfterThePlainCut();
    void playerHeadersReachTheChart_data();
    void playerHeadersReachTheChart();
    void closingDuringARenderStopsItSafely();
    void closingDuringTheOggEncodingStopsItSafely();
};

// 设置(S) > 并行数 sets how many workers render and encode, ticks the choice and keeps it for the
// next run; one per core until chosen.
void KeysoundToolsTest::jobsAreChosenAndRemembered() {
    TempDir config("sorivanta-ui-jobs");
    const auto settingsFile = config.path() / "Sorivanta.ini";
    {
        DesktopFixture first(settingsFile);
        QCOMPARE(first.logic.keysoundSettings().jobs, 0);
        QVERIFY(first.main().findChild<QAction*>("Jobs0")->isChecked());
        first.main().findChild<QAction*>("Jobs2")->trigger();
        QCOMPARE(first.logic.keysoundSettings().jobs, 2);
        QVERIFY(!first.main().findChild<QAction*>("Jobs0")->isChecked());
    }
    DesktopFixture second(settingsFile);
    QCOMPARE(second.logic.keysoundSettings().jobs, 2);
    QVERIFY(second.main().findChild<QAction*>("Jobs2")->isChecked());
}

void KeysoundToolsTest::menusHoldTheNewItems() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    QCOMPARE(menuItemNames(main.toolMenu()), QStringList({"WavCut", "RenderCut", "-", "ToBMS"}));
    QCOMPARE(menuItemNames(main.settingsMenu()), QStringList({"SetOutFolder", "-", "SoundFont", "EncodeOgg",
                                                              "PlayerHeaders", "KeepWav", "Jobs"}));
    QCOMPARE(main.renderCutAction()->text(), QString("渲染并切割  "));
    QCOMPARE(main.renderCutAction()->shortcut(), QKeySequence("Ctrl+R"));
    QVERIFY(main.encodeOggAction()->isCheckable() && !main.encodeOggAction()->isChecked());
    QVERIFY(main.playerHeadersAction()->isCheckable() && !main.playerHeadersAction()->isChecked());

    // The SoundFont item names the default file, and says so when it is not there.
    QCOMPARE(desktop.logic.keysoundSettings().soundFontPath, defaultSoundFontPath());
    const QString name = QString::fromStdString(defaultSoundFontPath().filename().string());
    const QString caption = main.soundFontAction()->text();
    QVERIFY2(caption.startsWith("选择音色库（" + name), qPrintable(caption));
    QCOMPARE(caption.endsWith("，未找到）..."), !std::filesystem::is_regular_file(defaultSoundFontPath()));
    QCOMPARE(main.soundFontAction()->toolTip(), QString::fromStdString(defaultSoundFontPath().string()));
}

void KeysoundToolsTest::renderItemFollowsTheCutThroughTheWorkflow() {
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    QCOMPARE(toolStates(desktop), tools(false));
    desktop.openFile(song);
    QCOMPARE(toolStates(desktop), tools(false));
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    QCOMPARE(toolStates(desktop), wholeSongOnly());
    desktop.main().toBmsAction()->trigger();
    desktop.clickStart();
    QCOMPARE(toolStates(desktop), tools(true));

    desktop.openFile(desktop.writeInput("Two.mid", midiFile({TrackBuilder().end()}, 480, 2)));
    QCOMPARE(toolStates(desktop), tools(true));  // a refused file changes nothing

    desktop.services.queueOpenFile(desktop.writeInput("render.wav", silentWav(60)));
    desktop.main().wavCutAction()->trigger();
    QCOMPARE(toolStates(desktop), tools(true));

    QTest::mouseClick(desktop.main().command1(), Qt::LeftButton);
    QCOMPARE(toolStates(desktop), tools(false));
    // Chosen anyway (by its shortcut while the menu was stale), it does nothing outside the state.
    const auto filesBefore = desktop.outputFiles();
    const auto messagesBefore = desktop.services.messages.size();
    desktop.logic.renderAndCut();
    QCOMPARE(desktop.outputFiles(), filesBefore);
    QCOMPARE(desktop.services.messages.size(), messagesBefore);
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    QCOMPARE(toolStates(desktop), wholeSongOnly());

    desktop.convertMelody(song);
    QCOMPARE(toolStates(desktop), tools(true));
    desktop.openFile(song);  // Open leaves the keysound state
    QCOMPARE(toolStates(desktop), tools(false));
}

// The cut runs inside trigger() and pumps window events as it goes. A call queued beforehand
// therefore runs in the middle of the cut, which lets the test look at the busy window without a
// second thread.
void KeysoundToolsTest::keysoundToolsAreDisabledWhileARunIsBusy() {
    DesktopFixture desktop;
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));

    // Looked at during the cut's first pump of window events.
    QStringList during;
    // Queued, so nothing runs yet: the call waits until the cut processes events. The captured
    // locals are still alive then, because trigger() below does not return before the cut has
    // ended.
    QMetaObject::invokeMethod(
        &desktop.main(),
        [&desktop, &during] {
            MIANFORM& main = desktop.main();
            during << QString("busy=%1").arg(desktop.logic.isBusy()) << toolStates(desktop)
                   << QString("SoundFont=%1 EncodeOgg=%2 PlayerHeaders=%3")
                          .arg(main.soundFontAction()->isEnabled())
                          .arg(main.encodeOggAction()->isEnabled())
                          .arg(main.playerHeadersAction()->isEnabled());
            // The question for the recording was already asked when this runs, so the difference
            // taken below counts only what chooseSoundFont asked.
            const auto questions = desktop.services.fileQuestions.size();
            desktop.logic.chooseSoundFont();  // refused: no dialog
            // Tries to change a setting in the middle of a run. The 0 in "headers=0" shows that
            // the logic itself refuses it, apart from the disabled menu item.
            desktop.logic.setPlayerHeaders(true);
            during << QString("dialogs=%1 headers=%2")
                          .arg(desktop.services.fileQuestions.size() - questions)
                          .arg(desktop.logic.keysoundSettings().hasPlayerHeaders);
        },
        Qt::QueuedConnection);
    desktop.services.queueOpenFile(desktop.writeInput("render.wav", silentWav(60)));
    desktop.main().wavCutAction()->trigger();
    // An empty list here would mean that the cut never processed events, so the comparison also
    // proves that the window stays responsive.
    QCOMPARE(during, QStringList({"busy=1", tools(false), "SoundFont=0 EncodeOgg=0 PlayerHeaders=0",
                                  "dialogs=0 headers=0"}));
    // The refused change must not leave a tick in the menu that the settings do not have.
    QVERIFY(!desktop.main().playerHeadersAction()->isChecked());
    QCOMPARE(toolStates(desktop), tools(true));
    QVERIFY(desktop.main().soundFontAction()->isEnabled());
    QVERIFY(desktop.main().encodeOggAction()->isEnabled());
    QVERIFY(desktop.main().playerHeadersAction()->isEnabled());
}

// Four bytes pass as a SoundFont here, because choosing one stores the path without rendering. The
// test follows the caption, the tooltip and the folder of the next question.
void KeysoundToolsTest::choosingASoundFont() {
    DesktopFixture desktop;
    MIANFORM& main = desktop.main();
    const auto chosen = desktop.writeInput("我的音色 Piano.sf2", Bytes{'R', 'I', 'F', 'F'});

    desktop.services.queueOpenFile(chosen);
    main.soundFontAction()->trigger();
    // A reference to the newest question, read completely before the next trigger adds another
    // one.
    const auto& question = desktop.services.fileQuestions.back();
    QCOMPARE(question.title, std::string("选择音色库"));
    QCOMPARE(question.filterDescription, std::string("SoundFont(*.sf2 *.sf3)"));
    QCOMPARE(question.filterPattern, std::string("*.sf2 *.sf3"));
    // Before any choice the dialog opens in the folder of the default SoundFont.
    QCOMPARE(question.initialFolder, defaultSoundFontPath().parent_path());
    QCOMPARE(desktop.logic.keysoundSettings().soundFontPath, chosen);
    QCOMPARE(main.soundFontAction()->text(), QString("选择音色库（我的音色 Piano.sf2）..."));
    QCOMPARE(main.soundFontAction()->toolTip(), QString::fromStdString(chosen.string()));

    // The next question opens where the current one lies; a cancel keeps it.
    main.soundFontAction()->trigger();
    // Nothing was queued for this question, so it is the cancelled one; the path and the caption
    // stay as they were.
    QCOMPARE(desktop.services.fileQuestions.back().initialFolder, desktop.input.path());
    QCOMPARE(desktop.logic.keysoundSettings().soundFontPath, chosen);
    QCOMPARE(main.soundFontAction()->text(), QString("选择音色库（我的音色 Piano.sf2）..."));

    // A name too long for the menu is shortened in its middle.
    const auto longName = desktop.writeInput(std::string(120, 'x') + ".sf2", Bytes{});
    // The name is 124 characters long, and the file is empty.
    desktop.services.queueOpenFile(longName);
    main.soundFontAction()->trigger();
    QCOMPARE(desktop.logic.keysoundSettings().soundFontPath, longName);
    QVERIFY(main.soundFontAction()->text().contains(QChar(0x2026)));
    // The shortening spares the end of the name, so the file type stays readable.
    QVERIFY(main.soundFontAction()->text().endsWith(".sf2）..."));
}

void KeysoundToolsTest::renderCutsEveryKeysound_data() {
    QTest::addColumn<bool>("withOgg");
    QTest::newRow("WAV") << false;
    QTest::newRow("WAV and OGG") << true;
}

// Renders K-Midi.mid as one recording and cuts it, then checks the files, their loudness, the
// message and the window's state, with and without the OGG step.
void KeysoundToolsTest::renderCutsEveryKeysound() {
    QFETCH(bool, withOgg);
    if (!canRenderWithDefaultSoundFont()) QSKIP("FluidSynth or the default SoundFont is not installed");
    if (withOgg && !isOggAvailable()) QSKIP("built without the OGG encoder");
    DesktopFixture desktop;
    // The K-Midi.mid render and cut, kept beside the keysounds rendered alone.
    desktop.logic.setRenderMethod(RenderMethod::KeysoundMidiCut);
    // Keeps the WAV files beside the OGG ones, so both rows expect the same number of WAV files.
    desktop.logic.setKeepWav(true);
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    if (withOgg) desktop.main().encodeOggAction()->trigger();
    QCOMPARE(desktop.main().encodeOggAction()->isChecked(), withOgg);

    // Looked at during the render's first pump of window events.
    QStringList during;
    // Waits in the event queue until the render first processes events, and so sees the window
    // while the run is busy.
    QMetaObject::invokeMethod(
        &desktop.main(),
        [&] {
            // The progress window may not have been created, so the pointer is tested before it is
            // used; the result would then read "progress=0".
            Progressfrm* progress = desktop.windows.loadedProgressfrm();
            during << QString("busy=%1").arg(desktop.logic.isBusy()) << toolStates(desktop)
                   << QString("progress=%1").arg(progress && progress->isVisible());
        },
        Qt::QueuedConnection);
    desktop.main().renderCutAction()->trigger();
    QCOMPARE(during, QStringList({"busy=1", tools(false), "progress=1"}));

    const int keysounds = desktop.state.KeysoundCount();
    // Guards the checks below: with no keysounds the loop would pass without looking at a single
    // file.
    QVERIFY(keysounds > 1);
    const auto files = desktop.outputFiles();
    QVERIFY(std::find(files.begin(), files.end(), "K-Midi.wav") != files.end());
    // One more than the keysounds, because the recording K-Midi.wav is in the same folder.
    QCOMPARE(countEnding(files, ".wav"), keysounds + 1);
    // The recording itself is not encoded, so the OGG files match the keysounds exactly.
    QCOMPARE(countEnding(files, ".OGG"), withOgg ? keysounds : 0);
    QVERIFY(!hasTemporaryFile(files));
    // Keysounds are numbered from 1, so the loop includes the last number.
    for (int i = 1; i <= keysounds; ++i) {
        const std::string name = cutFileName(desktop.state, i);
        QVERIFY2(peakSample(desktop.output.path() / name) > 1000, name.c_str());  // a sound, not silence
    }

    // The render, the cut and the encoding together report in one message and not in one each.
    QCOMPARE(desktop.services.messages.size(), size_t{1});
    const QString message = QString::fromStdString(desktop.services.messages.back());
    QVERIFY2(
        message.startsWith(
            QString("已渲染并切割 %1 个K音文件。\n音色：Violin 小提琴；录音 K-Midi.wav，").arg(keysounds)),
        qPrintable(message));
    QCOMPARE(message.contains(QString("已生成 %1 个 OGG 文件。").arg(keysounds)), withOgg);
    // The render records from tick 0, and the cut says it placed its cuts from there.
    QVERIFY2(message.section('\n', -1).startsWith("录音从 tick 0 开始"), qPrintable(message));
    QVERIFY(!desktop.windows.progressfrm().isVisible());
    QCOMPARE(toolStates(desktop), tools(true));
}

void KeysoundToolsTest::renderAloneKeepsWhatAPlayerReads_data() {
    QTest::addColumn<bool>("keepWav");
    QTest::newRow("OGG only") << false;
    QTest::newRow("OGG and WAV") << true;
}

// Render and cut renders each keysound alone; with OGG on, the chart names the preview it makes,
// and the WAV files go unless 生成 OGG 后保留 WAV is ticked.
void KeysoundToolsTest::renderAloneKeepsWhatAPlayerReads() {
    // The toggles are set before the conversion and the render follows it, so the chart is written
    // first and must be given its preview line afterwards.
    QFETCH(bool, keepWav);
    if (!canRenderWithDefaultSoundFont()) QSKIP("FluidSynth or the default SoundFont is not installed");
    if (!isOggAvailable()) QSKIP("built without the OGG encoder");
    DesktopFixture desktop;
    desktop.main().encodeOggAction()->trigger();
    desktop.main().playerHeadersAction()->trigger();
    if (keepWav) desktop.main().keepWavAction()->trigger();
    QCOMPARE(desktop.main().keepWavAction()->isChecked(), keepWav);
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    desktop.main().renderCutAction()->trigger();

    const int keysounds = desktop.state.KeysoundCount();
    const auto files = desktop.outputFiles();
    // preview.ogg ends in lower case and is not part of this count, which is why it has a check of
    // its own below.
    QCOMPARE(countEnding(files, ".OGG"), keysounds);
    // Either all the keysounds' WAV files are still there or none is; a partly cleaned folder
    // fails.
    QCOMPARE(countEnding(files, ".wav"), keepWav ? keysounds : 0);
    QVERIFY(std::find(files.begin(), files.end(), "preview.ogg") != files.end());
    // With each keysound rendered alone there is no long recording to cut, and none may be left
    // behind.
    QVERIFY(std::find(files.begin(), files.end(), "K-Midi.wav") == files.end());
    QVERIFY(!hasTemporaryFile(files));
    const std::string chart = readText(desktop.output.path() / desktop.state.BmsName);
    // The chart must name the same file that was found in the output folder, or a player would
    // look for a preview that is not there.
    QVERIFY(chart.find("#PREVIEW preview.ogg\r\n") != std::string::npos);

    QCOMPARE(desktop.services.messages.size(), size_t{1});
    const QString message = QString::fromStdString(desktop.services.messages.back());
    QVERIFY2(message.startsWith(
                 QString("已逐个渲染 %1 个K音文件。\n音色：Violin 小提琴。\n整体增益 ").arg(keysounds)),
             qPrintable(message));
    QVERIFY2(message.contains("谱面混音与 MIDI 直接渲染相比：响度包络相关 "), qPrintable(message));
    // The message speaks of deleted files exactly when the WAV files were not kept.
    QCOMPARE(message.contains("已删除"), !keepWav);
    QCOMPARE(toolStates(desktop), tools(true));
}

// The first name is not written by the test, so the file does not exist. The second exists but
// holds no SoundFont.
void KeysoundToolsTest::renderWithABadSoundFontWritesNothing_data() {
    QTest::addColumn<QString>("soundFont");
    QTest::addColumn<QString>("expected");  // how the message begins when FluidSynth is built in
    QTest::newRow("missing") << "missing.sf2"
                             << "找不到音色库文件";
    QTest::newRow("not a SoundFont") << "garbage.sf2"
                                     << "无法读取音色库文件";
}

// The one-step 渲染并切割 from the track table checks the SoundFont before the conversion
// writes the chart and K-Midi.mid: a finished song's folder keeps every file as it was.
void KeysoundToolsTest::wholeSongWithABadSoundFontWritesNothing() {
    DesktopFixture desktop;
    const auto song = desktop.writeInput("Song.mid", melodySong());
    desktop.convertMelody(song);
    // The chart as the user left it, which a new conversion would write differently.
    std::ofstream(desktop.output.path() / "Song.bms", std::ios::app) << "#GENRE edited\r\n";
    const auto before = folderFingerprint(desktop.output.path());
    desktop.main().command1()->click();  // "<-"
    desktop.services.queueOpenFile(desktop.input.path() / "missing.sf2");
    desktop.main().soundFontAction()->trigger();
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.services.messages.clear();
    desktop.main().renderCutAction()->trigger();
    QCOMPARE(desktop.services.messages.size(), size_t{1});
    const std::string& message = desktop.services.messages.back();
    QVERIFY2(message.ends_with("没有写入任何文件。"), message.c_str());
    if (isRenderAvailable()) QVERIFY2(message.starts_with("找不到音色库文件"), message.c_str());
    QCOMPARE(folderFingerprint(desktop.output.path()), before);
}

// The one-step 渲染并切割 lands its files only once it finished: a disk that fills during the
// render leaves a finished song's folder exactly as it was, and the window back at the song.
void KeysoundToolsTest::wholeSongThatFailsLeavesTheFolderAsItWas() {
    if (!canRenderWithDefaultSoundFont()) QSKIP("FluidSynth or the default SoundFont is not installed");
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Song.mid", melodySong()));
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.main().renderCutAction()->trigger();
    QVERIFY(std::filesystem::exists(desktop.output.path() / "Song.bms"));
    QVERIFY2(desktop.main().statusLabel()->toolTip().contains(qtPath(desktop.output.path() / "Song.bms")),
             qPrintable(desktop.main().statusLabel()->toolTip()));
    std::ofstream(desktop.output.path() / "Song.bms", std::ios::app) << "#GENRE edited\r\n";
    const auto before = folderFingerprint(desktop.output.path());
    const auto entries = std::distance(std::filesystem::directory_iterator(desktop.output.path()), {});

    desktop.main().command1()->click();  // "<-"
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.services.messages.clear();
    // Files past 32 KiB cannot be written: the chart and K-Midi.mid can, the keysounds cannot.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 32 * 1024;
    setrlimit(RLIMIT_FSIZE, &limited);
    desktop.main().renderCutAction()->trigger();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!desktop.services.messages.empty());
    // The messages name the files where they would have landed and promise to keep none of them.
    for (const std::string& message : desktop.services.messages) {
        QVERIFY2(message.find(".sorivanta-run") == std::string::npos, message.c_str());
        QVERIFY2(message.find("保留") == std::string::npos, message.c_str());
    }
    QCOMPARE(folderFingerprint(desktop.output.path()), before);
    QCOMPARE(std::distance(std::filesystem::directory_iterator(desktop.output.path()), {}), entries);
    QCOMPARE(desktop.main().statusLabel()->toolTip(),
             QString("渲染并切割没有完成：输出目录中的文件都没有改变。"));
    QCOMPARE(desktop.state.MidiPath, desktop.state.UserMidiPath);  // back at the song
}

// Both failures must be reported once and leave the output folder untouched, and afterwards the
// window must still be able to cut a recording from elsewhere.
void KeysoundToolsTest::renderWithABadSoundFontWritesNothing() {
    QFETCH(QString, soundFont);
    QFETCH(QString, expected);
    DesktopFixture desktop;
    // 4096 equal bytes have no RIFF header, so a SoundFont loader cannot accept them. The file is
    // written in both rows, though only one of them chooses it.
    const auto garbage = desktop.writeInput("garbage.sf2", Bytes(4096, 0x5A));
    (void)garbage;
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    // The choice itself is accepted even for a missing file; the error is expected later, when the
    // render is started.
    desktop.services.queueOpenFile(desktop.input.path() / soundFont.toStdString());
    desktop.main().soundFontAction()->trigger();
    const auto filesBefore = desktop.outputFiles();

    desktop.main().renderCutAction()->trigger();
    QCOMPARE(desktop.services.messages.size(), size_t{1});
    const std::string& message = desktop.services.messages.back();
    // A build without FluidSynth cannot get as far as the SoundFont, so it gives its own reason
    // instead. The test covers both kinds of build and does not need to skip.
    if (isRenderAvailable()) {
        QVERIFY2(message.starts_with(expected.toStdString()), message.c_str());
    } else {
        QCOMPARE(message, renderUnavailableReason());
    }
    // Compares the complete list of names, so a leftover recording, keysound or temporary file
    // would all show.
    QCOMPARE(desktop.outputFiles(), filesBefore);
    QVERIFY(!desktop.windows.progressfrm().isVisible());

    // The plain cut still takes a recording made elsewhere.
    QCOMPARE(toolStates(desktop), tools(true));
    desktop.services.queueOpenFile(desktop.writeInput("render.wav", silentWav(60)));
    desktop.main().wavCutAction()->trigger();
    // Proves that the failed render left the keysound state usable: the cut writes one WAV file
    // for each keysound.
    QCOMPARE(countEnding(desktop.outputFiles(), ".wav"), desktop.state.KeysoundCount());
}

// Takes the expected alignment from the progress window's last text, so the test checks that the
// message and the window agree without fixing the exact wording itself.
void KeysoundToolsTest::plainCutReportsItsAlignment() {
    DesktopFixture desktop;
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    desktop.services.queueOpenFile(desktop.writeInput("render.wav", silentWav(60)));
    desktop.main().wavCutAction()->trigger();
    const int keysounds = desktop.state.KeysoundCount();
    QCOMPARE(desktop.services.messages.size(), size_t{1});
    // The alignment the cutter chose, as its progress window ended with it.
    const QString alignment = desktop.windows.progressfrm().label1()->text().section("  ", -1);
    QVERIFY2(alignment.startsWith("录音从"), qPrintable(alignment));
    // The whole message is compared: the count on the first line, the alignment on the second and
    // nothing more.
    QCOMPARE(QString::fromStdString(desktop.services.messages.back()),
             QString("已切割 %1 个K音文件。\n").arg(keysounds) + alignment);

    // A cancelled question for the recording cuts nothing and says nothing.
    desktop.main().wavCutAction()->trigger();
    // No recording was queued, so the question is cancelled, and the count still stands at the one
    // message from before.
    QCOMPARE(desktop.services.messages.size(), size_t{1});
}

// A recording that ends too early is not an error: what it holds is cut, and the message tells how
// many keysounds are left out and why.
void KeysoundToolsTest::shortRecordingSaysHowManyKeysoundsLiePastItsEnd() {
    DesktopFixture desktop;
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    // Fixes the total that the message below divides into 4 keysounds left out and 1 cut.
    QCOMPARE(desktop.state.KeysoundCount(), 5);
    // One second from the first note holds keysound 1 (0.25 s); keysound 2 starts 0.77 s in.
    desktop.services.queueOpenFile(desktop.writeInput("short.wav", silentWav(1.0)));
    desktop.main().wavCutAction()->trigger();
    QCOMPARE(desktop.services.messages.size(), size_t{1});
    const QString message = QString::fromStdString(desktop.services.messages.back());
    QVERIFY2(message.contains("共 5 个K音，其中 4 个位于录音结束（1.00 秒）之后，没有切割；已切割 1 个"),
             qPrintable(message));
    // The files must agree with the message: exactly one WAV file was written.
    QCOMPARE(countEnding(desktop.outputFiles(), ".wav"), 1);
}

// The sample rate is checked against the encoder before any cutting, so the user is not left with
// a folder of WAV files whose OGG versions cannot be made.
void KeysoundToolsTest::oggToggleRefusesARecordingItCannotEncodeBeforeTheFirstCut() {
    if (!isOggAvailable()) QSKIP("Ogg Vorbis is missing");
    DesktopFixture desktop;
    desktop.main().encodeOggAction()->trigger();
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    Bytes wav = silentWav(10.0);
    // Bytes 24 to 27 of a WAV header hold the sample rate, lowest byte first. 384000 is
    // 0x0005DC00, so the bytes written are 00, DC, 05, 00.
    for (int i = 0; i < 4; ++i)
        wav[24 + i] = static_cast<uint8_t>(384000u >> (8 * i));  // more than Vorbis takes
    // Drops whatever was reported before, so the count of one below belongs to this cut.
    desktop.services.messages.clear();
    desktop.services.queueOpenFile(desktop.writeInput("384k.wav", wav));
    desktop.main().wavCutAction()->trigger();
    QCOMPARE(desktop.services.messages.size(), size_t{1});
    const QString message = QString::fromStdString(desktop.services.messages.back());
    QVERIFY2(message.contains("（384000 Hz，2 声道）无法编码为 OGG，没有切割任何K音"), qPrintable(message));
    // Nothing at all was cut, not even the first keysound.
    QCOMPARE(countEnding(desktop.outputFiles(), ".wav"), 0);
}

// Covers the toggle in both kinds of build, then one cut with it on and one with it off, using the
// same recording.
void KeysoundToolsTest::oggToggleEncodesAfterThePlainCut() {
    DesktopFixture desktop;
    QAction* encodeOgg = desktop.main().encodeOggAction();
    encodeOgg->trigger();
    // Without the encoder the toggle takes itself back: it gives the reason and ends up unticked,
    // and the setting stays off, so no later cut tries to encode. There is nothing more to check
    // in such a build.
    if (!isOggAvailable()) {
        QCOMPARE(desktop.services.messages, std::vector<std::string>{oggUnavailableReason()});
        QVERIFY(!encodeOgg->isChecked());
        QVERIFY(!desktop.logic.keysoundSettings().shouldEncodeOgg);
        return;
    }
    QVERIFY(encodeOgg->isChecked());
    QVERIFY(desktop.logic.keysoundSettings().shouldEncodeOgg);
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    const int keysounds = desktop.state.KeysoundCount();
    const auto wav = desktop.writeInput("render.wav", silentWav(60));
    desktop.services.queueOpenFile(wav);
    desktop.main().wavCutAction()->trigger();
    auto files = desktop.outputFiles();
    QCOMPARE(countEnding(files, ".wav"), keysounds);
    QCOMPARE(countEnding(files, ".OGG"), keysounds);
    QVERIFY(!hasTemporaryFile(files));
    for (int i = 1; i <= keysounds; ++i) {
        // Derives the OGG name from the WAV name, so each keysound is matched with its own file
        // and not merely counted.
        const auto ogg = oggPathFor(desktop.output.path() / cutFileName(desktop.state, i));
        // An Ogg stream begins with the four letters "OggS", the mark at the head of each page.
        QVERIFY2(readText(ogg).starts_with("OggS"), ogg.string().c_str());
    }
    QVERIFY(QString::fromStdString(desktop.services.messages.back())
                .startsWith(QString("已切割 %1 个K音文件。已生成 %1 个 OGG 文件。\n录音从").arg(keysounds)));
    QVERIFY(!desktop.windows.progressfrm().isVisible());

    // Unticked, the next cut writes WAV files only.
    encodeOgg->trigger();
    QVERIFY(!encodeOgg->isChecked());
    // The files of the first cut would still be in the folder, so they are removed; a count of 0
    // afterwards then shows that the second cut encoded nothing.
    for (const auto& name : files) {
        if (name.ends_with(".OGG")) std::filesystem::remove(desktop.output.path() / name);
    }
    desktop.services.queueOpenFile(wav);
    desktop.main().wavCutAction()->trigger();
    QCOMPARE(countEnding(desktop.outputFiles(), ".OGG"), 0);
    // The message must not mention OGG either once the encoding is off.
    QCOMPARE(QString::fromStdString(desktop.services.messages.back()).contains("OGG"), false);
}

// The length of the text is the number of triggers: "" leaves the default, "x" switches the
// headers on, and "xx" switches them on and off again.
void KeysoundToolsTest::playerHeadersReachTheChart_data() {
    QTest::addColumn<QString>("ticks");  // how often the item is chosen before Start
    QTest::addColumn<bool>("hasHeaders");
    QTest::newRow("default") << "" << false;
    QTest::newRow("ticked") << "x" << true;
    QTest::newRow("ticked and unticked") << "xx" << false;
}

void KeysoundToolsTest::playerHeadersReachTheChart() {
    QFETCH(QString, ticks);
    QFETCH(bool, hasHeaders);
    DesktopFixture desktop;
    // The letters do not matter, only how many there are, since each one toggles the item once.
    for (int i = 0; i < ticks.size(); ++i) desktop.main().playerHeadersAction()->trigger();
    QCOMPARE(desktop.main().playerHeadersAction()->isChecked(), hasHeaders);
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    const std::string chart = readText(desktop.output.path() / "Song.bms");
    // In the rows without headers the searches below are expected to find nothing, and an empty or
    // missing chart would satisfy them too.
    QVERIFY(!chart.empty());
    // The comparison works both ways: the header must be there when the item is ticked and absent
    // when it is not.
    QCOMPARE(chart.find("#PLAYER 1\r\n") != std::string::npos, hasHeaders);
    QCOMPARE(chart.find("#TITLE Song\r\n") != std::string::npos, hasHeaders);
    QCOMPARE(chart.find("#BPM ") != std::string::npos, hasHeaders);
}

// Closing the window in the middle of a render must end the run early, without a message and
// without files, and leave the logic no longer busy.
void KeysoundToolsTest::closingDuringARenderStopsItSafely() {
    if (!canRenderWithDefaultSoundFont()) QSKIP("FluidSynth or the default SoundFont is not installed");
    DesktopFixture desktop;
    desktop.convertMelody(desktop.writeInput("Song.mid", melodySong()));
    const auto filesBefore = desktop.outputFiles();
    // The user closes the main window; the render sees it at its first pump of window events.
    QCoreApplication::postEvent(&desktop.main(), new QCloseEvent);
    desktop.main().renderCutAction()->trigger();
    // Lets anything that the stopped run has put off be carried out before the state is read.
    QCoreApplication::processEvents();
    QVERIFY(desktop.logic.isStopRequested());
    // The stop request stays set while the busy flag is released: the run has really ended and is
    // not merely asked to end.
    QVERIFY(!desktop.logic.isBusy());
    QVERIFY(!desktop.main().isVisible());
    QCOMPARE(desktop.outputFiles(), filesBefore);  // no recording, no keysound, no temporary file
    QVERIFY(desktop.services.messages.empty());
}

// Stops the run at a later point than the render test does: the WAV files are already cut and the
// encoder is at work. What is complete stays, and nothing half written may be left under a final
// name.
void KeysoundToolsTest::closingDuringTheOggEncodingStopsItSafely() {
    if (!isOggAvailable()) QSKIP("built without the OGG encoder");
    DesktopFixture desktop;
    desktop.main().encodeOggAction()->trigger();
    desktop.convertMelody(desktop.writeInput("Song.mid", longNotesSong()));

    // Once the progress window shows the encoding, the user closes the main window.
    std::function<void()> closeWhenEncoding = [&] {
        Progressfrm* progress = desktop.windows.loadedProgressfrm();
        if (progress && progress->label1()->text().startsWith("正在生成 OGG")) {
            QCoreApplication::postEvent(&desktop.main(), new QCloseEvent);
        } else if (desktop.logic.isBusy()) {
            QMetaObject::invokeMethod(&desktop.main(), closeWhenEncoding, Qt::QueuedConnection);
        }
    };
    QMetaObject::invokeMethod(&desktop.main(), closeWhenEncoding, Qt::QueuedConnection);
    // 120 seconds of noise more than cover the 48 seconds of notes, and noise keeps the encoder
    // busy long enough for the close to arrive in between.
    desktop.services.queueOpenFile(desktop.writeInput("render.wav", noiseWav(120)));
    desktop.main().wavCutAction()->trigger();
    QCoreApplication::processEvents();

    QVERIFY(!desktop.logic.isBusy());
    QVERIFY(!desktop.main().isVisible());
    QVERIFY(desktop.services.messages.empty());
    // Every keysound WAV is whole; each OGG there is a finished stream: its last page ends it.
    const auto files = desktop.outputFiles();
    // All the keysounds are there as WAV files, because the cutting is finished before the first
    // one is encoded.
    QCOMPARE(countEnding(files, ".wav"), desktop.state.KeysoundCount());
    QVERIFY(!hasTemporaryFile(files));
    for (const auto& name : files) {
        // How many OGG files were finished depends on timing, so their number is not checked, only
        // that each one present is complete.
        if (!name.ends_with(".OGG")) continue;
        const std::string bytes = readText(desktop.output.path() / name);
        // Searches from the end, which finds the header of the last page in the file.
        const size_t lastPage = bytes.rfind("OggS");
        // The flag read next lies five bytes after the start of the page mark, so the file must
        // reach that far.
        QVERIFY2(lastPage != std::string::npos && lastPage + 5 < bytes.size(), name.c_str());
        // In an Ogg page header the flags follow the four letters and a version byte, and the bit
        // 0x04 marks the last page of a stream. A file cut off during encoding would lack it.
        QVERIFY2((static_cast<uint8_t>(bytes[lastPage + 5]) & 0x04) != 0, name.c_str());
    }
}

// A tempo track, a piano melody, a bass (program 33) and drums on channel 10.
Bytes bandSong() {
    // The order of the tracks matters to the tests: tempo, melody, bass and drums are rows 0 to 3
    // of the table and tracks 1 to 4 where tracks are counted from 1.
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end(0);
    TrackBuilder melody;
    melody.noteOn(0, 72, 100).noteOff(480, 72).noteOn(0, 74, 100).noteOff(480, 74).end(0);
    TrackBuilder bass;
    // Channels count from 0 here, so 1 is MIDI channel 2 and the 9 used for the drums is channel
    // 10.
    bass.program(0, 33, 1).noteOn(0, 36, 90, 1).noteOff(960, 36, 64, 1).end(0);
    TrackBuilder drums;
    // The first argument is the time since the previous event: the first drum sounds from tick 0
    // to 120, and the second starts 360 ticks later, at 480, one quarter note into the song.
    drums.noteOn(0, 36, 110, 9)
        .noteOff(120, 36, 64, 9)
        .noteOn(360, 38, 100, 9)
        .noteOff(120, 38, 64, 9)
        .end(0);
    return midiFile({tempo, melody, bass, drums}, 480);
}

std::string roleTexts(ListView& table) {
    // Puts each row's role in brackets, so a row without one still shows as "[]" and its position
    // can be read off: "[][弹奏][][背景]" has the melody in row 1 and the drums in row 3.
    std::string texts;
    for (int32_t row = 0; row < table.GetItemCount(); ++row)
        texts += "[" + table.GetItemText(row, kTrackRoleColumn) + "]";
    return texts;
}

// Follows a role from the track table through the settings dialog into the chart, with a refused
// budget on the way.
void KeysoundToolsTest::trackRolesReachTheChart() {
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Band.mid", bandSong()));
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    QCOMPARE(roleTexts(desktop.trackTable()), std::string("[][弹奏][][]"));
    // The argument is the table row, counted from 0, so 3 means the drums. The chart and the state
    // call the same track 4, counted from 1.
    desktop.logic.setTrackRole(3, TrackRole::Background);
    QCOMPARE(roleTexts(desktop.trackTable()), std::string("[][弹奏][][背景]"));

    // A budget that is not a number is refused before anything is written.
    Configfrm& dialog = desktop.windows.configfrm();
    dialog.textBox(SettingsText::TxtBudget)->setText("many");
    desktop.main().toBmsAction()->trigger();
    // The refusal leaves the dialog usable, so the same conversion is started again below with a
    // corrected budget.
    desktop.clickStart();
    QVERIFY(desktop.services.messages.back().starts_with("输入有误：K音上限"));
    QVERIFY(!std::filesystem::exists(desktop.output.path() / "Band.bms"));

    // The drums join the melody from channel 01, named by their track; base 62 when ticked.
    dialog.textBox(SettingsText::TxtBudget)->setText("0");
    dialog.checkBox(SettingsCheck::Check4)->setChecked(true);
    desktop.clickStart();
    const std::string chart = readText(desktop.output.path() / "Band.bms");
    QVERIFY(chart.find("#BASE 62\r\n") != std::string::npos);
    // The "t04" in the name is the drum track's number counted from 1, and 36 is the pitch of its
    // first note.
    QVERIFY(chart.find(" A-t04-36-") != std::string::npos);
    QVERIFY(chart.find(" A-t03-") == std::string::npos);  // the bass was left out
    // Only the drums were given the background role, so the bass, track 3, is missing here as it
    // is from the chart.
    QCOMPARE(desktop.state.backgroundTracks, std::vector<int32_t>({4}));
}

// The menu must act on the row under the pointer, not on the selected row, and the right-click
// must not move the selection, since the selected row is the track that is played.
void KeysoundToolsTest::theTrackMenuSetsTheRoleOfTheRowUnderThePointer() {
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Band.mid", bandSong()));
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    // A right-click on the drums, as the mouse gives it: the press, then the menu, whose first
    // item (设为背景音轨) is chosen with the keyboard.
    QTableView* view = desktop.trackTable().view();
    // The middle of the first cell in row 3, in the viewport's coordinates, which the mouse events
    // below need as well.
    const QPoint drums = view->visualRect(view->model()->index(3, 0)).center();
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, drums);
    // Scheduled before the menu opens, because the menu runs its own event loop and the lines
    // after sendEvent wait until an item is chosen. The timer fires inside that loop and finds the
    // menu as the active popup.
    QTimer::singleShot(0, [] {
        QWidget* menu = QApplication::activePopupWidget();
        QVERIFY(menu);
        // Down moves to the first item and Return chooses it.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The event takes the position twice: relative to the viewport, to find the row, and on the
    // screen, to place the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, drums, view->viewport()->mapToGlobal(drums));
    QApplication::sendEvent(view->viewport(), &event);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, drums);
    // The melody stays the played track; the drums join it from the background.
    QCOMPARE(desktop.trackTable().GetSelectionMark(), 1);
    QCOMPARE(roleTexts(desktop.trackTable()), std::string("[][弹奏][][背景]"));
}

// Starts from the song's table and not from the keysounds, so the item has to convert first and
// then render, without the settings dialog being started by the user.
void KeysoundToolsTest::oneStepRendersTheWholeSong() {
    if (!canRenderWithDefaultSoundFont()) QSKIP("FluidSynth or the default SoundFont is not installed");
    DesktopFixture desktop;
    desktop.openFile(desktop.writeInput("Band.mid", bandSong()));
    DesktopFixture::clickRow(desktop.trackTable(), 1);
    desktop.main().renderCutAction()->trigger();
    QCoreApplication::processEvents();
    // Without roles of the user's every other track with notes plays in the background.
    QCOMPARE(desktop.state.backgroundTracks, std::vector<int32_t>({3, 4}));
    const auto files = desktop.outputFiles();
    // The names carry the pitch, the length and the velocity, with the length at 48 units to the
    // quarter note: 480 ticks become 48, the bass's 960 become 96 and the drum's 120 become 12.
    // Background keysounds have their track number in front.
    for (const char* name : {"A72-48-100.wav", "A-t03-36-96-90.wav", "A-t04-36-12-110.wav"})
        QVERIFY2(std::find(files.begin(), files.end(), name) != files.end(), name);
}

// Provides the QApplication for the widgets and runs the slots; the .moc file follows because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(KeysoundToolsTest)
#include "keysound_tools_test.moc"

#include "midi/InstrumentNames.h"

#include <utility>

namespace sorivanta {

namespace {

// String resource 102: one General MIDI program a row, English name then Chinese name.
const char* const kInstrumentResource =
    "Acoustic Grand Piano 大钢琴（声学钢琴） \r\n"
    "Bright Acoustic Piano 明亮的钢琴 \r\n"
    "Electric Grand Piano 电钢琴 \r\n"
    "Honky-tonk Piano 酒吧钢琴 \r\n"
    "Rhodes Piano 柔和的电钢琴 \r\n"
    "Chorused Piano 加合唱效果的电钢琴 \r\n"
    "Harpsichord 羽管键琴（拨弦古钢琴） \r\n"
    "Clavichord 科拉维科特琴（击弦古钢琴） \r\n"
    "Celesta 钢片琴 \r\n"
    "Glockenspiel 钟琴 \r\n"
    "Music box 八音盒 \r\n"
    "Vibraphone 颤音琴 \r\n"
    "Marimba 马林巴 \r\n"
    "Xylophone 木琴 \r\n"
    "Tubular Bells 管钟 \r\n"
    "Dulcimer 大扬琴 \r\n"
    "Hammond Organ 击杆风琴 \r\n"
    "Percussive Organ 打击式风琴 \r\n"
    "Rock Organ 摇滚风琴 \r\n"
    "Church Organ 教堂风琴 \r\n"
    "Reed Organ 簧管风琴 \r\n"
    "Accordian 手风琴 \r\n"
    "Harmonica 口琴 \r\n"
    "Tango Accordian 探戈手风琴  \r\n"
    "Acoustic Guitar (nylon) 尼龙弦吉他 \r\n"
    "Acoustic Guitar (steel) 钢弦吉他 \r\n"
    "Electric Guitar (jazz) 爵士电吉他 \r\n"
    "Electric Guitar (clean) 清音电吉他 \r\n"
    "Electric Guitar (muted) 闷音电吉他 \r\n"
    "Overdriven Guitar 加驱动效果的电吉他 \r\n"
    "Distortion Guitar 加失真效果的电吉他 \r\n"
    "Guitar Harmonics 吉他和音  \r\n"
    "Acoustic Bass 大贝司（声学贝司） \r\n"
    "Electric Bass(finger) 电贝司（指弹） \r\n"
    "Electric Bass (pick)  电贝司（拨片） \r\n"
    "Fretless Bass 无品贝司 \r\n"
    "Slap Bass 1 掌击贝司1 \r\n"
    "Slap Bass 2 掌击贝司2 \r\n"
    "Synth Bass 1 电子合成贝司1 \r\n"
    "Synth Bass 2 电子合成贝司2 \r\n"
    "Violin 小提琴 \r\n"
    "Viola 中提琴 \r\n"
    "Cello 大提琴 \r\n"
    "Contrabass 低音大提琴 \r\n"
    "Tremolo Strings 弦乐群颤音音色 \r\n"
    "Pizzicato Strings 弦乐群拨弦音色 \r\n"
    "Orchestral Harp 竖琴 \r\n"
    "Timpani 定音鼓 \r\n"
    "String Ensemble 1 弦乐合奏音色1 \r\n"
    "String Ensemble 2 弦乐合奏音色2 \r\n"
    "Synth Strings 1 合成弦乐合奏音色1 \r\n"
    "Synth Strings 2 合成弦乐合奏音色2 \r\n"
    "Choir Aahs 人声合唱“啊” \r\n"
    "Voice Oohs 人声“嘟” \r\n"
    "Synth Voice 合成人声 \r\n"
    "Orchestra Hit 管弦乐敲击齐奏 \r\n"
    "Trumpet 小号 \r\n"
    "Trombone 长号 \r\n"
    "Tuba 大号 \r\n"
    "Muted Trumpet 加弱音器小号 \r\n"
    "French Horn 法国号（圆号） \r\n"
    "Brass Section 铜管组（铜管乐器合奏音色） \r\n"
    "Synth Brass 1 合成铜管音色1 \r\n"
    "Synth Brass 2 合成铜管音色2 \r\n"
    "Soprano Sax 高音萨克斯风 \r\n"
    "Alto Sax 次中音萨克斯风 \r\n"
    "Tenor Sax 中音萨克斯风 \r\n"
    "Baritone Sax低音萨克斯风 \r\n"
    "Oboe 双簧管 \r\n"
    "English Horn 英国管 \r\n"
    "Bassoon 巴松（大管） \r\n"
    "Clarinet 单簧管（黑管） \r\n"
    "Piccolo 短笛 \r\n"
    "Flute 长笛 \r\n"
    "Recorder  竖笛 \r\n"
    "Pan Flute 排箫 \r\n"
    "Bottle Blow [中文名称暂缺]\r\n"
    "Shakuhachi 日本尺八 \r\n"
    "Whistle 口哨声 \r\n"
    "Ocarina 奥卡雷那 \r\n"
    "Lead 1 (square) 合成主音1（方波） \r\n"
    "Lead 2 (sawtooth) 合成主音2（锯齿波） \r\n"
    "Lead 3 (caliope lead) 合成主音3（汽笛风琴） \r\n"
    "Lead 4 (chiff lead) 合成主音4（吹管） \r\n"
    "Lead 5 (charang) 合成主音5（吉他） \r\n"
    "Lead 6 (voice) 合成主音6（人声） \r\n"
    "Lead 7 (fifths) 合成主音7（平行五度） \r\n"
    "Lead 8 (bass+lead)合成主音8（贝司加主音） \r\n"
    "Pad 1 (new age) 合成音色1（新世纪） \r\n"
    "Pad 2 (warm) 合成音色2（温暖） \r\n"
    "Pad 3 (polysynth) 合成音色3（复音合成） \r\n"
    "Pad 4 (choir) 合成音色4（合唱） \r\n"
    "Pad 5 (bowed) 合成音色5（弓弦） \r\n"
    "Pad 6 (metallic) 合成音色6（金属声） \r\n"
    "Pad 7 (halo) 合成音色7（光环） \r\n"
    "Pad 8 (sweep) 合成音色8（扫掠） \r\n"
    "FX 1 (rain) 合成效果1（雨声） \r\n"
    "FX 2 (soundtrack) 合成效果2（音轨） \r\n"
    "FX 3 (crystal) 合成效果3（水晶） \r\n"
    "FX 4 (atmosphere) 合成效果4（大气） \r\n"
    "FX 5 (brightness) 合成效果5（明亮） \r\n"
    "FX 6 (goblins) 合成效果6（鬼怪） \r\n"
    "FX 7 (echoes) 合成效果7（回声） \r\n"
    "FX 8 (sci-fi) 合成效果8（科幻） \r\n"
    "Sitar 西塔尔（印度） \r\n"
    "Banjo 班卓琴（美洲） \r\n"
    "Shamisen  三味线（日本） \r\n"
    "Koto 十三弦筝（日本） \r\n"
    "Kalimba 卡林巴 \r\n"
    "Bagpipe  风笛 \r\n"
    "Fiddle 民族提琴 \r\n"
    "Shanai 山奈 \r\n"
    "Tinkle Bell 叮当铃 \r\n"
    "Agogo [中文名称暂缺]\r\n"
    "Steel Drums 钢鼓 \r\n"
    "Woodblock 木鱼 \r\n"
    "Taiko Drum 太鼓 \r\n"
    "Melodic Tom 通通鼓 \r\n"
    "Synth Drum  合成鼓 \r\n"
    "Reverse Cymbal 铜钹 \r\n"
    "Guitar Fret Noise 吉他换把杂音 \r\n"
    "Breath Noise 呼吸声 \r\n"
    "Seashore 海浪声 \r\n"
    "Bird Tweet 鸟鸣 \r\n"
    "Telephone Ring 电话铃 \r\n"
    "Helicopter  直升机 \r\n"
    "Applause  鼓掌声 \r\n"
    "Gunshot 枪声 ";

// String resource 103: one instrument family a row.
const char* const kFamilyResource =
    "钢琴 \r\n"
    "色彩打击乐器 \r\n"
    "风琴 \r\n"
    "吉他 \r\n"
    "贝司 \r\n"
    "弦乐 \r\n"
    "合奏/合唱 \r\n"
    "铜管 \r\n"
    "簧管 \r\n"
    "笛 \r\n"
    "合成主音 \r\n"
    "合成音色 \r\n"
    "合成效果 \r\n"
    "民间乐器 \r\n"
    "打击乐器 \r\n"
    "Sound Effects 声音效果";

}  // namespace

// A text with n separators gives n + 1 rows, so the result has at least one: an empty text gives
// one empty row. Spaces beside a separator stay in the row, and code that compares names has to
// allow for them.
std::vector<std::string> splitResource(const std::string& text) {
    std::vector<std::string> rows;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find("\r\n", begin);
        // substr wants a length, hence end - begin; the last row has no separator and takes the
        // rest. When the text ends in CR LF, begin equals its size, for which substr returns an
        // empty string instead of throwing.
        rows.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        // The test comes after the push, or the last row would be lost, and before the step below,
        // where npos + 2 would wrap around to 1 and restart the scan.
        if (end == std::string::npos) return rows;
        begin = end + 2;
    }
}

const std::vector<std::string>& InstrumentNames() {
    // Built once, during the first call; the rows then stay in place until the program ends, so
    // the load can hold pointers to them.
    static const std::vector<std::string> names = splitResource(kInstrumentResource);
    return names;
}

// The index is the program divided by 8: program 25 is in row 3, the guitars. Callers keep it
// within range, as operator[] does not check.
const std::vector<std::string>& FamilyNames() {
    static const std::vector<std::string> names = splitResource(kFamilyResource);
    return names;
}

std::string drumKitName(int32_t program) {
    static const std::pair<int32_t, const char*> kKits[] = {
        {8, "Room"},  {16, "Power"}, {24, "Electronic"}, {25, "TR-808"},
        {32, "Jazz"}, {40, "Brush"}, {48, "Orchestra"},  {56, "SFX"}};
    if (program == 0) return "Drums 鼓";
    for (const auto& [kit, name] : kKits) {
        if (kit == program) return std::string(name) + " Drums 鼓";
    }
    return "Drums 鼓（" + std::to_string(program) + "）";
}

}  // namespace sorivanta

#include "midi/MidiPrimitives.h"

#include <cmath>
#include <cstdio>

namespace sorivanta {

namespace {

// Reads a meta event's length byte, then `count` data bytes.
struct FixedData {
    // Kept so that the text can flag an unexpected length; readFixed consumes its fixed count
    // whatever this says.
    uint8_t lengthByte = 0;
    uint8_t data[4] = {};
};

FixedData readFixed(const MidiBytes& bytes, int32_t& pos, int count) {
    FixedData result;
    result.lengthByte = bytes.at(pos);
    pos = bytes.advance(pos, 1);
    for (int i = 0; i < count; ++i) {
        result.data[i] = bytes.at(pos);
        pos = bytes.advance(pos, 1);
    }
    return result;
}

// A time signature stores its denominator as an exponent: 3 gives 8. Large exponents go through
// ldexp because shifting a 64-bit value by 64 or more is undefined; the largest, 255, gives 77
// digits and fits the buffer.
std::string twoToThePower(uint8_t exponent) {
    if (exponent < 63) return std::to_string(uint64_t{1} << exponent);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::ldexp(1.0, exponent));
    return buffer;
}

std::string tempoText(const FixedData& d, bool isComplete, MidiState& state) {
    // Big-endian, in microseconds per quarter note: 07 A1 20 gives 500000, shown as 120.00 BPM.
    const int32_t tempo = d.data[0] * 65536 + d.data[1] * 256 + d.data[2];
    // A tempo event cut off by the end of the file changes nothing.
    if (state.CollectTempo && isComplete) {
        state.CurrentTempo = tempo;
        state.TempoBytes = {d.data[0], d.data[1], d.data[2]};
        state.TempoList.push_back({static_cast<double>(tempo), state.CurrentTick});
    }
    std::string text = "Tempo  ";
    if (d.lengthByte != 3) text += " ???Len ";
    // A tempo of 0 has no beats per minute; the marker says so instead of dividing by zero.
    text += tempo == 0 ? std::string("???.??") : formatBpm(tempo);
    text += " BPM";
    text += "  ";
    text += std::to_string(tempo);
    return text;
}

}  // namespace

// Each byte carries seven bits, and a set top bit announces another: 81 48 gives 1 * 128 + 72 =
// 200. Past the end the zero byte has no top bit, so the loop stops there too.
uint32_t ReadVarLen(const MidiBytes& bytes, int32_t& pos) {
    uint8_t b = bytes.at(pos);
    pos = bytes.advance(pos, 1);
    if (b < 0x80) return b;
    uint32_t value = b & 0x7Fu;
    for (int consumed = 1; consumed < 4; ++consumed) {
        value = value * 128u;
        b = bytes.at(pos);
        pos = bytes.advance(pos, 1);
        value += b & 0x7Fu;
        if ((b & 0x80u) == 0) break;
    }
    return value;
}

std::string ReadMetaEvent(const MidiBytes& bytes, int32_t& pos, bool& endOfTrack, MidiState& state) {
    const uint8_t type = bytes.at(pos);
    pos = bytes.advance(pos, 1);
    switch (type) {
        case 0x00: {
            const uint8_t length = bytes.at(pos);
            pos = bytes.advance(pos, 1);
            if (length == 0) return "Seqnr";
            const int value = bytes.at(pos) * 256 + bytes.at(pos + 1);
            pos = bytes.advance(pos, 2);
            return "    " + std::to_string(value);
        }
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07: {
            const uint32_t length = ReadVarLen(bytes, pos);
            const int64_t available = bytes.size() - int64_t{pos} + 1;
            const int64_t take =
                available < 0 ? 0 : (int64_t{length} < available ? int64_t{length} : available);
            std::string text;
            if (take > 0)
                text.assign(reinterpret_cast<const char*>(bytes.span().data()) + (pos - 1),
                            static_cast<size_t>(take));
            pos = bytes.advance(pos, length);
            if (type == 0x03) state.TrackName = text;
            return text;
        }
        case 0x20:
        case 0x21: {
            const FixedData d = readFixed(bytes, pos, 1);
            std::string text = type == 0x20 ? "Midi Chan   " : "Midi Port    ";
            if (d.lengthByte != 1) text += "???len";
            return text + ByteToHex(d.data[0]);
        }
        case 0x2F:
            pos = bytes.advance(pos, 1);
            endOfTrack = true;
            return "End of track ";
        case 0x51: {
            const FixedData d = readFixed(bytes, pos, 3);
            return tempoText(d, bytes.isWithin(pos), state);
        }
        case 0x54:
        case 0x59: {
            const uint8_t length = bytes.at(pos);
            pos = bytes.advance(pos, 1);
            std::string text = type == 0x54 ? "SMPTE Offs   " : "Key Sign     ";
            if (type == 0x54 && length != 5) text += " ???Len";
            if (type == 0x59 && length != 2) text += " ???len";
            for (int i = 0; i < length; ++i) {
                text += ByteToHex(bytes.at(pos));
                if (type == 0x59) text += ' ';
                pos = bytes.advance(pos, 1);
            }
            return text;
        }
        case 0x58: {
            const FixedData d = readFixed(bytes, pos, 4);
            state.TicksPerMeasure = state.Division * 4;
            if (state.CollectTempo && d.lengthByte == 4 && bytes.isWithin(pos)) {
                state.MeterList.push_back({state.CurrentTick, d.data[0], d.data[1]});
            }
            std::string text = "Time Sign    ";
            if (d.lengthByte != 4) text += " ???Len ";
            text += std::to_string(d.data[0]) + "/" + twoToThePower(d.data[1]) + " - " +
                    std::to_string(d.data[2]) + " clocks- " + std::to_string(d.data[3]) + " 32 ";
            return text;
        }
        case 0x7F: {
            const uint32_t length = ReadVarLen(bytes, pos);
            pos = bytes.advance(pos, length);
            return "propr.- len  " + std::to_string(length);
        }
        default: {
            const uint32_t length = ReadVarLen(bytes, pos);
            pos = bytes.advance(pos, length);
            return {};
        }
    }
}

std::string ByteToHex(uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string NoteName(int32_t note) {
    static constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};
    int32_t index = note % 12;
    if (index < 0) index += 12;  // only malformed callers pass negative notes
    return std::string(kNames[index]) + std::to_string(note / 12 - 1);
}

std::string formatFixed000_00(double value) {
    // Rounds in the current rounding mode: to nearest, ties to even.
    const double hundredths = std::nearbyint(value * 100.0);
    // Tested after rounding, so -0.001 becomes 000.00 without a minus sign.
    const bool isNegative = hundredths < 0;
    const double magnitude = std::fabs(hundredths);
    // Splitting the rounded hundredths lets a carry reach the whole part: 99.999 gives 10000
    // hundredths and 100.00.
    const double whole = std::floor(magnitude / 100.0);
    const int cents = static_cast<int>(magnitude - whole * 100.0);
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%s%03.0f.%02d", isNegative ? "-" : "", whole, cents);
    return buffer;
}

// A minute has 60000000 microseconds. micros must not be 0; tempoText handles that case before
// calling.
std::string formatBpm(double micros) {
    return formatFixed000_00(60000000.0 / micros);
}

std::string formatExactBpm(double micros) {
    const double millionths = std::nearbyint(60000000.0 / micros * 1e6);
    const double whole = std::floor(millionths / 1e6);
    const auto fraction = static_cast<int64_t>(millionths - whole * 1e6);
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%03.0f.%06lld", whole, static_cast<long long>(fraction));
    std::string text = buffer;
    while (text.size() > 3 && text.back() == '0' && text[text.size() - 3] != '.') text.pop_back();
    return text;
}

}  // namespace sorivanta

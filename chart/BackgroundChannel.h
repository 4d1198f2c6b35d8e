#pragma once
// The background channel 01 of one conversion run: the sounds of the notes that find no key lane,
// in the lines of the measure being filled, and the background tracks' objects, laid out measure
// by measure after the converted track's lines.

#include <cstdint>
#include <vector>

#include "chart/ConversionParts.h"
#include "chart/LaneBuffer.h"

namespace sorivanta::conversion {

// Where each measure's objects begin once they are in measure order, and the lines they take.
struct BackgroundLayout {
    std::vector<uint32_t> firstOfMeasure;  // one more than there are measures
    size_t lineCount = 0;
    bool isReady = false;
};

class BackgroundChannel {
  public:
    // The sound of a note that found no lane, at a slot of the measure being filled.
    void placeOverflow(int32_t slot, SlotCode code);
    // The lines of the measure being filled, into the body; the next measure starts empty.
    void appendGroupLines(ChartBody& body, int32_t measure);
    int32_t overflowCount() const { return m_overflowNotes; }

    std::vector<BackgroundObject>& objects() { return m_objects; }
    // The objects a run over budget found; they are laid out at once.
    void adoptObjects(std::vector<BackgroundObject>&& objects);
    size_t lineCount() const { return m_layout.lineCount; }
    // The background tracks' lines after the converted track's, codes from the table or, when the
    // keysounds were merged, from the merge.
    void appendTrackLines(ChartBody& body, size_t tempoCount, const std::vector<KeysoundEntry>& table,
                          const MergedKeysounds* merged);

  private:
    void layOut();

    // Channel 01 lines of the current group, for notes that find no lane; one more when all are taken.
    std::vector<LaneBuffer> m_group;
    int32_t m_overflowNotes = 0;
    std::vector<BackgroundObject> m_objects;  // once laid out, in measure order
    BackgroundLayout m_layout;
};

}  // namespace sorivanta::conversion

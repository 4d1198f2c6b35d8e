/*
 * Turns a decoded MIDI event into the wording of a list row and puts finished rows into the event
 * list. The two functions do not call each other: describeEvent decides by event kind whether
 * there is a row and what it says, and its strings can then be passed to AddEventRow with a delta
 * text. Neither keeps state between calls.
 */
#include "chart/EventListing.h"

#include "midi/MidiPrimitives.h"

namespace sorivanta {

void AddEventRow(WindowOps& ops, const std::string& eventName, const std::string& description,
                 const std::string& deltaText) {
    // Inserting at the current item count puts the row after the existing ones; with 3 rows, the
    // new one goes in at index 3.
    ops.InsertItem(ListId::EventList, ops.GetItemCount(ListId::EventList), deltaText);
    // The count is read again after the insert, so the last index is the new row and columns 1 and
    // 2 land beside its delta text.
    const int32_t last = ops.GetItemCount(ListId::EventList) - 1;
    ops.SetItemText(ListId::EventList, last, 1, eventName);
    ops.SetItemText(ListId::EventList, last, 2, description);
}

// On false both output strings keep what they held before, so use them only after true.
bool describeEvent(const MidiEvent& event, std::string& eventName, std::string& description) {
    const std::string channel = "Cannel=" + std::to_string(event.channel());
    const std::string first = std::to_string(event.data1);
    const std::string second = std::to_string(event.data2);
    switch (event.kind) {
        case EventKind::NoteOff:
        case EventKind::NoteOn:
            eventName = event.kind == EventKind::NoteOff ? "Note off" : "Note on";
            description = channel + " Num=" + first + " " + NoteName(event.data1) + " Vol=" + second;
            return true;
        case EventKind::ControlChange:
            eventName = "Control Change ";
            description = channel + " Num=" + first + " Value=" + second;
            return true;
        case EventKind::ProgramChange:
            eventName = "Program Change";
            description = channel + " Num=" + first;
            return true;
        case EventKind::ChannelPressure:
            eventName = "Chan Press";
            description = channel + " Num=" + first;
            return true;
        case EventKind::PitchBend:
            eventName = "Pitch bend";
            // The second data byte is printed first, as the high part of the bend.
            description = channel + " Hig=" + second + " " + "Low=" + first;
            return true;
        case EventKind::SysEx:
            eventName = "FF";
            description = "SysE - len: " + std::to_string(event.sysexLength);
            return true;
        case EventKind::Meta:
            eventName = "FF";
            description = event.text;
            return true;
        // Naming the unlisted kinds instead of using a default lets compilers warn when a new
        // EventKind is not handled here.
        case EventKind::PolyPressure:
        case EventKind::SysExContinuation:
        case EventKind::SystemSingle:
        case EventKind::NoStatus:
            break;
    }
    return false;
}

}  // namespace sorivanta

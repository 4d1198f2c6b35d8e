#pragma once
// The sound settings every synthesiser here starts from, so a keysound rendered alone sounds as it
// does in the K-Midi.mid render. Only for code built with FluidSynth.

#include <fluidsynth.h>

#include "render/KeysoundRenderer.h"

namespace sorivanta {

// hasEffects: FluidSynth's own reverb and chorus, fed by each channel's sends, for a keysound
// rendered alone and the straight render. Never in the K-Midi.mid render: they would carry each
// keysound past its own voices, into the gap and the next cut.
inline void applySoundSettings(fluid_settings_t* settings, double gain, bool hasEffects = false) {
    fluid_settings_setnum(settings, "synth.sample-rate", kRenderSampleRate);
    fluid_settings_setnum(settings, "synth.gain", gain);
    fluid_settings_setint(settings, "synth.reverb.active", hasEffects ? 1 : 0);
    fluid_settings_setint(settings, "synth.chorus.active", hasEffects ? 1 : 0);
    // Only the samples of the programs played are read from the SoundFont.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
}

}  // namespace sorivanta

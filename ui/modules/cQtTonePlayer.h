#pragma once

// The hub test's beeps through Qt Multimedia. A pattern becomes one buffer of
// 16-bit mono sine tones that plays on the default audio output. Play may be
// called from any thread (the frame thread among them): the sound is made and
// started on the user-interface thread. Silent without a sound server (Qt's
// audio on Linux goes through a PulseAudio socket) or without a device.

#include "modules/production/cModuleProductionTools.h"

#include <cstdint>
#include <memory>
#include <vector>

// The player; create it on the user-interface thread.
std::shared_ptr<cTonePlayer> MakeQtTonePlayer();

// The samples of a pattern at rate samples a second: each tone a sine of its
// frequency for its duration, in order. Tones with a duration or frequency
// out of 0..10000 are left out; at most 10 s in all.
std::vector<std::int16_t> ToneSamples(const std::vector<cTonePlayer::Tone>& pattern, int rate);

#pragma once

// How many voices a cable carries and how many frames a sub-block holds:
// constants only, so that code built for other instruction sets can use them
// without sharing any function with the rest of the program.

namespace ovn
{

constexpr int kMaxVoices = 16;
constexpr int kSubBlockFrames = 32;

// One sample of every voice side by side: the voice-parallel loops' layout.
using VoiceRow = float[kMaxVoices];

} // namespace ovn

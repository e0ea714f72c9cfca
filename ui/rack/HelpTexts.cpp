/*
 * Turns static rows of help text into two lookup maps for the rack's help bubble: port keys to a
 * jack's text and suggested partner jacks, and module type ids to a module's text. Each map is
 * built once, on the first call that needs it, and only read afterwards. Port keys have the form
 * type.in.jack or type.out.jack, while suggestion keys are type.jack with no direction; the
 * suggestion helpers split them at the first dot and resolve them through the module registry into
 * display names. Every text passes through withCtrlKeys before it is stored.
 */
#include "HelpTexts.h"

#include "engine/ModuleRegistry.h"

namespace ovn
{
namespace
{

// One jack's help as written in the source: its key, its text and the jacks worth patching to it.
struct PortHelpRow
{
    // The full port key, type.in.jack or type.out.jack; in stereoHelpRows only the part after the
    // type id, starting with a dot.
    const char* key;
    // UTF-8 literal; any Cmd+ in it is rewritten by withCtrlKeys when the table is built.
    const char* text;
    // Each key is type.jack without an in or out part, for example vcf.lp.
    const char* suggestions;   // comma-separated keys, no blanks
};

// One module's help, keyed by its registry type id.
struct ModuleHelpRow
{
    // moduleHelpText looks this up exactly as given, so spelling and case must match the type id.
    const char* typeId;
    const char* text;
};

// The texts hold typographic dashes and a minus sign, so every literal is read
// as UTF-8 (juce::String (const char*) takes ASCII only).
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The four stereo jacks of every stereo effect share one text each; the key
// gets the effect's type id in front.
const PortHelpRow stereoHelpRows[] = {
    { ".in.left",
      "The sound to process, left side (or mono: with R empty, R follows L). Every voice of a cable is mixed "
      "in.",
      "vca.out,mixer.out,vcf.lp,osc3.left" },
    { ".in.right",
      "The right side, for stereo. Empty, R follows L.",
      "osc3.right,vca.out" },
    { ".out.left",
      "The left side after the effect. Next: another effect or the OUTPUT.",
      "output.left,reverb.left,delay.left,mixer.in1" },
    { ".out.right",
      "The right side after the effect.",
      "output.right,reverb.right,delay.right" },
};

// Each of these ten types gets the four shared rows, 40 entries in all, except where it has its
// own row for the same key; their other jacks, such as cv, come from portHelpRows.
const char* const stereoTypes[] = { "drive", "crush", "chorus", "flanger", "phaser",
                                    "ringmod", "delay", "reverb", "stutter", "grain" };

// Rows with full keys. Two rows with the same key would not both survive: buildPortHelpTable
// assigns through operator[], so the later row replaces the earlier.
const PortHelpRow portHelpRows[] = {
    { "midi_in.out.voct",
      "The pitch of every note you play (1 V per octave), one channel per voice. This is what makes oscillators "
      "play your notes.",
      "vco.voct,osc3.voct,wavetable.voct,vcf.key,seq16.transpose" },
    { "midi_in.out.gate",
      "High (10 V) while a key is held, one channel per voice. Gates start envelopes: this is what turns a "
      "drone into notes.",
      "adsr.gate,seq16.run,vca.cv,stutter.gate" },
    { "midi_in.out.vel",
      "How hard you hit each note (0–10 V). Into a filter's CV, harder notes sound brighter; into a VCA's CV, "
      "louder.",
      "vcf.cv,vca.cv,wavetable.pos" },
    { "midi_in.out.mod",
      "The mod wheel (0–10 V). Use it to open a filter, morph a wavetable or speed up an LFO by hand.",
      "vcf.cv,wavetable.pos,lfo.rate,osc3.fm" },
    { "midi_in.out.press",
      "How hard you press each key after hitting it (0–10 V), one channel per voice: MPE pressure, polyphonic "
      "aftertouch or channel aftertouch. Into a VCA's CV for swells, or a filter's CV to open it as you push.",
      "vcf.cv,vca.cv,wavetable.pos,osc3.fm" },
    { "midi_in.out.slide",
      "Slide (CC 74, 0–10 V), one channel per voice: on an MPE controller, moving your finger up and down the "
      "key. Great on a filter's CV or a wavetable's POS.",
      "vcf.cv,wavetable.pos,osc3.fm,vca.cv" },
    { "seq16.in.clock",
      "Steps once on every pulse, instead of following Live's tempo. Patch a CLOCK or an LFO square here.",
      "clock.clock,lfo.sqr,random.gate" },
    { "seq16.in.reset",
      "The next step becomes step 1. A pulse on every bar keeps the pattern lined up.",
      "clock.bar,clock.reset" },
    { "seq16.in.run",
      "The steps only sound while this is high. Patch the MIDI IN's GATE here, so the sequence plays while you "
      "hold a key.",
      "midi_in.gate" },
    { "seq16.in.transpose",
      "Added to every step's pitch. Patch the MIDI IN's V/OCT here to play the sequence in any key from your "
      "keyboard.",
      "midi_in.voct" },
    { "seq16.out.trig",
      "A short pulse on every step, played or not. Good for clocking other modules.",
      "random.trig,adsr.retrig,lfo.reset" },
    { "seq16.out.gate",
      "High while a step plays, for as long as the GATE knob says. Patch it into an ADSR's GATE to play each "
      "step as a note.",
      "adsr.gate,vca.cv,stutter.gate" },
    { "seq16.out.voct",
      "The pitch of the current step (1 V per octave). Patch it into an oscillator's V/OCT, and into a filter's "
      "KEY.",
      "vco.voct,osc3.voct,wavetable.voct,vcf.key,slew.in" },
    { "clock.out.clock",
      "Gates at the RATE you set, locked to Live's tempo. Steps a sequencer, triggers envelopes, clocks a "
      "RANDOM.",
      "seq16.clock,adsr.gate,random.trig,stutter.gate" },
    { "clock.out.double",
      "Gates twice as fast as CLK.",
      "seq16.clock,adsr.gate,random.trig" },
    { "clock.out.half",
      "Gates at half the speed of CLK.",
      "seq16.clock,adsr.gate,stutter.gate" },
    { "clock.out.quarter",
      "Gates at a quarter of the speed of CLK.",
      "seq16.clock,random.trig,lfo.reset" },
    { "clock.out.bar",
      "A pulse on every downbeat (every four beats). Resets sequencers and LFOs so they stay on the bar.",
      "seq16.reset,lfo.reset,random.trig" },
    { "clock.out.reset",
      "A pulse when Live starts playing.",
      "seq16.reset,lfo.reset" },
    { "vco.in.voct",
      "Pitch, 1 V per octave. Patch the MIDI IN's V/OCT here to play it from your keyboard (or a sequencer's "
      "V/OCT).",
      "midi_in.voct,seq16.voct,quantizer.out,slew.out" },
    { "vco.in.fm",
      "Bends the pitch; the FM knob sets how much. A slow LFO gives vibrato, another VCO gives FM's metallic "
      "tones.",
      "lfo.sin,vco.sin,adsr.env,random.smooth" },
    { "vco.in.pwm",
      "Moves the square wave's pulse width; the PWM knob sets how much. A slow LFO here is the classic lush PWM "
      "sound.",
      "lfo.tri,adsr.env" },
    { "vco.in.sync",
      "Restarts the cycle on every rising edge. Patch another VCO's square here and tune this one up: hard "
      "sync.",
      "vco.sqr" },
    { "vco.out.sin",
      "A sine: the purest tone, only the fundamental. For sub bass, soft leads, and as an FM modulator.",
      "vcf.in,vca.in,mixer.in1,vco.fm,wavefolder.in" },
    { "vco.out.tri",
      "A triangle: soft and hollow, a few odd harmonics. Lovely through a WAVEFOLDER.",
      "vcf.in,mixer.in1,wavefolder.in,vca.in" },
    { "vco.out.saw",
      "A saw: bright, every harmonic. The classic for basses, leads, strings and pads: run it through a VCF.",
      "vcf.in,mixer.in1,vca.in,wavefolder.in" },
    { "vco.out.sqr",
      "A square (pulse): hollow, odd harmonics; PW sets its width. Also the sync source for another VCO.",
      "vcf.in,mixer.in1,vco.sync,vca.in" },
    { "osc3.in.voct",
      "Pitch, 1 V per octave, for all three oscillators.",
      "midi_in.voct,seq16.voct,quantizer.out" },
    { "osc3.in.fm",
      "Adds to both FM knobs (10 % per volt). An envelope here makes each note start bright and mellow out.",
      "adsr.env,lfo.tri,midi_in.mod" },
    { "osc3.in.unison",
      "Adds unison (10 % per volt). A slow LFO makes the sound breathe wider and narrower.",
      "lfo.sin,adsr.env" },
    { "osc3.out.left",
      "The left side of the stereo unison. Keep left and right apart (two filters, or straight into a stereo "
      "effect).",
      "vcf.in,mixer.in1,chorus.left,reverb.left,output.left" },
    { "osc3.out.right",
      "The right side of the stereo unison.",
      "vcf.in,mixer.in1,chorus.right,reverb.right,output.right" },
    { "osc3.out.mono",
      "Both sides added together: use this when you have one filter.",
      "vcf.in,vca.in,mixer.in1" },
    { "wavetable.in.voct",
      "Pitch, 1 V per octave.",
      "midi_in.voct,seq16.voct,quantizer.out" },
    { "wavetable.in.pos",
      "Moves through the table; POS CV sets how much. An LFO or envelope here makes the sound morph.",
      "lfo.tri,adsr.env,random.smooth,midi_in.mod" },
    { "wavetable.in.fm",
      "Bends the pitch; the FM knob sets how much.",
      "lfo.sin,vco.sin" },
    { "wavetable.in.sync",
      "Restarts the cycle on every rising edge (hard sync).",
      "vco.sqr" },
    { "wavetable.out.out",
      "The wavetable's sound.",
      "vcf.in,vca.in,mixer.in1,wavefolder.in" },
    { "wavetable.out.sub",
      "A sine an octave below, for weight under the wavetable. Mix it in.",
      "mixer.in2,vca.in" },
    { "noise.out.white",
      "Hiss with every frequency at once. Through a VCF: snares, hats, wind and sweeps. Also a source of "
      "randomness.",
      "vcf.in,mixer.in2,random.in" },
    { "noise.out.pink",
      "Warmer, softer noise: breath, wind, the sea. Mix a little under a pad.",
      "vcf.in,mixer.in2" },
    { "noise.out.red",
      "Dark, rumbling noise.",
      "vcf.in,mixer.in2" },
    { "vcf.in.in",
      "The sound to filter: an oscillator, a mixer of oscillators, noise.",
      "vco.saw,osc3.mono,wavetable.out,mixer.out,noise.white" },
    { "vcf.in.cv",
      "Moves the cutoff; the CV knob sets how much and which way. An ADSR's ENV here is the classic filter "
      "sweep on every note.",
      "adsr.env,lfo.tri,midi_in.vel,random.smooth" },
    { "vcf.in.key",
      "Pitch, so the cutoff follows the notes (KEY sets how much): high notes stay as bright as low ones.",
      "midi_in.voct,seq16.voct" },
    { "vcf.in.res",
      "Adds resonance (10 % per volt). An LFO here makes it squelch and whistle.",
      "lfo.sin,adsr.env" },
    { "vcf.out.lp",
      "Low pass: cuts the highs. The classic synth sound. Next: a VCA to shape each note.",
      "vca.in,mixer.in1,delay.left,output.left" },
    { "vcf.out.bp",
      "Band pass: only the band around FREQ. Thin, vocal, telephone-like.",
      "vca.in,mixer.in1" },
    { "vcf.out.hp",
      "High pass: cuts the lows. Thins out a pad, or makes hats from noise.",
      "vca.in,mixer.in1" },
    { "wavefolder.in.in",
      "The sound to fold. Sines and triangles fold the most musically.",
      "vco.sin,vco.tri,osc3.mono,wavetable.out" },
    { "wavefolder.in.cv",
      "Folds more or less (the CV knob sets how much). An envelope here makes each note start bright.",
      "adsr.env,lfo.tri" },
    { "wavefolder.out.out",
      "The folded sound, full of new harmonics.",
      "vcf.in,vca.in,mixer.in1" },
    { "adsr.in.gate",
      "Starts the envelope while it's high and lets it go when it falls. Patch a gate here: the MIDI IN's GATE, "
      "a sequencer's GATE.",
      "midi_in.gate,seq16.gate,clock.clock,random.gate" },
    { "adsr.in.retrig",
      "Restarts the attack while the gate stays high, for repeated notes without lifting the key.",
      "seq16.trig,clock.clock" },
    { "adsr.out.env",
      "The envelope (0–10 V). Into a VCA's CV it shapes the volume of each note; into a VCF's CV, the "
      "brightness.",
      "vca.cv,vcf.cv,wavetable.pos,wavefolder.cv,osc3.fm" },
    { "adsr.out.inv",
      "The envelope upside down (0 to −10 V): closes a filter on each note instead of opening it.",
      "vcf.cv,wavetable.pos" },
    { "lfo.in.rate",
      "Speeds the LFO up (1 V per octave). The mod wheel here gives you a speed control.",
      "midi_in.mod,adsr.env,random.smooth" },
    { "lfo.in.reset",
      "Restarts the cycle: from a gate, every note starts its wobble at the same point.",
      "midi_in.gate,clock.bar,seq16.trig" },
    { "lfo.out.sin",
      "A smooth wave for slow movement. Into a VCO's FM: vibrato. Into a VCF's CV: a sweep.",
      "vcf.cv,vco.fm,osc3.unison,wavetable.pos,vcf.res" },
    { "lfo.out.tri",
      "A triangle: smooth and even. Pulse width, filter sweeps, wavetable morphs.",
      "vco.pwm,vcf.cv,wavetable.pos,chorus.cv" },
    { "lfo.out.saw",
      "Ramps up and drops: rising sweeps that start again.",
      "vcf.cv,wavetable.pos" },
    { "lfo.out.sqr",
      "Jumps between two levels: trills (into FM), choppy rhythms (into a VCA), gates for a STUTTER.",
      "vca.cv,vcf.cv,stutter.gate,seq16.clock" },
    { "lfo.out.sh",
      "A new random level every cycle: the classic random filter blips. Through a QUANT it becomes melodies.",
      "vcf.cv,quantizer.in,wavetable.pos" },
    { "random.in.trig",
      "A new value on every pulse. Empty, RANDOM uses its own RATE.",
      "clock.clock,seq16.trig,lfo.sqr" },
    { "random.in.in",
      "What S&H samples on each pulse. Empty, it samples noise.",
      "lfo.tri,noise.white,vco.saw" },
    { "random.out.sh",
      "IN (or noise) held from one pulse to the next.",
      "quantizer.in,vcf.cv,wavetable.pos" },
    { "random.out.step",
      "A looping random sequence; LOCK keeps it, LENGTH sets the loop. Through a QUANT into a VCO: a melody "
      "that evolves.",
      "quantizer.in,vcf.cv,wavetable.pos" },
    { "random.out.smooth",
      "Random values that glide into each other: slow drifting movement.",
      "vcf.cv,wavetable.pos,osc3.unison,vco.fm" },
    { "random.out.gate",
      "Gates that fire with probability PROB: random rhythms.",
      "adsr.gate,stutter.gate,logic.a" },
    { "vca.in.cv",
      "Sets the level: 0 V is silent, 10 V fully open. Patch an envelope here so notes fade in and out. Empty, "
      "the VCA stays open.",
      "adsr.env,lfo.sqr,midi_in.vel" },
    { "vca.in.in",
      "The sound to shape: usually the filter's output.",
      "vcf.lp,vco.saw,mixer.out,osc3.mono" },
    { "vca.out.out",
      "The sound at the level the CV gives it. Next: effects or the OUTPUT.",
      "output.left,delay.left,reverb.left,chorus.left,mixer.in1" },
    { "mixer.in.in1",
      "A signal to mix; LEVEL 1 sets how much.",
      "vco.saw,osc3.mono,wavetable.out,vco.sqr" },
    { "mixer.in.in2",
      "A signal to mix; LEVEL 2 sets how much.",
      "vco.sqr,wavetable.sub,noise.pink,vco.saw" },
    { "mixer.in.in3",
      "A signal to mix; LEVEL 3 sets how much.",
      "noise.white,vco.sin,vco.tri" },
    { "mixer.in.in4",
      "A signal to mix; LEVEL 4 sets how much.",
      "noise.pink,vco.tri" },
    { "mixer.out.out",
      "All four inputs mixed (voice by voice). Next: a filter.",
      "vcf.in,vca.in,output.left,delay.left" },
    { "offset.in.in1",
      "A control voltage to scale (AMOUNT, negative inverts it) and shift (OFFSET). Empty: a steady voltage you "
      "set by hand.",
      "lfo.tri,adsr.env,midi_in.mod" },
    { "offset.in.in2",
      "A second control voltage to scale and shift.",
      "lfo.tri,adsr.env,midi_in.mod" },
    { "offset.out.out1",
      "IN 1 scaled and shifted, or a steady voltage.",
      "vcf.cv,vco.fm,wavetable.pos,vca.cv" },
    { "offset.out.out2",
      "IN 2 scaled and shifted, or a steady voltage.",
      "vcf.cv,vco.fm,wavetable.pos,vca.cv" },
    { "slew.in.in",
      "A voltage to smooth: a sequence's pitch (for glide), a stepped LFO, a gate (for a simple envelope).",
      "seq16.voct,lfo.sh,random.step,midi_in.gate" },
    { "slew.out.out",
      "IN gliding instead of jumping. Into a VCO's V/OCT: portamento.",
      "vco.voct,vcf.cv,wavetable.pos" },
    { "quantizer.in.in",
      "Any voltage to turn into notes of the scale: a RANDOM, an LFO, a sequence.",
      "random.step,lfo.sh,random.sh,seq16.voct" },
    { "quantizer.out.out",
      "IN snapped to the scale (1 V per octave). Into an oscillator's V/OCT: always in key.",
      "vco.voct,osc3.voct,wavetable.voct" },
    { "quantizer.out.trig",
      "A pulse every time the note changes: patch it into an ADSR to play each new note.",
      "adsr.gate,adsr.retrig" },
    { "logic.in.a",
      "A gate.",
      "clock.clock,seq16.gate,random.gate,lfo.sqr" },
    { "logic.in.b",
      "A second gate.",
      "clock.half,random.gate,lfo.sqr,midi_in.gate" },
    { "logic.out.and",
      "High only while A and B are both high.",
      "adsr.gate,stutter.gate" },
    { "logic.out.or",
      "High while A or B (or both) is high.",
      "adsr.gate,stutter.gate" },
    { "logic.out.xor",
      "High while just one of A and B is high.",
      "adsr.gate,stutter.gate" },
    { "logic.out.not",
      "High while A is low: the opposite of A.",
      "adsr.gate,vca.cv" },
    { "scope.in.a",
      "Anything you want to see (amber trace). The screen locks on this one.",
      "lfo.sin,adsr.env,vco.saw,vcf.lp" },
    { "scope.in.b",
      "A second signal to compare (blue trace).",
      "lfo.sqr,adsr.env,vco.sqr" },
    { "scope.out.a",
      "A, passed through unchanged, so the SCOPE can sit in the middle of a patch.",
      "vcf.in,vca.cv,output.left" },
    { "scope.out.b",
      "B, passed through unchanged.",
      "vcf.cv,output.right" },
    { "drive.in.cv",
      "Adds drive (3.6 dB per volt). An envelope here makes each note start grittier.",
      "adsr.env,lfo.tri" },
    { "crush.in.cv",
      "Raises or lowers the sample rate (1 V per octave).",
      "lfo.sqr,random.step,adsr.env" },
    { "chorus.in.cv",
      "Speeds the chorus up (1 V per octave).",
      "lfo.tri,midi_in.mod" },
    { "flanger.in.cv",
      "Speeds the sweep up (1 V per octave).",
      "lfo.tri,midi_in.mod" },
    { "phaser.in.cv",
      "Speeds the sweep up (1 V per octave).",
      "lfo.tri,midi_in.mod" },
    { "ringmod.in.carrier",
      "Multiplies the sound by this instead of the built-in sine. Another VCO here gives clanging metal and "
      "bells.",
      "vco.sin,vco.saw,vco.sqr" },
    { "ringmod.in.cv",
      "Shifts the carrier's pitch (1 V per octave). The MIDI IN's V/OCT here makes it follow your notes.",
      "midi_in.voct,lfo.tri" },
    { "stutter.in.gate",
      "Repeats while this is high. A CLOCK, an LFO square or a sequencer's GATE here gives rhythmic glitches.",
      "clock.half,lfo.sqr,random.gate,seq16.gate" },
    { "grain.in.pitch",
      "Shifts the grains' pitch (1 V per octave). The MIDI IN's V/OCT here plays the cloud like notes.",
      "midi_in.voct,random.step" },
    { "output.in.left",
      "The sound that goes to Live (every voice added up). With R empty, L plays on both sides.",
      "vca.out,reverb.left,delay.left,mixer.out,chorus.left" },
    { "output.in.right",
      "The right side, for stereo. Empty, R follows L.",
      "reverb.right,delay.right,chorus.right,osc3.right" },
};

// One row per module type; a repeated type id keeps the last row's text.
const ModuleHelpRow moduleHelpRows[] = {
    { "midi_in",
      "Turns the notes you play in Live into voltages: V/OCT (pitch), GATE (key down) and VEL (velocity), one "
      "channel per voice, plus the mod wheel. Every playable patch starts here. VOICES sets the polyphony; 1 = "
      "mono; LEG = mono legato (notes played over a held key glide there without restarting the envelopes). "
      "Turn MPE on for an MPE controller (or MPE in Live): every note then bends on its own, and PRESS and "
      "SLIDE follow each finger." },
    { "seq16",
      "A 16-step sequencer locked to Live's tempo. Each step has a pitch knob and an on/off pad. V/OCT goes to "
      "an oscillator's pitch, GATE to an envelope. Patch the MIDI IN's GATE into RUN and V/OCT into TRANSP to "
      "play it from your keyboard. The dice roll new notes (in the SCALE) or a new step pattern; right-click a "
      "dice for more ways, and Cmd+Z takes a roll back." },
    { "clock",
      "A clock locked to Live's tempo: gates at the rate you choose, plus faster, slower and bar pulses. Use it "
      "to step sequencers, trigger envelopes or clock random modules." },
    { "vco",
      "An oscillator: the source of sound. Sine, triangle, saw and square come out at the same time. Patch "
      "V/OCT from the MIDI IN to play it; send the saw into a VCF to shape it." },
    { "osc3",
      "Three oscillators in one module, with an FM chain (3 bends 2, 2 bends 1) and stereo unison: a complete, "
      "wide voice. Turn a LEVEL down to use that oscillator only for FM." },
    { "wavetable",
      "An oscillator that morphs through a set of waveforms. POS picks the place in the table; an LFO or "
      "envelope into POS makes it move. Load your own Serum-style .wav tables." },
    { "noise",
      "Noise: hiss with no pitch. Through a filter it makes snares, hats, wind and breath; it's also a source "
      "of randomness." },
    { "vcf",
      "A filter: it shapes the tone by cutting frequencies. Low pass (LP) is the classic. FREQ sets the cutoff, "
      "RES makes it ring; an envelope into CV makes it open on each note." },
    { "wavefolder",
      "Folds a wave back on itself when it gets too loud, adding bright harmonics (the West Coast sound). Best "
      "on sines and triangles; an envelope into FOLD CV makes notes start bright." },
    { "adsr",
      "An envelope: a shape that starts when a gate goes high (Attack, Decay, Sustain) and ends when it falls "
      "(Release). Into a VCA it shapes volume, into a VCF brightness." },
    { "lfo",
      "A low frequency oscillator: a slow wave that moves other things. Into a VCO's FM: vibrato. Into a "
      "filter's CV: a sweep. It can lock to Live's tempo." },
    { "random",
      "Random voltages: sample & hold, a looping random sequence (LOCK keeps it), smooth random drift, and "
      "gates with a chance of firing." },
    { "vca",
      "A voltage-controlled amplifier: sets a sound's level from a control voltage. With an envelope into CV, "
      "notes fade in and out instead of droning." },
    { "mixer",
      "Mixes up to four signals into one, each with its own level, voice by voice." },
    { "offset",
      "Two attenuverters: they scale, invert and shift a control voltage. With nothing patched in, each is a "
      "steady voltage you set by hand." },
    { "slew",
      "Makes voltages glide instead of jump: portamento on a sequence, smoothing a stepped LFO, or a simple "
      "envelope from a gate." },
    { "quantizer",
      "Snaps any voltage to the notes of a scale, so random or LFO voltages become melodies that stay in key." },
    { "logic",
      "Combines gates: AND, OR, XOR and NOT, for rhythms that depend on two clocks or patterns." },
    { "scope",
      "An oscilloscope: shows a signal's waveform over time, so you can see what an LFO, envelope or oscillator "
      "is doing. Signals pass straight through." },
    { "drive",
      "Distortion: soft, hard, folding or tube-like, from warm to filthy." },
    { "crush",
      "Bit and sample-rate reduction: lo-fi, digital grit." },
    { "chorus",
      "Two moving delays for a wide, shimmering ensemble." },
    { "flanger",
      "A short sweeping delay with feedback: the jet-plane whoosh." },
    { "phaser",
      "Sweeping notches for a swirling, liquid sound." },
    { "ringmod",
      "Multiplies the sound by a sine (or anything patched into CARRIER): bells, metal and robots." },
    { "delay",
      "Echoes locked to Live's tempo, with ping pong, tone and feedback." },
    { "reverb",
      "Space: from a room to an endless hall; FREEZE holds the tail." },
    { "stutter",
      "Beat repeat: grabs a slice and repeats it while HOLD is on or GATE is high." },
    { "grain",
      "Granular: a cloud of tiny pieces of the last few seconds, pitched, sprayed and reversed." },
    { "output",
      "Where the sound leaves the rack for Live. Every patch needs one. Patch your last module into L (and R "
      "for stereo)." },
};

// Converts one row into a PortHelp. Example: the suggestions adsr.gate,adsr.retrig become a
// two-entry StringArray in that order.
PortHelp makePortHelp (const PortHelpRow& row)
{
    PortHelp help;
    help.text = withCtrlKeys (utf8 (row.text));
    // The empty quote-character argument means no token is protected: every comma splits.
    help.suggestions.addTokens (utf8 (row.suggestions), ",", {});
    // Drops empty tokens, so an empty suggestions string or a doubled or trailing comma adds no
    // entry.
    help.suggestions.removeEmptyStrings();
    return help;
}

std::map<juce::String, PortHelp> buildPortHelpTable()
{
    std::map<juce::String, PortHelp> table;
    // Example: the midi_in.out.gate row becomes table["midi_in.out.gate"] with four suggestions.
    for (const auto& row : portHelpRows)
        table[utf8 (row.key)] = makePortHelp (row);

    // Shared entries never replace a jack's own text.
    for (const auto* type : stereoTypes)
        for (const auto& row : stereoHelpRows)
            table.emplace (utf8 (type) + utf8 (row.key), makePortHelp (row));
    return table;
}

// Module texts keyed by type id, each passed through withCtrlKeys like the port texts, so the
// seq16 text's Cmd+Z is stored as Ctrl+Z.
std::map<juce::String, juce::String> buildModuleHelpTable()
{
    std::map<juce::String, juce::String> table;
    // Assignment rather than emplace: a later row with the same type id replaces an earlier one.
    for (const auto& row : moduleHelpRows)
        table[utf8 (row.typeId)] = withCtrlKeys (utf8 (row.text));
    return table;
}

} // namespace

// Function-local static: built on the first call, initialised once even under concurrent first
// calls as the language guarantees, and kept until the program ends, so references and pointers
// into it stay valid.
const std::map<juce::String, PortHelp>& portHelpTable()
{
    static const auto table = buildPortHelpTable();
    return table;
}

// Example: ("vcf", false, "cv") gives "vcf.in.cv". The parts are not checked for emptiness or
// dots.
juce::String portHelpKey (const juce::String& typeId, bool isOutput, const juce::String& jackId)
{
    return typeId + (isOutput ? ".out." : ".in.") + jackId;
}

// Returns a pointer into the static table, valid for the rest of the program, or null when neither
// an own row nor a shared stereo row covers the jack.
const PortHelp* findPortHelp (const ModuleInfo& info, bool isOutput, const JackSpec& jack)
{
    // Taking the reference builds the table on the first lookup if nothing has built it yet.
    const auto& table = portHelpTable();
    // The direction is part of the key, so an id used on both an input and an output finds
    // separate entries.
    const auto found = table.find (portHelpKey (info.typeId, isOutput, jack.id));
    return found != table.end() ? &found->second : nullptr;
}

// Unknown type ids give an empty string. This table is a separate static, built on the first call
// here, independently of portHelpTable.
juce::String moduleHelpText (const juce::String& typeId)
{
    static const auto table = buildModuleHelpTable();
    const auto found = table.find (typeId);
    // Returned by value, so the caller may keep the text after the call.
    return found != table.end() ? found->second : juce::String();
}

// Replaces every Cmd+ with Ctrl+ unconditionally, in both tables' texts.
juce::String withCtrlKeys (const juce::String& text)
{
    // Case-sensitive: cmd+ or CMD+ stays as written.
    return text.replace ("Cmd+", "Ctrl+");
}

// The part of a suggestion key before the first dot: vco.saw gives vco. A key without a dot is
// returned whole.
juce::String suggestionType (const juce::String& key)
{
    const int dot = key.indexOfChar ('.');
    return dot < 0 ? key : key.substring (0, dot);
}

// The part after the first dot: vco.saw gives saw and a.b.c gives b.c. Without a dot the result is
// empty.
juce::String suggestionJack (const juce::String& key)
{
    const int dot = key.indexOfChar ('.');
    return dot < 0 ? juce::String() : key.substring (dot + 1);
}

// Display name for a suggestion key: the module's short name and the matching jack's label, joined
// by a space. Falls back to the key itself when the type is not registered, and to the short name
// alone when the jack is in neither list.
juce::String suggestionName (const juce::String& key)
{
    const auto* info = findModuleInfo (suggestionType (key));
    if (info == nullptr)
        return key;

    const auto jack = suggestionJack (key);
    // Suggestion keys carry no direction, so both lists are tried. Inputs come first, so an id
    // present in both resolves to the input's label.
    for (const auto* jacks : { &info->inputs, &info->outputs })
    {
        // A negative index means the id is not in that list, and the loop moves on to the next
        // list.
        const int index = findJackIndex (*jacks, jack);
        // The index is cast to size_t only after the non-negative check, so the subscript never
        // sees a wrapped value.
        if (index >= 0)
            return info->shortName + " " + (*jacks)[(size_t) index].label;
    }
    return info->shortName;
}

} // namespace ovn

#pragma once
// Game functions of the audio synthesis library: synthesizer services, sound banks, the
// filter chain (wave loader, resampler, envelope mixer, reverb, buses, output), voice
// control, event queues and the sound player's event handling.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Synthesizer records and services.
void func_8003E7A0(uint8_t* rdram, MipsContext* ctx); // filter header set-up
void func_80032D4C(uint8_t* rdram, MipsContext* ctx); // take a parameter-update record
void func_80032D78(uint8_t* rdram, MipsContext* ctx); // give a record back
void func_80032D90(uint8_t* rdram, MipsContext* ctx); // recycle retired physical voices
void func_80032DE4(uint8_t* rdram, MipsContext* ctx); // retire a physical voice
void func_80033138(uint8_t* rdram, MipsContext* ctx); // choose a physical voice
void func_80032F10(uint8_t* rdram, MipsContext* ctx); // clear the player list
void func_80032F20(uint8_t* rdram, MipsContext* ctx); // add a player
void func_80032E24(uint8_t* rdram, MipsContext* ctx); // time to samples
void func_80032E6C(uint8_t* rdram, MipsContext* ctx); // time to samples, multiple of 16
void func_80032EB8(uint8_t* rdram, MipsContext* ctx); // next player due

// Sound banks.
void func_80031B30(uint8_t* rdram, MipsContext* ctx); // table file
void func_80031C04(uint8_t* rdram, MipsContext* ctx); // bank
void func_80031CB0(uint8_t* rdram, MipsContext* ctx); // instrument
void func_80031D44(uint8_t* rdram, MipsContext* ctx); // sound
void func_80031D9C(uint8_t* rdram, MipsContext* ctx); // wave table

// Wave loader.
void func_8003C944(uint8_t* rdram, MipsContext* ctx); // create
void func_8003D360(uint8_t* rdram, MipsContext* ctx); // set parameter
void func_8003CB80(uint8_t* rdram, MipsContext* ctx); // ADPCM pull
void func_8003CFC4(uint8_t* rdram, MipsContext* ctx); // raw pull
void func_8003D50C(uint8_t* rdram, MipsContext* ctx); // one ADPCM chunk

// Resampler, buses and output.
void func_8003C9F4(uint8_t* rdram, MipsContext* ctx); // resampler create
void func_8003E930(uint8_t* rdram, MipsContext* ctx); // resampler pull
void func_8003EB1C(uint8_t* rdram, MipsContext* ctx); // resampler set parameter
void func_8003CA80(uint8_t* rdram, MipsContext* ctx); // aux bus create
void func_8003D690(uint8_t* rdram, MipsContext* ctx); // aux bus pull
void func_8003D76C(uint8_t* rdram, MipsContext* ctx); // aux bus set parameter
void func_8003CADC(uint8_t* rdram, MipsContext* ctx); // main bus create
void func_8003E7C0(uint8_t* rdram, MipsContext* ctx); // main bus pull
void func_8003E900(uint8_t* rdram, MipsContext* ctx); // main bus set parameter
void func_8003CB38(uint8_t* rdram, MipsContext* ctx); // save filter create
void func_8003F780(uint8_t* rdram, MipsContext* ctx); // save pull
void func_8003F828(uint8_t* rdram, MipsContext* ctx); // save set parameter

// Envelope mixer.
void func_8003C88C(uint8_t* rdram, MipsContext* ctx); // create
void func_8003DCA0(uint8_t* rdram, MipsContext* ctx); // set parameter
void func_8003D7A0(uint8_t* rdram, MipsContext* ctx); // pull
void func_8003DD74(uint8_t* rdram, MipsContext* ctx); // one sub-frame
void func_8003E14C(uint8_t* rdram, MipsContext* ctx); // ramp rate per 8 samples
void func_8003E3CC(uint8_t* rdram, MipsContext* ctx); // ramp value
void func_8003E048(uint8_t* rdram, MipsContext* ctx); // mantissa and exponent
void func_8003E128(uint8_t* rdram, MipsContext* ctx); // value times 2^exponent

// Reverb.
void func_80033590(uint8_t* rdram, MipsContext* ctx); // create the effect of a bus
void func_8003C3F4(uint8_t* rdram, MipsContext* ctx); // create from the parameter table
void func_8003EF54(uint8_t* rdram, MipsContext* ctx); // set parameter
void func_8003EF68(uint8_t* rdram, MipsContext* ctx); // section parameter handler
void func_8003C350(uint8_t* rdram, MipsContext* ctx); // low-pass set-up
void func_8003EBE0(uint8_t* rdram, MipsContext* ctx); // pull
void func_8003F370(uint8_t* rdram, MipsContext* ctx); // load from the delay line
void func_8003F4E0(uint8_t* rdram, MipsContext* ctx); // save into the delay line
void func_8003F158(uint8_t* rdram, MipsContext* ctx); // load an output tap
void func_8003F650(uint8_t* rdram, MipsContext* ctx); // low-pass a buffer
void func_8003F6EC(uint8_t* rdram, MipsContext* ctx); // modulation step

// Synthesizer creation and voice control.
void func_800328D0(uint8_t* rdram, MipsContext* ctx); // create the synthesizer
void func_80033010(uint8_t* rdram, MipsContext* ctx); // allocate a voice
void func_80032F70(uint8_t* rdram, MipsContext* ctx); // free a voice
void func_80033270(uint8_t* rdram, MipsContext* ctx); // start
void func_800331F0(uint8_t* rdram, MipsContext* ctx); // stop
void func_80033310(uint8_t* rdram, MipsContext* ctx); // pitch
void func_800333A0(uint8_t* rdram, MipsContext* ctx); // volume
void func_80033500(uint8_t* rdram, MipsContext* ctx); // pan
void func_80033460(uint8_t* rdram, MipsContext* ctx); // effect amount

// Event queues.
void func_8003E450(uint8_t* rdram, MipsContext* ctx); // create
void func_8003E564(uint8_t* rdram, MipsContext* ctx); // post
void func_8003E4CC(uint8_t* rdram, MipsContext* ctx); // take
void func_8003E670(uint8_t* rdram, MipsContext* ctx); // flush all
void func_8003E6E8(uint8_t* rdram, MipsContext* ctx); // flush a type
void func_8003F850(uint8_t* rdram, MipsContext* ctx); // byte copy

// Sound player events.
void func_80032068(uint8_t* rdram, MipsContext* ctx); // handler
void func_800320EC(uint8_t* rdram, MipsContext* ctx); // one event
void func_80032544(uint8_t* rdram, MipsContext* ctx); // remove a sound state's events
void func_800325EC(uint8_t* rdram, MipsContext* ctx); // scaled time

// Heap, links, synthesizer lifetime, the frame builder, bank-file relocation and the
// sound player's creation, allocation and control calls.
void func_80031EB0(uint8_t* rdram, MipsContext* ctx); // heap initialisation
void func_80031EF0(uint8_t* rdram, MipsContext* ctx); // heap allocation
void func_80031E5C(uint8_t* rdram, MipsContext* ctx); // link after
void func_80031E7C(uint8_t* rdram, MipsContext* ctx); // unlink
void func_80031E00(uint8_t* rdram, MipsContext* ctx); // create the synthesizer
void func_80031E2C(uint8_t* rdram, MipsContext* ctx); // close the synthesizer
void func_80032B9C(uint8_t* rdram, MipsContext* ctx); // build a frame's command list
void func_80031B70(uint8_t* rdram, MipsContext* ctx); // relocate a bank file
void func_80031F40(uint8_t* rdram, MipsContext* ctx); // create the sound player
void func_80032640(uint8_t* rdram, MipsContext* ctx); // allocate a sound
void func_80032700(uint8_t* rdram, MipsContext* ctx); // set the target
void func_800327C0(uint8_t* rdram, MipsContext* ctx); // the target's state
void func_80032710(uint8_t* rdram, MipsContext* ctx); // play
void func_80032770(uint8_t* rdram, MipsContext* ctx); // stop
void func_80032880(uint8_t* rdram, MipsContext* ctx); // pan
void func_80032830(uint8_t* rdram, MipsContext* ctx); // volume
void func_800327E0(uint8_t* rdram, MipsContext* ctx); // pitch
}

namespace game::audio {
std::span<const FunctionEntry> functions();
void register_functions();
} // namespace game::audio

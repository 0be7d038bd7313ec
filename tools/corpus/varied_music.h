// Music made other ways than the band of hold music: struck or plucked notes that decay, a solo
// melody on one instrument with vibrato, and a tune hummed on "m".
#pragma once

#include <string>

#include "call_sounds.h"

enum class MusicWay { struck, solo, hummed };

// What a piece is drawn from besides its choices: the pace, the key's root (a MIDI note), how
// long a struck note rings (seconds to fall 60 dB at its fundamental) and the vibrato's depth.
struct MusicPiece {
  double tempoBpm = 100, root = 60, ringSeconds = 1, vibratoCents = 30;
};

// `samples` of music of the way, band-limited as the line passes it (its level is left to the
// caller); the choices drawn for it (instrument, pattern, damping) are added to `named` as
// ",key=value".
Audio variedMusic(MusicWay way, const MusicPiece& piece, long samples, Draw& draw, std::string* named);

// Every threshold of the end of a call's utterance, each with what it tells apart. Levels are dB
// of a 10 ms frame's power against full scale; "over the floor" is over the line's floor, which
// never counts digital zeros or line tones.
#pragma once

namespace endpoint {

// -- What a frame is
// Below this a level says nothing (a line's near-silence, a codec's idle steps): the floor never
// goes lower, so that the odd quiet frame of G.711 near-silence does not make its neighbours sound.
constexpr float kNearSilenceDb = -70;
// A search for the loudest of some frames starts here, under every frame a call can hold (digital
// zeros are -120 dB), and one for the quietest at its negative: left there, no frame was looked at.
constexpr float kUnderEveryFrameDb = -1000;
// The line's DC offset is the mean of the call's first eighth of a second where it stands this many
// times as far from none as the means of its frames swing around the line of its drift: an offset
// stands still or drifts slowly, and a line's noise or a voice leave its frames' means within a
// few dozen of it. A rumble's swing is random: over an eighth of a second its own mean stood up to
// 2.3 times its swing from none (brown noise, pink noise, a car); an offset of 500 under a quiet
// caller, 4.2 times the swing of the caller's first frames and more, and one of 2700 under a rumble 3.3.
constexpr double kOffsetOverSwing = 3;
// The floor is the quietest the line was over this many frames before a frame and, once the call
// is over, after it: a word is over sooner, a passing car's swell lasts longer. Where both sides
// hold a pause's worth of line (kPauseFrames), the louder of the two is the line there, which may
// have changed (a pause of hiss, then a quieter line).
constexpr int kFloorFrames = 150;
// The floor is the level this share of the line's frames there are no louder than: the line's
// own dips, not a noise's one quiet frame.
constexpr float kFloorShare = 0.1f;
// Where the line's own frames of the latest pause (kPauseFrames of them, steady within kLineDb)
// stand more than this over a floor of the line's own quieter frames, the line rose there (a
// pause of quieter hiss, then the line): a voice on it stands over the line since, where the
// floor, once a voice breaks the pause of the new line, falls back to the quieter line still
// within its reach (an echo 0.5 s into a -55 dBFS line after a pause of hiss at -63 dBFS stood
// 8 dB further over that floor, as far over it as a caller). A line wandering less is one line.
constexpr float kLineRiseDb = 6;
// A frame this far over the floor is sound, not the line's noise swelling.
constexpr float kSoundDb = 9;
// A voiced frame this far over the floor is sound too: a quiet word's fading vowel on a line of
// hiss. Nearer the floor a window's periodicity says nothing.
constexpr float kVoicedDb = 6;
// A frame within this of the floor is the line's: the lead kept before the first word, the
// quiet copied into digital zeros.
constexpr float kLineDb = 6;
// What comes on over digital silence is the line coming on once this many of its frames in a row
// hold within this of one another, as a line's noise does: a burst or a cough after the words
// dies away faster, and is a sound.
constexpr int kSteadyLineFrames = 5;
constexpr float kSteadyLineDb = 3;
// A window (64 ms) is voiced when the band's autocorrelation at a pitch lag is this high, as a
// vowel's is and no noise's, click's or breath's.
constexpr float kVoicedPeriodicity = 0.45f;
// A window with this share of its power in one or two sinusoids is pure, as a beep is.
constexpr float kPureShare = 0.95f;
// A tone or key press holds this many frames in a row that the tone detector took for one: a
// flat voice's vowel, as pure as a beep, may hold one or two.
constexpr int kToneRunFrames = 3;
// Where the tone detector's verdicts fall (its geometry, no threshold): it takes a frame for a
// tone once the windows that end with it and eight frames before it hold the same, so the
// kToneBeforeFrames before the first such frame hold the tone's start and the kToneAfterFrames
// after the last its end; a frame's tone verdict is final kToneBeforeFrames later. Each 64 ms
// window holds kHalfWindowFrames on either side of the frame it is centred on, which is as many
// before the frame it ends with.
constexpr int kToneBeforeFrames = 16;
constexpr int kToneAfterFrames = 2;
constexpr int kHalfWindowFrames = 3;
// A steady "tone" of two sinusoids that are both multiples of one pitch this high or higher,
// each within this share, is a vowel held flat: two harmonics of a voice's pitch. A line's two
// tones are multiples of a lower pitch only (dial 350 + 440 Hz of 87.5 Hz or less, ringback
// 440 + 480 Hz of 40 Hz, busy 480 + 620 Hz of 68.6 Hz).
constexpr float kVowelPitchHz = 100;
constexpr float kHarmonicDrift = 0.01f;
// A key's two tones hold their frequencies, as the detector estimates them, to well within this
// share over the frames that make it a key press; the partials of a vowel whose pitch falls or
// rises, which the detector may take for a row and a column tone, move further.
constexpr float kKeyGlide = 0.005f;
// Sound held this long, kSoundDb over the line before it and nearly all voiced (this share of its
// frames), with no frame kSyllableDipDb under the loudest of the kSyllableDipFrames before it,
// is music on hold, a line's sound as a tone is: a voice falls between its syllables several
// times a second, music never falls silent between its notes. (The floor rises into music held
// longer than it: the sound is judged against the line before it.)
constexpr int kHeldFrames = 120;
constexpr float kHeldVoicedShare = 0.9f;
constexpr float kSyllableDipDb = 10;
constexpr int kSyllableDipFrames = 20;

// -- What a sound is (a stretch of sound frames)
// A word's first consonant may stand apart from its vowel by a dip this long: sounds closer than
// this are one.
constexpr int kDipFrames = 8;
// A sound with this many voiced frames within kVoiceUnderPeakDb of its loudest is a voice's; a
// line rings on after a click, far fainter than it, and a swell of hiss may hold one or two.
constexpr int kSoundVoicedFrames = 3;
constexpr float kVoiceUnderPeakDb = 20;
// The sound in progress is a word as it goes, before it is over, once this many of its frames
// are voiced over the floor: as many as make a finished sound a voice's (kSoundVoicedFrames),
// so that what a call heard as it went and what it finds in hindsight agree.
constexpr int kWordVoicedFrames = 3;
// A call holds a voice once this many of its frames are voiced over the floor: a codec and the
// noise may smear every vowel of a call, and a swell of hiss holds one or two.
constexpr int kCallVoicedFrames = 3;
// The voice nearest a sound (for its consonant) is this many voiced frames in a row: a window of
// a noise may be periodic once or twice by chance.
constexpr int kVoiceRunFrames = 3;
// The line kept next to a sound of the line reaches to a voice as a consonant's does (a word's
// vowel), not to a stray periodic window or two of the line. A longer run would find no other
// vowel: the search stops at the word before, and a sound with kSoundVoicedFrames voiced frames
// is a word of its own.
constexpr int kKeptVoiceRunFrames = kVoiceRunFrames;
// A sound changes class (a tone's, a thud's, the rest) only where the new class lasts this many
// frames: a closure's voice bar may hold a frame or two as low as a thud.
constexpr int kClassRunFrames = 3;
// A voiced window counts for a sound over a frame this far over the floor: a faint vowel under a
// noisy line's noise, a word's voice fading after its last sound (for the trailing silence, on a
// floor the words raised); a window over the line's own level may only hold a neighbour's voice
// or a thud's onset.
constexpr float kFaintVoiceDb = 3;
// An unvoiced sound this close to a voice, before it or after it, is that voice's consonant: a
// syllable's first or its last (a quiet caller's final burst, apart from the vowel on a noisy line).
constexpr int kConsonantFrames = 15;
// How far a sound's voice is looked for: a run of kVoiceRunFrames starting within kConsonantFrames
// of it. A sound in progress with no sound after it for longer is over, what it is known.
constexpr int kVoiceReachFrames = kConsonantFrames + kVoiceRunFrames;
// A word's voice fades after its last sound for a syllable at most: a voiced sound longer after
// it is the line's, and the trailing silence counts from it.
constexpr int kFadingVoiceFrames = 15;
// A word that music on hold followed without a pause stays a word up to the music when its sound
// started more than a syllable before the music did; one that started within a syllable of it is
// the music's own start.
constexpr int kWordBeforeMusicFrames = 15;
// A frame of the line is the line's own for the floor only with no voice within a syllable of it
// on either side: a word's consonants and fading vowel stand that close to its voice.
constexpr int kLineFromVoiceFrames = 15;
// A sound that takes this long to reach its loudest swells, as a voice and a breath do; a click,
// a knock, a key press or a cough's burst is loudest at once. As many faint frames in a row at
// the call's end are the next word's consonant rising, which the trailing silence stops at; a
// pause's spikes are shorter.
constexpr int kSwellFrames = 3;
// A swelling unvoiced sound within this of the call's loudest voice is a vowel that a codec and
// the noise smeared; a breath stands 10 dB or more under the caller.
constexpr float kSmearedVowelDb = 8;
// In a call without a voice (fewer than kCallVoicedFrames voiced frames), where such a vowel is
// measured against the call's loudest frame, maybe its own, it stands this far over the floor
// too, as a caller does over any line; a swell of the line's hiss fainter than this is the line's.
// On a line whose quiet is digital zeros there is no noise to smear a vowel into: an unvoiced
// swell there (a faint hiss, the line let through by a gateway between its zeros) is no vowel.
constexpr float kSmearedOverDb = 15;
// A sound with this share of its power under kLowCornerHz, which the telephone band's voice never
// has, standing kThudOverDb or more over the floor is a thud or a knock on the desk, however
// periodic its low sine and however near a word; a rumble of the line swells less. The band's
// lower edge is the corner.
constexpr double kLowCornerHz = 300;
constexpr float kLowShare = 0.7f;
constexpr float kThudOverDb = 30;
// The line's rumble swelling (brown noise, a car's or a machine's) is no sound where the floor
// stands on the line's own frames: a rumble's 10 ms frames swing with its slow wave, a frame or a
// few at a time 9-18 dB over its floor with 70-100% of their power under kLowCornerHz. A frame is
// such a swell with a thud's share of its power under the corner, standing less over the floor
// than a thud does: a voice's unvoiced frames hold less of their power that low (of a clean line's
// word frames, those that held as much stood within 6 dB of the floor). Before the line has been
// heard (a floor on speech or zeros) a swell is not told from a sound of the line: a rumble loud
// from the call's start stays one.
constexpr float kRumbleLowShare = kLowShare;
// A window of a rumble may be periodic by chance: a periodic frame under a sound's level
// (kSoundDb) is a swell too with this share of its power under the corner, more than a voice's
// hum holds, however low its pitch (a nasal's of 140 Hz 0.68; a filler's at a pitch of 50 Hz,
// periodic by its harmonics in the band, 0.75), where a rumble's periodic frames held 0.97-1.
constexpr float kRumbleVoicedLowShare = 0.9f;
// A sound of the line in the trailing silence after a word that comes within this of the
// caller's loudest voice (a knock, a cough into the mouthpiece) holds the end as a key press
// does: the caller may speak again after it. A breath stands further under the caller, and so
// does the line's noise standing out a frame or two.
constexpr float kHoldingUnderVoiceDb = 10;
// A sound of which this share of frames are line tones or key presses is one.
constexpr float kToneShare = 0.5f;
// A pure sound this long, steady within this, is a beep, however short for the tone detector:
// this share of its frames but the first and last pure (a frame of a beep's window may hold its
// ramp or the line).
constexpr int kBeepFrames = 8;
constexpr float kBeepSteadyDb = 1;
constexpr float kBeepPureShare = 0.75f;

// -- Other voices under the call (babble, a television)
// The line is other voices when this share of its frames at the floor is voiced; then a sound is
// only what stands kVoicesOverDb over the loudest the voices reach alone (in the quiet the
// utterance ends on), where the caller stands kCallerOverVoicesDb or more over them; elsewhere
// sound is judged against the floor alone: it is raised to kNotRaisedDb, under any frame.
constexpr float kVoicedLineShare = 0.5f;
constexpr float kVoicesOverDb = 2;
constexpr float kCallerOverVoicesDb = 11;
constexpr float kNotRaisedDb = -1000;
// A line of other voices is also one whose last second holds, after the caller's last word and
// its fading voice, this many voiced frames kFaintVoiceDb over the floor: one talker or a
// television going on after the caller, the line between its words unvoiced.
constexpr int kVoicesInQuietFrames = 10;
// In hindsight, the caller's last word is the last whose loudest frame stands less than this under
// the call's loudest voice, or one that follows such a word within a syllable (kFadingVoiceFrames:
// a laugh falling off, its last syllable 21.5 dB under): another voice going on after the caller,
// a far talker's words 18.6-24.6 dB under it and a television's 23-32, stands further under it.
constexpr float kCallersWordUnderDb = 18;
// On such a line the voices' loudest moments still stand over the raised level, a few frames at a
// time and little over it (a far talker's 1-3 frames 0.1-1.8 dB over it, 16.6-22.4 dB under the
// caller's loudest voice; a television's 3-8 frames 0.5-3.2 dB over it, 18.9-29.3 dB under the
// caller): a word shorter than this, reaching less than this over the raised level and standing
// this far under the caller, further than a pause's worth of line (kKeptLineFrames) from every
// other word, is theirs. A caller's word stands over the voices with its whole body (a quiet first
// word 16 dB under the rest 44 frames) or further (a first word rising from 13 dB softer 4.5 dB
// over them), and a quiet last syllable, as short over them, stands nearer the caller (13 dB under).
constexpr int kVoicesPeakFrames = 10;
constexpr float kVoicesPeakOverDb = 4;
constexpr float kVoicesPeakUnderDb = 16;

// -- A voice before the caller (a prompt's echo, a word from the room, someone near the caller)
// A first voice no longer than this, from its first frame of a word to its last, whose loudest
// frame stands less than kBeforeCallerOverLineDb over the floor, may be another voice before the
// caller speaks (0.25-0.7 s of it, reverberant, 6-32 dB over a -55 dBFS line): the call listens
// kBeforeCallerWaitFrames longer after it than after the caller's words, for the caller, who
// answers 0.8-1.3 s after it. A caller stands further over the line, a quiet one on a quiet line
// too (-40 dBFS on -62 dBFS: 22 dB and more), and a first group of words lasts longer; a short
// answer on a noisy line (10-15 dB) may not, and its end waits as long.
constexpr int kBeforeCallerFrames = 100;
constexpr float kBeforeCallerOverLineDb = 20;
constexpr int kBeforeCallerWaitFrames = 100;
// A voice heard through a room rings on after its last sound: its tail, the frames after its last
// frame kSoundDb over the floor that still stand kFaintVoiceDb over it, lasts kRingFrames or more.
// Such a voice may stand up to kRingingOverLineDb over the line and still be another voice before
// the caller: an echo after a pause of hiss stands 20-28 dB over the floor the hiss left. Of the
// voices standing 20-30 dB over the line and 18 dB or more under the caller, an echo more than
// 0.8 s before the caller rang on 0-10 frames, 5 of 13 of them 4 or more; a caller's quieter
// first words 0-9 frames, 7 of 79 of them 4 or more, none of those more than 0.8 s before the rest.
constexpr int kRingFrames = 4;
constexpr float kRingingOverLineDb = 30;
// Once a voice came after it, such a voice that ended more than this before the next word and
// stands kBeforeCallerUnderDb or more under the call's loudest voice is not the caller's and is
// left out of what is recognised: a prompt's echo or a word from the room stands 20-35 dB under
// the caller (its loudest frame 15-37 dB under theirs), ending 0.8-1.3 s before the caller; a
// caller's own first words 10-26 dB quieter than the rest follow them within 0.86 s, most of them
// within 0.8 s, and those further before the rest stood 20 dB or more over the line.
constexpr int kBeforeCallerGapFrames = 80;
constexpr float kBeforeCallerUnderDb = 18;
// Such a voice whose loudest frame stands this far under the caller's loudest voice is another's
// once it ended more than kFarBeforeCallerGapFrames before the next word: a far word in the room
// 35 dB under the caller, ringing on, may end 0.8 s before them; a caller's own first words
// standing 33-39 dB under the rest (a consonant or a fragment of a word barely over the line)
// followed within 0.42 s, and those 0.6-0.84 s before the rest stood at most 30.4 dB under it.
constexpr float kFarUnderCallerDb = 33;
constexpr int kFarBeforeCallerGapFrames = 60;

// -- What is recognised
// Before the first word, at least this much of pause is left out; less, and the call is
// recognised from its start.
constexpr int kPauseFrames = 50;
// The lead kept before the first word, as the calls of training start: a fifth of a second of a
// faint line (with a tenth, a slow or soft first consonant came out as another), up to 0.4 s of a
// noisy line's noise, which stands within kNoisyLineDb of the loudest.
constexpr int kLeadFrames = 20;
// A soft first consonant stands only a few dB over the line, where no frame is faint: the lead,
// a noisy line's then, counts from where the frames before the word, within kLeadFrames of it,
// stand this much over the level the line's own frames stay under kOnsetLineShare of the time
// (three times in four), by kOnsetExcessDb summed over them; a frame of the line's noise
// swelling reaches neither.
constexpr float kOnsetLineShare = 0.75f;
constexpr float kOnsetOverLineDb = 0.5f;
constexpr float kOnsetExcessDb = 3;
constexpr int kNoisyLeadFrames = 40;
constexpr float kNoisyLineDb = 30;
// A fricative's or an affricate's hiss may hide in the swing of a line whose noise lies low (a
// coloured line's frames swing by 10 dB) however little it stands under the line: its band over
// kHissCornerHz, where a vowel's strong partials and a low noise hardly reach, shows it. Measured
// there against the same quantile of the line's frames, frames standing kHissOverLineDb over it
// by kHissExcessDb summed over them are such a consonant, and the lead, a noisy line's, counts
// from them: a first "칠" 14 dB softer stood there 2-5 dB over the line for 90 ms (14.5 dB summed).
// Before first words with no such consonant, the frames of a line of white or coloured noise
// summed 8 dB at most; more only a first word rising from 18 dB under (17 dB) and a voice before
// the caller (19 dB).
constexpr double kHissCornerHz = 2500;
constexpr float kHissOverLineDb = 2;
constexpr float kHissExcessDb = 10;
// An event is left out with its edges that stand over the line, and so is the line around it
// beyond this on either side, as much as a pause between words holds: with 0.15 s, the words
// after a beep or a breath between them, their pause cut short, came out as others.
constexpr int kKeptLineFrames = 25;
// A call with fewer sound frames of words holds no word.
constexpr int kWordFrames = 10;

// -- Digital zeros
// Exact zeros this long (samples) are no line's noise, which crosses zero but never rests there.
constexpr int kShortestZerosSamples = 160;
// A stretch of the line's own to fill zeros with: this many frames at least, within kLineDb of
// the floor, unvoiced, where the line is not silent.
constexpr int kShortestLineFrames = 5;
// A stretch whose first kShortestLineFrames stand more than this over its last is a sound dying
// away, not the line's quiet: a line's own noise holds its level within less, where a thud's ring
// falls 5 dB in a tenth of a second.
constexpr float kDyingAwayDb = 4;
// Zeros after the call's first audio that is not zeros, in a run shorter than a pause between words
// (kKeptLineFrames), are a hole in the audio, a lost datagram or a burst of them, a jitter buffer's gap: no floor
// counts them, wherever they fall. A gateway's silence between words lasts longer.
constexpr int kLongestHoleFrames = kKeptLineFrames;

}  // namespace endpoint

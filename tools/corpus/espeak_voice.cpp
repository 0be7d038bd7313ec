// Speech from espeak-ng's Korean voice with the start of every phoneme in the audio, the
// source of the training corpus and of the lexicon (both taken from the same phoneme events).
#include "espeak_voice.h"

#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <filesystem>

namespace {

int sampleRate = 0;
std::string currentVariant;
const char* dataPath = nullptr;

struct Collector {
  std::vector<short>* audio;
  std::vector<PhoneEvent>* phones;
};

// Events carry their sample position counted over the whole synthesis, so the audio collected
// so far is the offset only for the first chunk; the event's own count is used instead.
int collect(short* wav, int count, espeak_EVENT* events) {
  Collector* c = static_cast<Collector*>(events->user_data);
  for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    if (e->type != espeakEVENT_PHONEME) continue;
    char name[sizeof(e->id.string) + 1] = {0};
    for (size_t i = 0; i < sizeof(e->id.string) && e->id.string[i]; ++i) name[i] = e->id.string[i];
    c->phones->push_back({name, (long)e->audio_position * sampleRate / 1000});
  }
  if (wav && count > 0) c->audio->insert(c->audio->end(), wav, wav + count);
  return 0;
}

}  // namespace

int openEspeakVoice() {
  if (sampleRate > 0) return 0;
  int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_PHONEME_EVENTS);
  if (rate <= 0) {
    fprintf(stderr, "openEspeakVoice: espeak-ng does not start\n");
    return -1;
  }
  if (espeak_SetVoiceByName("ko") != EE_OK) {
    fprintf(stderr, "openEspeakVoice: espeak-ng has no Korean voice (ko)\n");
    return -1;
  }
  espeak_SetSynthCallback(collect);
  espeak_Info(&dataPath);
  sampleRate = rate;
  return 0;
}

int getEspeakSampleRate() { return sampleRate; }

bool hasEspeakVariant(const std::string& variant) {
  if (openEspeakVoice() < 0 || !dataPath || variant.empty() || variant.find('/') != std::string::npos) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(std::string(dataPath) + "/voices/!v/" + variant, error);
}

int synthEspeakVoice(const std::string& text, const VoiceSettings& voice, std::vector<short>* audio,
                     std::vector<PhoneEvent>* phones) {
  if (openEspeakVoice() < 0) return -1;
  if (voice.variant != currentVariant) {
    std::string name = voice.variant.empty() ? "ko" : "ko+" + voice.variant;
    if (espeak_SetVoiceByName(name.c_str()) != EE_OK) {
      fprintf(stderr, "synthEspeakVoice: espeak-ng has no voice %s\n", name.c_str());
      return -1;
    }
    currentVariant = voice.variant;
  }
  espeak_SetParameter(espeakRATE, voice.rate, 0);
  espeak_SetParameter(espeakPITCH, voice.pitch, 0);
  espeak_SetParameter(espeakWORDGAP, voice.wordGap, 0);
  audio->clear();
  phones->clear();
  Collector c{audio, phones};
  if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &c) != EE_OK ||
      espeak_Synchronize() != EE_OK) {
    fprintf(stderr, "synthEspeakVoice: espeak-ng cannot speak \"%s\"\n", text.c_str());
    return -1;
  }
  return 0;
}

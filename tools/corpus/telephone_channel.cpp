// The telephone channel of the synthetic corpus: G.711 or GSM full-rate coding of the line,
// background noise of several kinds, and noise levels set against the power of the speech alone.
#include "telephone_channel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>

#include <gsm.h>

namespace {

// Nearest whole multiple of 1/step of a sample, halves rounded up, held in [lo, hi].
int reduce(int sample, int step, int lo, int hi) {
  int v = (int)std::floor(sample / (double)step + 0.5);
  return std::max(lo, std::min(hi, v));
}

// The segment of a magnitude: the first whose top (first top << segment) holds it, 8 above all.
int segmentOf(int magnitude, int firstTop) {
  int seg = 0;
  while (seg < 8 && magnitude > ((firstTop + 1) << seg) - 1) ++seg;
  return seg;
}

const int kMuBias = 33;    // added to the 14-bit magnitude, so that the segments double exactly
const int kMuClip = 8159;  // largest 14-bit magnitude the law codes
const int kGsmFrame = 160;  // samples a GSM full-rate frame codes into 33 bytes

struct GsmCloser {
  void operator()(gsm coder) const { gsm_destroy(coder); }
};
using GsmCoder = std::unique_ptr<std::remove_pointer_t<gsm>, GsmCloser>;

// The sending phone's coder and the far end's decoder, each with the state of its own side.
void passGsm(std::vector<short>* audio) {
  GsmCoder coder(gsm_create()), decoder(gsm_create());
  if (!coder || !decoder) throw std::bad_alloc();
  gsm_signal frame[kGsmFrame];
  gsm_frame bits;
  for (size_t at = 0; at < audio->size(); at += kGsmFrame) {
    size_t n = std::min(audio->size() - at, (size_t)kGsmFrame);
    std::fill(std::copy(audio->begin() + at, audio->begin() + at + n, frame), frame + kGsmFrame, 0);
    gsm_encode(coder.get(), frame, bits);
    gsm_decode(decoder.get(), bits, frame);
    std::copy(frame, frame + n, audio->begin() + at);
  }
}

}  // namespace

const char* codecName(Codec codec) {
  return codec == Codec::mulaw ? "mulaw" : codec == Codec::alaw ? "alaw" : codec == Codec::gsm ? "gsm" : "none";
}

const char* noiseName(NoiseKind kind) {
  switch (kind) {
    case NoiseKind::white: return "white";
    case NoiseKind::coloured: return "coloured";
    case NoiseKind::babble: return "babble";
    case NoiseKind::rumble: return "rumble";
    default: return "none";
  }
}

NoiseKind noiseKindOf(const std::string& name) {
  for (NoiseKind k : {NoiseKind::white, NoiseKind::coloured, NoiseKind::babble, NoiseKind::rumble})
    if (name == noiseName(k)) return k;
  return NoiseKind::none;
}

// Sign bit set for positive samples; segment in bits 4-6, step in bits 0-3; all bits inverted.
unsigned char encodeMuLaw(int sample) {
  int v = reduce(sample, 4, -8192, 8191);
  int mask = v < 0 ? 0x7F : 0xFF;
  v = std::min(std::abs(v), kMuClip) + kMuBias;
  int seg = segmentOf(v, 0x3F);
  if (seg >= 8) return (unsigned char)(0x7F ^ mask);
  return (unsigned char)(((seg << 4) | ((v >> (seg + 1)) & 0xF)) ^ mask);
}

short decodeMuLaw(unsigned char code) {
  int c = ~code & 0xFF;
  int t = (((c & 0xF) << 3) + 4 * kMuBias) << ((c >> 4) & 7);
  return (short)((c & 0x80) ? 4 * kMuBias - t : t - 4 * kMuBias);
}

// Sign bit set for positive samples; segment in bits 4-6, step in bits 0-3; even bits inverted.
unsigned char encodeALaw(int sample) {
  int v = reduce(sample, 8, -4096, 4095);
  int mask = 0xD5;
  if (v < 0) {
    mask = 0x55;
    v = -v - 1;
  }
  int seg = segmentOf(v, 0x1F);
  if (seg >= 8) return (unsigned char)(0x7F ^ mask);
  int step = seg < 2 ? (v >> 1) & 0xF : (v >> seg) & 0xF;
  return (unsigned char)(((seg << 4) | step) ^ mask);
}

short decodeALaw(unsigned char code) {
  int c = code ^ 0x55;
  int t = (c & 0xF) << 4, seg = (c >> 4) & 7;
  if (seg == 0)
    t += 8;
  else
    t = (t + 0x108) << (seg - 1);
  return (short)((c & 0x80) ? t : -t);
}

void passCodec(Codec codec, std::vector<short>* audio) {
  if (codec == Codec::mulaw)
    for (short& s : *audio) s = decodeMuLaw(encodeMuLaw(s));
  else if (codec == Codec::alaw)
    for (short& s : *audio) s = decodeALaw(encodeALaw(s));
  else if (codec == Codec::gsm)
    passGsm(audio);
}

double powerOver(const std::vector<float>& signal, const std::vector<Span>& spans) {
  double sum = 0;
  long count = 0;
  for (const Span& s : spans)
    for (long i = std::max(0L, s.start); i < std::min((long)signal.size(), s.end); ++i, ++count)
      sum += (double)signal[i] * signal[i];
  return count ? sum / count : 0.0;
}

std::vector<float> whiteNoise(long samples, Draw& draw) {
  std::vector<float> noise(samples);
  for (float& v : noise) v = (float)draw.gauss();
  return noise;
}

std::vector<float> colouredNoise(long samples, Draw& draw) {
  std::vector<float> noise(samples);
  double b0 = 0, b1 = 0, b2 = 0;
  for (float& v : noise) {
    double white = draw.gauss();
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    v = (float)(b0 + b1 + b2 + white * 0.1848);
  }
  return noise;
}

std::vector<float> rumbleNoise(long samples, Draw& draw) {
  std::vector<float> noise(samples);
  double level = 0;
  for (float& v : noise) v = (float)(level = 0.995 * level + draw.gauss());
  return noise;
}

std::vector<float> babbleNoise(long samples, const std::vector<std::vector<float>>& talkers, Draw& draw) {
  std::vector<float> noise(samples, 0.0f);
  std::vector<Span> whole(1);
  for (const std::vector<float>& talker : talkers) {
    long n = (long)talker.size();
    whole[0] = {0, n};
    double power = powerOver(talker, whole);
    long at = draw.below((int)std::max(1L, n));
    if (power <= 0) continue;
    float gain = (float)(1 / std::sqrt(power));
    for (long i = 0; i < samples; ++i) noise[i] += gain * talker[(at + i) % n];
  }
  return noise;
}

void addNoiseAtSnr(std::vector<float>* signal, const std::vector<float>& noise, const std::vector<Span>& speech,
                   double snrDb, double speechPower) {
  double noisePower = powerOver(noise, speech);
  if (noisePower <= 0) return;
  if (speechPower < 0) speechPower = powerOver(*signal, speech);
  double gain = std::sqrt(speechPower / noisePower / std::pow(10.0, snrDb / 10));
  for (size_t i = 0; i < signal->size() && i < noise.size(); ++i) (*signal)[i] += (float)(gain * noise[i]);
}

void addNoiseAtLevel(std::vector<float>* signal, const std::vector<float>& noise, double dbfs) {
  std::vector<Span> whole{{0, (long)signal->size()}};
  double noisePower = powerOver(noise, whole);
  if (noisePower <= 0) return;
  double gain = 32768 * std::pow(10.0, dbfs / 20) / std::sqrt(noisePower);
  for (size_t i = 0; i < signal->size() && i < noise.size(); ++i) (*signal)[i] += (float)(gain * noise[i]);
}

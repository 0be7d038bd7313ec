// Sounds made of speech: the texts they say, and the speech cut, stretched, looped and played
// through a loudspeaker.
#include "speech_sounds.h"

#include <algorithm>
#include <cmath>

#include "band_resample.h"

namespace {

const double kRate = 8000;

const std::vector<Filler> kFillers = {{"음", "um"}, {"어", "eo"}, {"아", "a"}, {"그", "geu"}, {"저", "jeo"}};

// A prompt's last words, a greeting, a word to someone near: what a voice says before the caller.
const std::vector<std::string> kFaintTrain = {"여보세요", "네 말씀하세요", "잠시만 기다려 주십시오",
                                              "번호를 눌러 주십시오", "엄마 전화 왔어"};
const std::vector<std::string> kFaintTest = {"여보세요 네", "상담원을 연결해 드리겠습니다", "감사합니다",
                                             "말씀해 주세요", "누구세요"};

const std::vector<std::string> kRoomTrain = {
    "오늘 날씨가 정말 좋네요 산책이라도 갈까요", "내일 아침에 회의가 있어서 일찍 나가야 해요",
    "아이들이 학교에서 돌아올 시간이 다 됐어요", "시장에 가서 과일하고 채소 좀 사 올게요",
    "주말에 부모님 댁에 가기로 했는데 비가 온대요"};
const std::vector<std::string> kRoomTest = {
    "저녁은 뭘 먹을까 고민이네요 국수 어때요", "버스가 너무 늦게 와서 오늘도 지각했어요",
    "그 영화 정말 재미있었어요 다음에 또 보러 가요", "창문 좀 닫아 줄래요 바람이 많이 불어요",
    "동생이 이번 달에 이사를 한다고 연락이 왔어요"};

const std::vector<Broadcast> kBroadcastTrain = {
    {"en-gb",
     {"Good evening, here is the news.", "Heavy rain is expected across the north of the country tonight.",
      "The government has announced new funding for local hospitals and schools.",
      "In sport, the home team won their third match in a row."}},
    {"de",
     {"Guten Abend, meine Damen und Herren.", "Die Bundesregierung hat heute einen neuen Plan vorgestellt.",
      "Am Wochenende wird es im Süden sonnig und warm.", "Der Verkehr auf den Autobahnen bleibt dicht."}},
    {"es",
     {"Buenas noches, estas son las noticias.", "El tráfico en la capital ha sido muy intenso esta mañana.",
      "Mañana se esperan lluvias en toda la costa.", "El equipo local ganó el partido por dos goles."}},
    {"ja",
     {"こんばんは、ニュースの じかんです。", "あしたは ぜんこくてきに あめが ふるでしょう。",
      "とうきょうの でんしゃは いつもどおり うごいています。", "つぎは スポーツの ニュースです。"}},
    {"ru",
     {"Добрый вечер, в эфире новости.", "Завтра в столице ожидается сильный снег.",
      "Правительство обсудило новый бюджет на следующий год.", "А теперь о погоде на выходные."}},
    {"id",
     {"Selamat malam, inilah berita hari ini.", "Hujan deras diperkirakan turun di ibu kota besok pagi.",
      "Pemerintah mengumumkan rencana baru untuk sekolah.", "Pertandingan semalam berakhir dengan skor dua satu."}},
};
const std::vector<Broadcast> kBroadcastTest = {
    {"en-us",
     {"Welcome back to the morning show.", "Traffic is moving slowly on the main bridge into the city.",
      "Stocks closed higher today after a quiet week of trading.", "Stay with us for the weather after the break."}},
    {"fr-fr",
     {"Bonsoir et bienvenue dans notre journal.", "Le président a rencontré les maires des grandes villes.",
      "Demain, le temps sera nuageux sur le nord du pays.", "Place maintenant au football et aux résultats du soir."}},
    {"it",
     {"Buonasera, ecco le notizie del giorno.", "Il traffico sulle strade del centro è molto lento.",
      "Domani il tempo sarà bello in tutta la penisola.", "La squadra di casa ha vinto la partita di ieri."}},
    {"pt",
     {"Boa noite, começa agora o nosso jornal.", "O trânsito na cidade está muito lento esta tarde.",
      "Amanhã vai chover em quase todo o país.", "O clube venceu o jogo por três a um."}},
    {"pl",
     {"Dobry wieczór, oto najnowsze wiadomości.", "Jutro w całym kraju będzie padał deszcz.",
      "Rząd przedstawił nowy plan dla szkół i szpitali.", "A teraz sport i wyniki wczorajszych meczów."}},
    {"cmn-latn-pinyin",
     {"da4 jia1 wan3 shang4 hao3, huan1 ying2 shou1 kan4 xin1 wen2.",
      "ming2 tian1 bei3 fang1 you3 da4 yu3, qing3 zhu4 yi4 an1 quan2.",
      "jin1 tian1 cheng2 shi4 de5 jiao1 tong1 fei1 chang2 yong1 ji3.", "xia4 mian4 shi4 ti3 yu4 xin1 wen2."}},
};

long frameOf(int rate) { return std::max(1, rate / 100); }

// Raised-cosine fades at the ends of the audio, over `in` and `out` samples.
void fade(Audio* audio, long in, long out) {
  long n = (long)audio->size();
  for (long i = 0; i < n; ++i) {
    double g = 1;
    if (i < in) g *= 0.5 - 0.5 * std::cos(M_PI * i / in);
    if (n - 1 - i < out) g *= 0.5 - 0.5 * std::cos(M_PI * (n - 1 - i) / out);
    (*audio)[i] = (float)((*audio)[i] * g);
  }
}

// The speech's samples [start, end) in the telephone band, heard at rate / stretch (whole hundreds,
// which keep the resampler's table of phases small).
Audio banded(const Spoken& s, long start, long end, double stretch) {
  std::vector<short> piece(s.pcm.begin() + std::max(0L, start), s.pcm.begin() + std::min((long)s.pcm.size(), end));
  int rate = (int)std::lround(s.rate / stretch / 100) * 100;
  return toTelephoneBand(piece, std::max(100, rate));
}

}  // namespace

const std::vector<Filler>& fillers() { return kFillers; }
const std::vector<std::string>& faintWords(bool test) { return test ? kFaintTest : kFaintTrain; }
const std::vector<std::string>& roomSentences(bool test) { return test ? kRoomTest : kRoomTrain; }
const std::vector<Broadcast>& broadcasts(bool test) { return test ? kBroadcastTest : kBroadcastTrain; }

SoundSpan soundSpanOf(const Spoken& s) {
  long frame = frameOf(s.rate), frames = (long)s.pcm.size() / frame;
  std::vector<double> power(frames, 0.0);
  double loudest = 0;
  for (long f = 0; f < frames; ++f) {
    for (long i = f * frame; i < (f + 1) * frame; ++i) power[f] += (double)s.pcm[i] * s.pcm[i];
    loudest = std::max(loudest, power[f]);
  }
  SoundSpan span;
  if (loudest <= 0) return span;
  long first = -1, last = -1;
  for (long f = 0; f < frames; ++f)
    if (power[f] >= loudest * std::pow(10.0, -35 / 10.0)) last = f, first = first < 0 ? f : first;
  span.start = first * frame;
  span.end = (last + 1) * frame;
  return span;
}

Audio drawnOut(const Spoken& s, double seconds) {
  SoundSpan span = soundSpanOf(s);
  double length = (span.end - span.start) / (double)std::max(1, s.rate);
  double stretch = length > 0 ? std::min(1.4, std::max(0.7, seconds / length)) : 1;
  Audio audio = banded(s, span.start, span.end, stretch);
  long most = std::lround(seconds * kRate);
  if ((long)audio.size() > most) audio.resize(most);
  fade(&audio, std::lround(0.005 * kRate), std::lround(0.04 * kRate));
  return audio;
}

Audio tailOf(const Spoken& s, double seconds) {
  SoundSpan span = soundSpanOf(s);
  long start = std::max(span.start, span.end - std::lround(seconds * s.rate));
  Audio audio = banded(s, start, span.end, 1);
  fade(&audio, std::lround(0.015 * kRate), std::lround(0.005 * kRate));
  return audio;
}

Audio runningSpeech(const Spoken& s, long samples, long from, double offset) {
  Audio speech = banded(s, 0, (long)s.pcm.size(), 1), audio(std::max(0L, samples), 0.0f);
  long n = (long)speech.size(), rise = std::lround(0.05 * kRate);
  if (n == 0) return audio;
  long at = (long)(offset * n) % n;
  for (long i = std::max(0L, from); i < samples; ++i) {
    double g = i - from < rise ? 0.5 - 0.5 * std::cos(M_PI * (i - from) / rise) : 1.0;
    audio[i] = (float)(g * speech[(at + i - from) % n]);
  }
  return audio;
}

Audio loudspeaker(const Audio& audio, double hz) {
  // Two one-pole high-passes at 300 Hz, then the cone's resonance (a two-pole filter of bandwidth
  // 0.7 hz) over the rest.
  const double a = std::exp(-2 * M_PI * 300 / kRate);
  double c = -std::exp(-2 * M_PI * 0.7 * hz / kRate), b = 2 * std::exp(-M_PI * 0.7 * hz / kRate) * std::cos(2 * M_PI * hz / kRate);
  double low1 = 0, low2 = 0, y1 = 0, y2 = 0;
  Audio out(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    low1 = a * low1 + (1 - a) * audio[i];
    double high = audio[i] - low1;
    low2 = a * low2 + (1 - a) * high;
    high -= low2;
    double y = (1 - b - c) * high + b * y1 + c * y2;
    y2 = y1;
    y1 = y;
    out[i] = (float)(0.5 * high + y);
  }
  return out;
}

double voiceRms(const Audio& audio) {
  const long frame = 80;
  std::vector<double> power;
  for (long start = 0; start + frame <= (long)audio.size(); start += frame) {
    double sum = 0;
    for (long i = start; i < start + frame; ++i) sum += (double)audio[i] * audio[i];
    power.push_back(sum / frame);
  }
  double loudest = power.empty() ? 0 : *std::max_element(power.begin(), power.end()), sum = 0;
  long count = 0;
  for (double p : power)
    if (p > 0 && p >= loudest * 1e-3) sum += p, ++count;
  return count ? std::sqrt(sum / count) : 0;
}

// Runs feature frames through a mini-batch scorer the way the decoder does and prints, per frame,
// the best output and its score: a raw float32 feature file (frames of the network's input size)
// or seeded random frames.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PomkDeepNNetRun.h"
#include "libvoreldnn2.h"

namespace {

const char* kUsage =
    "usage: dnn_forward --model PREFIX [--norm FILE] [--prior FILE] [--batch N] [--weight W]\n"
    "                   (--features FILE | --random N [--seed S])\n"
    "  reads PREFIX.bin; FILE of --features holds float32 frames of the network's input size.\n"
    "  Prints one line per frame: index, best output, its score.\n";

struct Options {
  std::string model, norm, prior, features;
  int batch = 128, random = 0;
  float weight = 0.8f;
  unsigned seed = 1;
};

bool parseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--model") o->model = value;
    else if (key == "--norm") o->norm = value;
    else if (key == "--prior") o->prior = value;
    else if (key == "--features") o->features = value;
    else if (key == "--batch") o->batch = atoi(value.c_str());
    else if (key == "--weight") o->weight = strtof(value.c_str(), nullptr);
    else if (key == "--random") o->random = atoi(value.c_str());
    else if (key == "--seed") o->seed = (unsigned)strtoul(value.c_str(), nullptr, 10);
    else return false;
  }
  return argc % 2 == 1 && !o->model.empty() && o->batch >= 1 && (o->features.empty() != (o->random <= 0));
}

// Frames of the file, or -1 when it cannot be read or does not hold whole frames.
int readFrames(const std::string& path, int dim, std::vector<float>* frames) {
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) {
    fprintf(stderr, "dnn_forward: cannot open %s\n", path.c_str());
    return -1;
  }
  std::vector<float> chunk(dim);
  int n = 0;
  size_t got;
  while ((got = fread(chunk.data(), sizeof(float), dim, fp)) == (size_t)dim) {
    frames->insert(frames->end(), chunk.begin(), chunk.end());
    n++;
  }
  fclose(fp);
  if (got != 0) {
    fprintf(stderr, "dnn_forward: %s does not hold whole frames of %d floats\n", path.c_str(), dim);
    return -1;
  }
  return n;
}

const char* optional(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, &o)) {
    fputs(kUsage, stderr);
    return 2;
  }
  DNN2* h = createDNN2Ext(0, 0, o.model.c_str(), optional(o.norm), optional(o.prior), o.batch, o.weight);
  if (!h) return 1;
  int dim = h->model->inCfg.numInputNode, nOut = GetNumOutNode();
  std::vector<float> frames;
  int n = o.random;
  if (n > 0) {
    frames.resize((size_t)n * dim);
    for (float& v : frames) v = (float)rand_r(&o.seed) / RAND_MAX * 4.0f - 2.0f;
  } else {
    n = readFrames(o.features, dim, &frames);
  }
  int rc = n < 0 ? 1 : 0;
  // The scorer reads whole mini-batches: the last one is padded with zero frames.
  frames.resize((size_t)(n + o.batch - 1) / o.batch * o.batch * dim, 0.0f);
  std::vector<float> scores(nOut);
  for (int t = 0; t < n; t++) {
    calcDNN2SetLogExt(t, h, dim, frames.data() + (size_t)t * dim, nOut, scores.data());
    int best = 0;
    for (int j = 1; j < nOut; j++)
      if (scores[j] > scores[best]) best = j;
    printf("%d %d %f\n", t, best, scores[best]);
  }
  freeDNN2(h);
  free(h);
  return rc;
}

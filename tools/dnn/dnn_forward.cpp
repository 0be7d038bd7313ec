// Runs feature frames through a mini-batch scorer the way the decoder does and prints, per frame,
// the best output and its score: a raw float32 feature file (frames of the network's input size)
// or seeded random frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nnet/PomkDeepNNetRun.h"
#include "libvoreldnn2.h"
#include "tool_options.h"

namespace {

const char* kTool = "dnn_forward";
const char* kUsage =
    "usage: dnn_forward --model PREFIX [--norm FILE] [--prior FILE] [--batch N] [--weight W]\n"
    "                   (--features FILE | --random N [--seed S])\n"
    "  reads PREFIX.bin; FILE of --features holds float32 frames of the network's input size.\n"
    "  N of --batch (default 128) and --random is a whole number from 1 to 1000000, W (default 0.8)\n"
    "  a number from 0 to 100, S (default 1) a whole number from 0 to 4294967295.\n"
    "  Prints one line per frame: index, best output, its score.\n";

struct Options {
  std::string model, norm, prior, features;
  int batch = 128, random = 0;
  float weight = 0.8f;
  unsigned seed = 1;
};

bool usage() {
  fputs(kUsage, stderr);
  return false;
}

// Reads the options; false after the usage, or after one line naming a bad value.
bool parseArgs(int argc, char** argv, Options* o) {
  bool taken = takeOptions(kTool, argc, argv, 1, [o](const std::string& key, const std::string& value) {
    if (key == "--model") o->model = value;
    else if (key == "--norm") o->norm = value;
    else if (key == "--prior") o->prior = value;
    else if (key == "--features") o->features = value;
    else if (key == "--batch") return wholeOption(kTool, key, value, 1, 1000000, &o->batch);
    else if (key == "--random") return wholeOption(kTool, key, value, 1, 1000000, &o->random);
    else if (key == "--weight") return numberOption(kTool, key, value, NumberRange().from(0).to(100), &o->weight);
    else if (key == "--seed") return wholeOption(kTool, key, value, 0, 4294967295, &o->seed);
    else return usage();
    return true;
  });
  return taken && ((!o->model.empty() && o->features.empty() != (o->random == 0)) || usage());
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
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  Options o;
  if (!parseArgs(argc, argv, &o)) return 2;
  DNN2* h = createDNN2Ext(0, 0, o.model.c_str(), optional(o.norm), optional(o.prior), o.batch, o.weight);
  if (!h) return 1;
  int dim = h->model->inCfg.numInputNode, nOut = GetNumOutNode();
  std::vector<float> frames;
  int n = o.random;
  if (n > 0) {
    frames.resize((size_t)n * dim);
    for (float& v : frames) v = (float)rand_r(&o.seed) / (float)RAND_MAX * 4.0f - 2.0f;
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

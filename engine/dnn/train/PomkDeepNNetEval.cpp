// Evaluation outputs of a network: recognised labels as a master label file and the output
// probabilities, per utterance.
#include <initializer_list>

#include "ops/PomkDNNFunc.h"
#include "nnet/PomkDeepNNetRun.h"

namespace {

FILE* fp_mlf = nullptr;
FILE* fp_prob = nullptr;

// Opens one output with its first line; false when it is named but cannot be created.
bool openOutput(FILE*& fp, const char* name, const char* firstLine) {
  if (!name) return true;
  if (!(fp = fopen(name, "w"))) {
    fprintf(stderr, "initDecodeResultDeepNNetModel: cannot create %s\n", name);
    return false;
  }
  fputs(firstLine, fp);
  return true;
}

void closeOutput(FILE*& fp) {
  if (fp) fclose(fp);
  fp = nullptr;
}

}  // namespace

int initDecodeResultDeepNNetModel(const _DNNUTTCFG* utt) {
  bool ok = openOutput(fp_mlf, utt->decMLFName, "#!MLF!#\n") && openOutput(fp_prob, utt->decProbName, "#!DNNPROB!#\n");
  if (ok) return 0;
  closeDecodeResultDeepNNetModel(utt);
  return -1;
}

void printFnameDecodeResultDeepNNetModel(const _DNNUTTCFG* utt) {
  if (utt->uttMode != 1 || !utt->uttNames || utt->curUtt < 0 || utt->curUtt >= utt->numUtt) return;
  for (FILE* fp : {fp_mlf, fp_prob})
    if (fp) fprintf(fp, "\"%s\"\n", utt->uttNames[utt->curUtt]);
}

int getEvaluationResultDeepNNetModel(_DNNRUNCFG* run, int B, const float* labels, int period) {
  const _DNNSTRUCTCFG* s = run->model;
  return getEvaluationResultDNNoutput(s->useGPU, run->act[s->numLayer], s->outCfg.numOutputNode, B, labels, fp_mlf,
                                      fp_prob, period);
}

void closeDecodeResultDeepNNetModel(const _DNNUTTCFG*) {
  closeOutput(fp_mlf);
  closeOutput(fp_prob);
}
